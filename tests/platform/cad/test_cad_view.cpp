// The view rendered offscreen into an image: fills, point symbols, image placements through the
// draw-image callback, coordinates and zoom.

#include "CadTestHelpers.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QImage>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QPainter>

#include <memory>

namespace {

/// A 200 x 200 view on a drawing, showing the model square (0, 0)-(100, 100): 2 pixels a unit.
struct CadViewTest : ::testing::Test
{
    // Members are destroyed in reverse order, so the host widget goes first and the drawing last.
    ScopedDrawing d;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    VHWND w = nullptr;
    // Read while the fixture is being built, before SetUp paints entry 0 black. The palette calls
    // take no drawing, so a changed colour would outlast this test unless TearDown puts it back.
    unsigned savedBackground = CadGetColor(0);

    // Runs before each test: callbacks left by an earlier test are dropped, and the background
    // becomes black, so "nothing drawn here" can be checked as Rgb(0).
    void SetUp() override
    {
        ClearCadCallbacks();
        CadSetColor(0, 0x000000);
        host->resize(200, 200);
        w = CadWndCreate(d, host.get(), 0, 0, 0, 200, 200);
        ASSERT_NE(w, nullptr);
        // The corners are left, top, right, bottom. With 200 pixels for 100 units, window x = 2 *
        // model x and window y = 2 * (100 - model y), the rule behind the pixel numbers in the
        // tests that keep this view.
        ASSERT_EQ(CadViewRect(d, w, 0, 100, 100, 0), 1);
    }
    void TearDown() override
    {
        ClearCadCallbacks();
        CadSetColor(0, savedBackground);
    }
    // Paints the view again on each call, so display and fill callbacks run inside it. The fixed
    // 32-bit format makes pixel() return opaque values that compare equal to qRgb().
    QImage Render() const { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Drawing colours hold red in the lowest byte, the reverse of QRgb: 0x0000FF becomes qRgb(255,
    // 0, 0).
    static QRgb Rgb(unsigned cr) { return qRgb(cr & 0xFF, (cr >> 8) & 0xFF, (cr >> 16) & 0xFF); }
};

// The vertex buffer is shared by all drawings, so it is cleared before the corners go in. The
// corners start at (x0, y0), an order the fill callback test relies on when it checks the first
// vertex.
VHANDLE AddRect(VDWG d, double x0, double y0, double x1, double y1)
{
    CadClearVertices();
    CadAddVertex(x0, y0, 0);
    CadAddVertex(x1, y0, 0);
    CadAddVertex(x1, y1, 0);
    CadAddVertex(x0, y1, 0);
    return CadAddPolyline(d, 0, 1);
}

}  // namespace

TEST_F(CadViewTest, CoordinatesHaveYUpwardsAndViewRectTakesEitherCornerOrder)
{
    int x = 0, y = 0;
    // x = 2 * 25 = 50 and y = 2 * (100 - 75) = 50.
    ASSERT_EQ(CadCoordModelToWin(d, 25, 75, &x, &y), 1);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 50);
    double mx = 0, my = 0;
    // The way back: 150 / 2 = 75 across, and 100 - 190 / 2 = 5 up.
    ASSERT_EQ(CadCoordWinToModel(d, 150, 190, &mx, &my), 1);
    EXPECT_DOUBLE_EQ(mx, 75.0);
    EXPECT_DOUBLE_EQ(my, 5.0);

    double l = 0, t = 0, r = 0, b = 0;
    CadViewRect(d, w, 100, 0, 0, 100);   // corners swapped
    ASSERT_EQ(CadGetWinRect(d, &l, &t, &r, &b), 1);
    EXPECT_DOUBLE_EQ(l, 0.0);
    EXPECT_DOUBLE_EQ(t, 100.0);
    EXPECT_DOUBLE_EQ(r, 100.0);
    EXPECT_DOUBLE_EQ(b, 0.0);

    // A wide rectangle is shown whole: the scale follows the larger side.
    CadViewRect(d, w, -100, 10, 100, -10);
    // 200 units across 200 pixels give one unit a pixel, so the view is also 200 units high.
    // Centred on y = 0 that puts the top at 100, not at the 10 asked for.
    CadGetWinRect(d, &l, &t, &r, &b);
    EXPECT_DOUBLE_EQ(l, -100.0);
    EXPECT_DOUBLE_EQ(t, 100.0);

