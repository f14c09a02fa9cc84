// User commands fed scripted operator input: points and ends, cancel, picks on locked layers,
// the rubber band, snapping.

#include "CadTestHelpers.h"
#include "support/TimedScript.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <array>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Script = CTimedScript;

// Fixture with one drawing and one view of 200 by 200 pixels. Members are destroyed in reverse
// order, so the host widget goes before the drawing it shows.
struct CadCommandTest : ::testing::Test
{
    ScopedDrawing d;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    VHWND w = nullptr;

    // Static because the command procedures are plain functions without captures and have no other
    // way to reach the test. SetUp empties both lists, or results would carry over from the
    // previous test.
    static inline std::vector<int> codes;
    static inline std::vector<std::array<double, 3>> points;

    void SetUp() override
    {
        // The callbacks are registered without naming a drawing, so one left by another test would
        // fire here too.
        ClearCadCallbacks();
        codes.clear();
        points.clear();
        host->resize(200, 200);
        w = CadWndCreate(d, host.get(), 0, 0, 0, 200, 200);
        ASSERT_NE(w, nullptr);
        CadViewRect(d, w, 0, 100, 100, 0);   // 2 pixels a unit, y upwards
    }
    void TearDown() override { ClearCadCallbacks(); }

    // The command line under the drawing takes part of the height once commands exist, so
    // expected positions are converted rather than written out.
    std::array<double, 2> Model(int x, int y) const
    {
        std::array<double, 2> m{};
        CadCoordWinToModel(d, x, y, &m[0], &m[1]);
        return m;
    }
    // The result is rounded to whole pixels, so converting it back need not give exactly the same
    // model position.
    QPointF Win(double x, double y) const
    {
        int wx = 0, wy = 0;
        CadCoordModelToWin(d, x, y, &wx, &wy);
        return QPointF(wx, wy);
    }

    /// The loop of the overview's point commands: collect until 2 or 4.
    static void CollectUntilEnd(VDWG)
    {
        // Codes other than the right button and Escape are recorded and the loop goes on. A point
        // is fetched straight after its code, before the next input call can replace it.
        for (;;) {
            const int code = CadCmdUserInput();
            codes.push_back(code);
            if (code == CAD_INPUT_POINT) {
                std::array<double, 3> p{};
                CadCmdGetInputPoint(&p[0], &p[1], &p[2]);
                points.push_back(p);
            }
            if (code == CAD_INPUT_RBUTTON || code == CAD_INPUT_ESCAPE)
                return;
        }
    }
};

}  // namespace

TEST_F(CadCommandTest, TwoPointsThenEscapeGiveOneOneFour)
{
    ASSERT_EQ(CadAddCommand(d, 11004, "ADDTP", "ATP", nullptr, &CollectUntilEnd, nullptr), 1);
    // The script must exist before CadExecute, which returns only once the command has ended. Its
    // steps act while the procedure waits inside CadCmdUserInput.
    Script script({[&] { Click(w, QPointF(20, 180)); },
                   [&] { Click(w, QPointF(150, 50)); },
                   [&] { PressKey(w, Qt::Key_Escape); }});
    ASSERT_EQ(CadExecute(d, w, 11004), 1);
    // Two clicks give 1 each and Escape gives 4, which also ends the loop.
    EXPECT_EQ(codes, (std::vector<int>{1, 1, 4}));
    ASSERT_EQ(points.size(), 2u);
    const auto a = Model(20, 180), b = Model(150, 50);
    EXPECT_DOUBLE_EQ(points[0][0], a[0]);
    EXPECT_DOUBLE_EQ(points[0][1], a[1]);
    EXPECT_DOUBLE_EQ(points[1][0], b[0]);
    EXPECT_DOUBLE_EQ(points[1][1], b[1]);
    EXPECT_GT(points[1][1], points[0][1]);   // y upwards
    // Outside a command there is nothing to wait for.
    EXPECT_EQ(CadCmdUserInput(), CAD_INPUT_ESCAPE);
    // No command was registered under this id, so nothing runs and 0 comes back.
    EXPECT_EQ(CadExecute(d, w, 12345), 0);
}