    // One drawing unit per pixel, origin in the middle, as the measuring view sets it.
    CadViewRect(d, w, -100, 100, 100, -100);
    CadCoordModelToWin(d, 0, 0, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);

    // Without a window there is no scale to convert with, so the call reports 0 instead of
    // inventing a position.
    ScopedDrawing noView;
    EXPECT_EQ(CadCoordModelToWin(noView, 0, 0, &x, &y), 0);
    EXPECT_EQ(CadGetWindow(noView), nullptr);
    EXPECT_EQ(CadGetWindow(d), w);
}

TEST_F(CadViewTest, FilledPolygonIsPaintedUnlessTheFillCallbackDrawsIt)
{
    // Covers window pixels 40 to 160 both ways, so (100, 100) lies inside and (20, 100), model
    // (10, 50), outside.
    const VHANDLE sq = AddRect(d, 20, 20, 80, 80);
    CadEntityPutColor(sq, 1);
    CadEntityPutFilled(sq, 1);
    QImage img = Render();
    EXPECT_EQ(img.pixel(100, 100), Rgb(CadGetColor(1)));
    EXPECT_EQ(img.pixel(20, 100), Rgb(0));

    // The callback gets the polygon in window pixels and, answering 1, draws it itself.
    static std::vector<double> seen;
    // The callback captures nothing and hands its findings to the test through statics.
    static int count = 0;
    // xy holds x, y pairs and counts[0] the number of vertices of the first polygon, so four
    // corners make eight doubles. They are copied, since the test reads them after the paint has
    // ended.
    CadOnEventPolyFill([](VDWG, VHANDLE, QPainter* p, const double* xy, const int* counts, int n,
                          unsigned) {
        seen.assign(xy, xy + 2 * counts[0]);
        count = n;
        p->fillRect(QRect(0, 0, 10, 10), Qt::blue);
        // The callback returns void, so its answer travels through this call. With 1 the engine
        // leaves out its own fill.
        CadSetReturnInt(1);
    });
    img = Render();
    EXPECT_EQ(count, 1);
    ASSERT_EQ(seen.size(), 8u);
    // The first vertex is model (20, 20): x = 2 * 20 = 40, y = 2 * (100 - 20) = 160.
    EXPECT_DOUBLE_EQ(seen[0], 40.0);
    EXPECT_DOUBLE_EQ(seen[1], 160.0);
    EXPECT_EQ(img.pixel(100, 100), Rgb(0));   // not filled by the engine
    EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 255));
}

TEST_F(CadViewTest, PointSymbolsDrawnAtTheirPlace)
{
    CadPutPointMode(d, CAD_PNT_CROSS);
    CadPutPointSize(d, -10.0);   // 10 % of the view height: 20 pixels
    const VHANDLE p = CadAddPoint(d, 50, 50, 0);
    CadEntityPutColor(p, 3);
    // The symbol is centred on pixel (100, 100) and reaches 10 pixels each way, to 90 and 110. A
    // plus would light (100, 95), a cross lights (95, 95); (120, 120) is on the diagonal but past
    // the end of the arm.
    const QImage img = Render();
    const QRgb green = Rgb(CadGetColor(3));
    EXPECT_EQ(img.pixel(100, 100), green);
    EXPECT_EQ(img.pixel(95, 95), green);   // on the diagonals
    EXPECT_EQ(img.pixel(105, 95), green);
    EXPECT_EQ(img.pixel(100, 95), Rgb(0));  // not a plus
    EXPECT_EQ(img.pixel(120, 120), Rgb(0)); // beyond the symbol

    // A custom entity draws a circle symbol through the display callback.
    CadOnEventCEntDisplay([](VDWG, VHANDLE, void*) {
        CadDrawSet(CAD_DRAW_COLOR, 5);
        CadDrawPoint(25, 25, 0, 32, -10.0);
    });
    // The entity needs an object and its size, but this callback ignores the object and draws at a
    // fixed place, model (25, 25), which is pixel (50, 150).
    int dummy = 0;
    CadAddCustom(d, 4, &dummy, sizeof dummy);
    const QImage img2 = Render();
    EXPECT_EQ(img2.pixel(50 + 10, 150), Rgb(CadGetColor(5)));   // on the circle, radius 10
    EXPECT_EQ(img2.pixel(50, 150), Rgb(CadGetColor(5)));        // 32 = circle and dot
    EXPECT_EQ(img2.pixel(55, 150), Rgb(0));                     // hollow between them
    // Selected, it shows in the highlight colour whatever colour it asks for.
    CadSelectEntity(d, 0, 1);
    // The entity handle 0 above selected everything, so the plain point must change colour along
    // with the custom entity.
    const QImage img3 = Render();
    EXPECT_EQ(img3.pixel(50 + 10, 150), Rgb(CadGetColor(256)));
    EXPECT_EQ(img3.pixel(100, 100), Rgb(CadGetColor(256)));
}