TEST_F(CadCommandTest, RightButtonEndsAndCancelReleasesABlockedInput)
{
    CadAddCommand(d, 11005, "REMOVETP", "RTP", nullptr, &CollectUntilEnd, nullptr);
    {
        Script script({[&] { Click(w, QPointF(50, 50), Qt::RightButton); }});
        CadExecute(d, w, 11005);
        EXPECT_EQ(codes, (std::vector<int>{2}));
    }
    // A procedure that ignores the end codes still returns once cancelled: every later input
    // call answers at once.
    codes.clear();
    // Static so that the captureless lambda below can write to it. It holds the answer of the
    // second input call, made after the cancel.
    static int after = 0;
    CadAddCommand(d, 11006, "ADDGP", "AGP", nullptr, [](VDWG) {
        codes.push_back(CadCmdUserInput());
        after = CadCmdUserInput();
    }, nullptr);
    // The cancel is itself a CadExecute call, made while the outer one is still waiting. The
    // single step has to release both input calls, since no further input follows.
    Script script({[&] { CadExecute(d, w, CAD_CMD_CANCEL); }});
    ASSERT_EQ(CadExecute(d, w, 11006), 1);
    EXPECT_EQ(codes, (std::vector<int>{4}));
    EXPECT_EQ(after, 4);
    // The command can run again after a cancel.
    codes.clear();
    Script again({[&] { PressKey(w, Qt::Key_Escape); }});
    CadExecute(d, w, 11005);
    EXPECT_EQ(codes, (std::vector<int>{4}));
}

TEST_F(CadCommandTest, DeletingTheDrawingEndsItsCommand)
{
    // A raw handle rather than a ScopedDrawing, because the script deletes the drawing in the
    // middle of its command and a scope end would delete it a second time.
    static VDWG other = 0;
    other = CadCreate();
    CadWndCreate(other, host.get(), 0, 0, 0, 100, 100);
    CadAddCommand(other, 11001, "PICKPOINT", "PP", nullptr, &CollectUntilEnd, nullptr);
    Script script({[&] { CadDelete(other); }});
    // The deletion reaches the waiting procedure as code 4, so it leaves its loop normally and
    // CadExecute still reports that the command ran.
    EXPECT_EQ(CadExecute(other, CadGetWindow(other), 11001), 1);
    EXPECT_EQ(codes, (std::vector<int>{4}));
}

TEST_F(CadCommandTest, SelectPicksOnlyUnlockedLayers)
{
    const VHANDLE gcp = CadAddLayer(d, "GCP", 3, 0xEE6BA7FD, 30);
    const VHANDLE pt = CadAddPoint(d, 50, 50, 0);
    CadEntityPutLayerID(pt, d, CadLayerGetID(gcp));
    CadLayerPutLock(gcp, 1);
    // Static for the captureless command procedure, and therefore reset by hand below in case the
    // test is repeated in one process.
    static std::vector<int> results;
    static VHANDLE picked = 0;
    results.clear();
    picked = 0;
    CadAddCommand(d, 11002, "COLLIMATEGCP", "CGCP", nullptr, [](VDWG h) {
        for (;;) {
            // The answer is 0 for a click that picks nothing, 1 for a hit and -1 for the right
            // button, which is the only way out of this loop.
            const int r = CadCmdUserSelect();
            results.push_back(r);
            if (r == -1)
                return;
            if (r != 0) {
                // The selection yields a pointer, which is turned back into a handle so it can be
                // compared with the point's. It is then deselected, so that a later hit is not
                // confused with this one.
                picked = CadGetEntityByPtr(CadSelGetFirstPtr(h));
                CadSelectEntity(h, 0, 0);
            }
        }
    }, nullptr);
    const QPointF at = Win(50, 50);
    // The same point is clicked twice, first locked and then unlocked, so the lock alone explains
    // the change from 0 to 1. The second click is one pixel off in both directions and relies on
    // the pick tolerance.
    Script script({[&] { Click(w, at); },                                        // locked: nothing
                   [&] { CadLayerPutLock(gcp, 0); Click(w, at + QPointF(1, -1)); }, // picked
                   [&] { Click(w, QPointF(10, 10)); },                        // empty space
                   [&] { Click(w, QPointF(10, 10), Qt::RightButton); }});
    CadExecute(d, w, 11002);
    EXPECT_EQ(results, (std::vector<int>{0, 1, 0, -1}));
    EXPECT_EQ(picked, pt);
    // Outside commands the engine picks on locked layers too (the overview's click test).
    EXPECT_EQ(CadPickEntity(d, int(at.x()), int(at.y())), pt);
    EXPECT_EQ(CadPickEntity(d, 10, 10), 0u);
}