TEST_F(CadViewTest, ImagePlacementDrawnByTheCallbackAtTheRightPixels)
{
    // 10 x 10 image pixels at 1 pixel a unit, lower-left (20, 30): window x 40..60, y 120..140.
    const VHANDLE img = CadAddImagePlace(d, 123, 10, 10, 20, 30, 0, 1.0);
    ASSERT_NE(img, 0u);
    struct Seen { int id, left, bottom, width, height; };
    static Seen seen;
    // Statics keep their values when the test is repeated in one process, so the record is cleared
    // before use.
    seen = {};
    CadOnEventDrawImage([](VDWG, QPainter* p, int, int, int, int, int id, int left, int bottom,
                           int width, int height) {
        seen = {id, left, bottom, width, height};
        // The callback is given the lower edge, while QRect wants the upper one: 140 - 20 = 120.
        // The filled pixels are then x 40 to 59 and y 120 to 139, which leaves 39 and 141 black.
        p->fillRect(QRect(left, bottom - height, width, height), Qt::green);
        CadSetReturnInt(1);
    });
    QImage out = Render();
    EXPECT_EQ(seen.id, 123);
    EXPECT_EQ(seen.left, 40);
    EXPECT_EQ(seen.bottom, 140);
    EXPECT_EQ(seen.width, 20);
    EXPECT_EQ(seen.height, 20);
    EXPECT_EQ(out.pixel(50, 130), qRgb(0, 255, 0));
    EXPECT_EQ(out.pixel(39, 130), Rgb(0));
    EXPECT_EQ(out.pixel(50, 141), Rgb(0));

    // Hidden entities and hidden layers are not drawn.
    CadEntityPutVisible(img, 0);
    // The first paint left id 123 here. After clearing, an id still 0 proves that the callback was
    // not called for the hidden entity.
    seen = {};
    out = Render();
    EXPECT_EQ(seen.id, 0);
    EXPECT_EQ(out.pixel(50, 130), Rgb(0));
}

TEST_F(CadViewTest, ZoomToExtentsShowsEveryEntity)
{
    AddRect(d, 1000, 500, 2000, 1500);
    CadAddPoint(d, 2500, 1000, 0);
    const VHANDLE hidden = CadAddLayer(d, "Hidden", 7, 0, -3);
    // If this point counted, the view would be about a million units wide and the upper limit on
    // the width below would fail.
    const VHANDLE far = CadAddPoint(d, 1e6, 1e6, 0);
    CadEntityPutLayerID(far, d, CadLayerGetID(hidden));
    CadLayerPutVisible(hidden, 0);   // not part of the extents

    ASSERT_EQ(CadExecute(d, w, CAD_CMD_ZOOM_EXTENTS), 1);
    double l = 0, t = 0, r = 0, b = 0;
    CadGetWinRect(d, &l, &t, &r, &b);
    // The visible entities span x 1000 to 2500 and y 500 to 1500. The larger side, 1500, sets the
    // scale in the square window, and the width may exceed it by less than 10 %, so stay below
    // 1650.
    EXPECT_LE(l, 1000.0);
    EXPECT_GE(r, 2500.0);
    EXPECT_LE(b, 500.0);
    EXPECT_GE(t, 1500.0);
    EXPECT_LT(r - l, 1500.0 * 1.1);   // and not much more
    // Zoom in and out about the centre.
    CadExecute(d, w, CAD_CMD_ZOOM_IN);
    double l2 = 0, t2 = 0, r2 = 0, b2 = 0;
    CadGetWinRect(d, &l2, &t2, &r2, &b2);
    // One step in divides the width by 1.5, so 1500 units would become 1000, and the centre must
    // not move. The step out further down has to undo exactly this.
    EXPECT_NEAR((r2 - l2) * 1.5, r - l, 1e-6);
    EXPECT_NEAR((l2 + r2) / 2, (l + r) / 2, 1e-6);
    CadExecute(d, w, CAD_CMD_ZOOM_OUT);
    CadGetWinRect(d, &l2, &t2, &r2, &b2);
    EXPECT_NEAR(r2 - l2, r - l, 1e-6);
}

TEST_F(CadViewTest, MouseCallbacksGetModelCoordinatesAndTheWheelCanBeRefused)
{
    struct Seen { int button; double x, y; };
    static Seen down;
    down = {};
    CadOnEventMouseDown([](VDWG, int button, int, int, int, double x, double y) {
        down = {button, x, y};
    });
    // Pixel (50, 150) is model x = 50 / 2 = 25 and y = 100 - 150 / 2 = 25.
    Click(w, QPointF(50, 150), Qt::RightButton);
    EXPECT_EQ(down.button, CAD_MOUSE_RIGHT);
    EXPECT_DOUBLE_EQ(down.x, 25.0);
    EXPECT_DOUBLE_EQ(down.y, 25.0);

    // Middle-button drag pans.
    SendMouse(w, QEvent::MouseButtonPress, QPointF(100, 100), Qt::MiddleButton);
    // During a move no button changes state, hence NoButton first; the second argument says that
    // the middle button is held, which makes the move a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 100), w->mapToGlobal(QPointF(120, 100)),
                     Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    SendMouse(w, QEvent::MouseButtonRelease, QPointF(120, 100), Qt::MiddleButton);
    double l = 0, t = 0, r = 0, b = 0;
    CadGetWinRect(d, &l, &t, &r, &b);
    // The drawing follows the mouse: 20 pixels to the right are 10 units, so the left edge goes
    // from 0 to -10.
    EXPECT_DOUBLE_EQ(l, -10.0);

    // The wheel zooms unless the callback answers nonzero.
    CadOnEventMouseWheel([](VDWG, int, int, int, int, double, double) { CadSetReturnInt(-1); });
    // An angle delta of 120 is one notch of an ordinary wheel. The same event is sent twice, first
    // with the refusing callback and then without it, so the callback alone explains the
    // difference.
    QWheelEvent wheel(QPointF(100, 100), w->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
    double l2 = 0;
    CadGetWinRect(d, &l2, &t, &r, &b);
    EXPECT_DOUBLE_EQ(l2, l);
    CadOnEventMouseWheel(nullptr);
    QApplication::sendEvent(w, &wheel);
    CadGetWinRect(d, &l2, &t, &r, &b);
    // Zooming in narrows the view, so its left edge moves to the right.
    EXPECT_GT(l2, l);

    // Keys reach the key callback as virtual-key codes.
    static std::vector<int> keys;
    keys.clear();
    CadOnEventKeyDown([](VDWG, int vk, int) { keys.push_back(vk); });
    // The keypad modifier matters: it turns the digit 4 into the keypad code 0x64 rather than the
    // code of the main digit row. The expected codes stand in the order of the presses.
    PressKey(w, Qt::Key_Space);
    PressKey(w, Qt::Key_Plus, Qt::KeypadModifier);
    PressKey(w, Qt::Key_4, Qt::KeypadModifier);
    PressKey(w, Qt::Key_Delete);
    EXPECT_EQ(keys, (std::vector<int>{0x20, 0x6B, 0x64, 0x2E}));
}

TEST_F(CadViewTest, DeletingTheDrawingTakesTheViewAndLeavesNoDanglingHandle)
{
    // A second drawing with a view in the same host shows that deleting one drawing leaves the
    // fixture's own view alone.
    const VDWG other = CadCreate();
    VHWND v = CadWndCreate(other, host.get(), 0, 0, 0, 50, 50);
    ASSERT_NE(v, nullptr);
    CadDelete(other);
    EXPECT_EQ(CadWndRedraw(v), 0);   // the stale window pointer is refused
    EXPECT_EQ(CadWndSetFocus(v), 0);
    EXPECT_EQ(CadWndGetDrawing(w), d.h);
    // Destroying the view keeps the drawing alive; it merely has no window afterwards. TearDown
    // does not use w, so the test may destroy it here.
    EXPECT_EQ(CadWndDestroy(w), 1);
    EXPECT_EQ(CadGetWindow(d), nullptr);
    EXPECT_EQ(CadExecute(d, nullptr, CAD_CMD_ZOOM_EXTENTS), 1);   // no window: nothing to zoom
}

TEST_F(CadViewTest, DisplayCallbackMaySetColoursButNotFreeWhatThePaintWalks)
{
    static int purge = -1;
    // -1 is neither answer the test expects from a purge, so a 0 after the paint proves that the
    // callback ran and was refused.
    purge = -1;
    const VHANDLE first = CadAddPoint(d, 10, 10, 0);
    int dummy = 0;
    const VHANDLE cu = CadAddCustom(d, 1, &dummy, sizeof dummy);
    // Set only after the entity exists, so adding it cannot run the callback early. Erasing just
    // marks an entity and is allowed during a paint, whereas a purge would free entities the paint
    // is still walking through.
    CadOnEventCEntDisplay([](VDWG h, VHANDLE e, void*) {
        CadEntityPutColor(e, 2);
        CadEntityErase(CadGetFirstEntity(h), 1);
        purge = CadPurge(h, 3);
        CadDrawPoint(50, 50, 0, 3, -5.0);
    });
    (void)Render();
    EXPECT_EQ(purge, 0);
    EXPECT_EQ(CadEntityGetColor(cu), 2);
    EXPECT_EQ(CadEntityGetType(first), CAD_ENT_POINT);   // erased, not purged
    ClearCadCallbacks();
    // The same purge succeeds once no paint is running, and only then does the erased point's
    // handle go dead.
    EXPECT_EQ(CadPurge(d, 3), 1);
    EXPECT_EQ(CadEntityGetType(first), 0);
}

TEST_F(CadViewTest, LayersDialogSetsVisibilityAndLock)
{
    const VHANDLE gcp = CadAddLayer(d, "GCP", 3, 0xEE6BA7FD, 30);
    // The dialog is modal, so CadExecute does not return until it closes. The timer is therefore
    // queued first and fires inside the dialog's own event loop, where it can work the controls.
    QTimer::singleShot(0, [] {
        auto* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        auto* table = dlg->findChild<QTableWidget*>();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->rowCount(), 2);
        // Row 0 is layer "0" and row 1 the added layer; column 0 holds the name, 1 visibility and
        // 2 the lock. Row 0 is left as it is, so layer "0" must still be visible at the end.
        EXPECT_EQ(table->item(1, 0)->text(), "GCP");
        table->item(1, 1)->setCheckState(Qt::Unchecked);
        table->item(1, 2)->setCheckState(Qt::Checked);
        dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(CadExecute(d, w, CAD_CMD_LAYERS_DIALOG), 1);
    EXPECT_EQ(CadLayerGetVisible(gcp), 0);
    EXPECT_EQ(CadLayerGetLock(gcp), 1);
    EXPECT_EQ(CadLayerGetVisible(CadGetLayerByName(d, "0")), 1);
}

TEST_F(CadViewTest, LayersDialogReordersTheLayers)
{
    CadAddLayer(d, "GCP", 3, 0xEE6BA7FD, 30);
    CadAddLayer(d, "TP", 7, 0xEE6BA7FD, -3);
    QTimer::singleShot(0, [] {
        auto* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        auto* table = dlg->findChild<QTableWidget*>();
        ASSERT_NE(table, nullptr);
        QPushButton* up = nullptr;
        QPushButton* down = nullptr;
        // The buttons are told apart by their captions, so a changed caption makes the check below
        // fail.
        for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
            if (b->text() == "Move Up")
                up = b;
            else if (b->text() == "Move Down")
                down = b;
        }
        ASSERT_TRUE(up && down);
        // From "0", "GCP", "TP" the first layer goes down twice, giving "GCP", "TP", "0". The
        // current row follows the moved layer, which is why it ends at 2 and each click acts on
        // the same layer.
        table->setCurrentCell(0, 0);
        up->click();     // already first: stays
        down->click();
        down->click();
        down->click();   // already last: stays
        EXPECT_EQ(table->currentRow(), 2);
        table->setCurrentCell(1, 0);   // "TP" one place back, under "GCP"
        up->click();
        dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(CadExecute(d, w, CAD_CMD_LAYERS_DIALOG), 1);
    std::vector<QString> order;
    for (VHANDLE h = CadGetFirstLayer(d); h; h = CadGetNextLayer(d, h))
        order.push_back(CadLayerGetName(h));
    EXPECT_EQ(order, (std::vector<QString>{"TP", "GCP", "0"}));
}

TEST_F(CadViewTest, OriginAxesParameterDrawsDottedAxesThroughTheModelOrigin)
{
    CadViewRect(d, w, -100, 100, 100, -100);   // origin at pixel (100, 100)
    const int saved = CadGetParam(CAD_PARAM_ORIGIN_AXES);
    // Reads column 100 and row 100, 200 pixels each, with the crossing counted twice. Solid axes
    // would give 400, so a smaller count means gaps.
    auto litOnAxes = [this] {
        const QImage img = Render();
        int n = 0;
        for (int i = 0; i < 200; ++i)
            n += (img.pixel(100, i) != Rgb(0)) + (img.pixel(i, 100) != Rgb(0));
        return n;
    };
    // The parameter takes no drawing, so it is saved above and put back after the last paint. The
    // count with the axes off shows that nothing else lights these pixels.
    CadSetParam(CAD_PARAM_ORIGIN_AXES, 0);
    EXPECT_EQ(litOnAxes(), 0);
    CadSetParam(CAD_PARAM_ORIGIN_AXES, 1);
    const int lit = litOnAxes();
    CadSetParam(CAD_PARAM_ORIGIN_AXES, saved);
    EXPECT_GT(lit, 100);   // dotted: many pixels of both lines, not all
    EXPECT_LT(lit, 400);
    EXPECT_EQ(CadGetParam(CAD_PARAM_ORIGIN_AXES), saved);
}

// A custom entity's point looks like a plain point of the same style, follows its object from one
// repaint to the next (drawn there, its extents there) and takes a changed palette colour.
TEST_F(CadViewTest, CustomPointsLookLikePlainPointsAndFollowTheirObject)
{
    // The entity refers to this object itself, so assigning new coordinates is enough to move the
    // point at the next paint.
    struct SObject
    {
        double x, y;
    } object{75, 75};
    CadPutPointMode(d, CAD_PNT_CROSS);
    CadPutPointSize(d, -5.0);
    CadEntityPutColor(CadAddPoint(d, 25, 25, 0), 3);
    const VHANDLE cu = CadAddCustom(d, 1, &object, sizeof object);
    CadOnEventCEntDisplay([](VDWG, VHANDLE, void* p) {
        const auto* o = static_cast<const SObject*>(p);
        CadDrawSet(CAD_DRAW_COLOR, 3);
        CadDrawPoint(o->x, o->y, 0, CAD_PNT_CROSS, -5.0);
    });
    const unsigned savedGreen = CadGetColor(3);

    // The 10-pixel symbols around the window points of (25, 25) and of the object.
    const auto symbolAt = [](const QImage& img, QPoint c) { return img.copy(c.x() - 8, c.y() - 8, 17, 17); };
    QImage img = Render();
    // The 17 x 17 cut-out reaches 8 pixels each way and holds the whole symbol, which reaches 5.
    // Equal cut-outs therefore mean the same shape, size and colour.
    const QImage plain = symbolAt(img, QPoint(50, 150));
    EXPECT_NE(plain, QImage(17, 17, QImage::Format_RGB32)) << "the plain cross is drawn";
    EXPECT_EQ(symbolAt(img, QPoint(150, 50)), plain);
    EXPECT_NEAR(CadEntityGetLeft(cu), 75.0, 1e-9);

    // Moves the point from pixel (150, 50) to (150, 150); the extents have to follow without a
    // call to CadRegen.
    object = {75, 25};
    img = Render();
    EXPECT_EQ(symbolAt(img, QPoint(150, 150)), plain);
    EXPECT_EQ(img.pixel(150, 50), Rgb(CadGetColor(0))) << "nothing left at the old place";
    EXPECT_NEAR(CadEntityGetBottom(cu), 25.0, 1e-9);

    // Red in this byte order. The entity's colour index stays 3, so only the palette lookup at
    // paint time can turn the symbol red.
    CadSetColor(3, 0x0000FF);
    img = Render();
    int nRed = 0;
    // The same box as the cut-out, 150 - 8 to 150 + 8.
    for (int y = 142; y <= 158; ++y)
        for (int x = 142; x <= 158; ++x)
            nRed += img.pixel(x, y) == qRgb(255, 0, 0);
    CadSetColor(3, savedGreen);
    EXPECT_GT(nRed, 8);
}