TEST_F(CadCommandTest, RubberBandDrawnWhileInputRunsAndSnapTakesTheVertexHeight)
{
    static int bandCalls = 0;
    static std::array<double, 2> cursor{};
    bandCalls = 0;
    // The last argument is the rubber band procedure. It notes the cursor position it was given
    // and draws a line to it from the origin.
    CadAddCommand(d, 11005, "REMOVETP", "RTP", nullptr, &CollectUntilEnd,
                  [](VDWG, double x, double y, double) {
                      ++bandCalls;
                      cursor = {x, y};
                      CadDrawAddVertex(0, 0, 0);
                      CadDrawAddVertex(x, y, 0);
                      CadDrawPolyline();
                  });
    // The two ends have different heights, so a z of 312.25 can only come from the vertex at (60,
    // 40).
    CadClearVertices();
    CadAddVertex(60, 40, 312.25);
    CadAddVertex(90, 40, 0);
    CadAddPolyline(d, 0, 0);
    CadPutSnapMode(d, 2);
    CadPutSnap(d, 1);
    // grab() paints the view at once while the command is waiting, which gives the rubber band a
    // chance to be drawn after the mouse move. The click then lands one pixel beside the vertex.
    Script script({[&] { MoveTo(w, QPointF(100, 100)); },
                   [&] { (void)w->grab(); },
                   [&] { Click(w, Win(60, 40) + QPointF(1, -1)); },   // near the vertex (60, 40)
                   [&] { PressKey(w, Qt::Key_Escape); }});
    CadExecute(d, w, 11005);
    EXPECT_GT(bandCalls, 0);
    EXPECT_DOUBLE_EQ(cursor[0], Model(100, 100)[0]);
    EXPECT_DOUBLE_EQ(cursor[1], Model(100, 100)[1]);
    ASSERT_EQ(points.size(), 1u);
    // Compared exactly: a snapped point takes the vertex's own coordinates, while the unsnapped
    // click would be off by about a pixel.
    EXPECT_EQ(points[0][0], 60.0);
    EXPECT_EQ(points[0][1], 40.0);
    EXPECT_EQ(points[0][2], 312.25);
    // No rubber band once the command has ended.
    bandCalls = 0;
    (void)w->grab();
    EXPECT_EQ(bandCalls, 0);
}

TEST_F(CadCommandTest, CommandLineStartsACommandByItsAlias)
{
    CadAddCommand(d, 11004, "ADDTP", "ATP", nullptr, &CollectUntilEnd, nullptr);
    auto* line = w->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisibleTo(w));
    // Lower case on purpose: the alias was registered as "ATP" and has to match regardless of
    // case.
    line->setText("atp");
    // Emitting returnPressed stands in for the Enter key. The empty step leaves a turn between
    // starting the command and sending Escape, so that the command is already waiting.
    Script script({[&] { QMetaObject::invokeMethod(line, "returnPressed"); },
                   [] {},
                   [&] { PressKey(w, Qt::Key_Escape); }});
    // Nothing here blocks in CadExecute, so a local event loop runs the script for 200 ms. The
    // code 4 shows that the command was started and then ended by Escape.
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(codes, (std::vector<int>{4}));
}

TEST_F(CadCommandTest, KeysTypedInTheViewGoToTheCommandLine)
{
    CadAddCommand(d, 11002, "COLLIMATEGCP", "CGCP", nullptr, &CollectUntilEnd, nullptr);
    auto* line = w->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    // Each character is sent with the same key code and differs only in its text, so the view has
    // to pass on the event's text.
    auto type = [this](const QString& text) {
        for (QChar c : text) {
            QKeyEvent ev(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &ev);
        }
    };
    // Backspace turns "cgx" into "cg". The script adds "cp", which completes the alias "cgcp", and
    // Return starts the command.
    type("cgx");
    PressKey(w, Qt::Key_Backspace);
    EXPECT_EQ(line->text(), "cg");
    Script script({[&] { type("cp"); },
                   [&] { PressKey(w, Qt::Key_Return); },
                   [] {},
                   [&] { type("q"); },   // while the command waits, keys are not typed
                   [&] { PressKey(w, Qt::Key_Escape); }});
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(codes, (std::vector<int>{4}));
    // Empty for two reasons: the alias was taken out when the command started, and the "q" typed
    // during the wait was not added.
    EXPECT_EQ(line->text(), "");
}
