/*
 * Shows one drawing in a Qt widget and turns mouse, wheel and key input into picks, points,
 * command starts and application callbacks; the free functions at the end reach the same widget
 * through handles. The view state is the model point at the centre of the drawing area plus a
 * scale in pixels per model unit, and painting, picking, snapping and callbacks convert through it
 * with ToWin and ToModel. The drawing is kept as a handle and looked up again with FindDrawing,
 * because a callback may delete it in the middle of a repaint. Callbacks that can answer run in a
 * fixed order: ResetAnswer, the call, then Answer. Changes of centre or scale end in ViewChanged,
 * which queues a repaint and reports the new visible rectangle.
 */
#include "CadView.h"

#include "CadCommands.h"
#include "CadDraw.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

using namespace cad;

namespace
{

QColor ToQColor(quint32 cr)
{
    // Red sits in the low byte and blue in the third: 0x0000FF is pure red, 0xFF0000 pure blue.
    // The top byte is ignored.
    return QColor(int(cr & 0xFF), int((cr >> 8) & 0xFF), int((cr >> 16) & 0xFF));
}

int ButtonCode(Qt::MouseButton b)
{
    switch (b)
    {
    case Qt::LeftButton: return CAD_MOUSE_LEFT;
    case Qt::RightButton: return CAD_MOUSE_RIGHT;
    case Qt::MiddleButton: return CAD_MOUSE_MIDDLE;
    // Extra buttons still reach the press and release callbacks, with code 0.
    default: return 0;
    }
}

int ButtonsCode(Qt::MouseButtons b)
{
    // A move can happen with several buttons held, so the codes are or-ed together instead of one
    // being chosen.
    return ((b & Qt::LeftButton) ? CAD_MOUSE_LEFT : 0) | ((b & Qt::RightButton) ? CAD_MOUSE_RIGHT : 0)
           | ((b & Qt::MiddleButton) ? CAD_MOUSE_MIDDLE : 0);
}

int KeyFlags(Qt::KeyboardModifiers m)
{
    return ((m & Qt::ShiftModifier) ? CAD_KEY_SHIFT : 0) | ((m & Qt::ControlModifier) ? CAD_KEY_CONTROL : 0);
}

/// Windows virtual-key code of a Qt key event (0 when it has none).
int VirtualKey(const QKeyEvent& ev)
{
    const int k = ev.key();
    // Qt gives keypad digits the same key values as the top row, so the keypad must be tested
    // first: keypad 5 becomes 0x65, top-row 5 becomes 0x35. Keypad keys not listed here, such as
    // Enter, fall through to the general mapping.
    if (ev.modifiers() & Qt::KeypadModifier)
    {
        if (k >= Qt::Key_0 && k <= Qt::Key_9)
            return 0x60 + (k - Qt::Key_0);
        switch (k)
        {
        case Qt::Key_Plus: return 0x6B;
        case Qt::Key_Minus: return 0x6D;
        case Qt::Key_Asterisk: return 0x6A;
        case Qt::Key_Slash: return 0x6F;
        case Qt::Key_Period: return 0x6E;
        default: break;
        }
    }
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return 0x30 + (k - Qt::Key_0);
    // Letters map to their upper-case ASCII code whatever the Shift state: C gives 0x41 + 2 =
    // 0x43.
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return 0x41 + (k - Qt::Key_A);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return 0x70 + (k - Qt::Key_F1);
    switch (k)
    {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    // Reached only for the main keyboard's plus and minus; the keypad ones have returned 0x6B and
    // 0x6D above.
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Minus: return 0xBD;
    default: return 0;
    }
}

// Projects p onto the line through a and b, then clamps the position t to the segment so that
// points beyond an end measure to that end. With p (3,4), a (0,0), b (2,0): t = 6/4 is cut to 1, q
// is (2,0) and the distance is about 4.12.
double SegmentDistance(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    // A segment of zero length would divide by zero; t = 0 makes it the distance to a.
    double t = len2 > 0 ? QPointF::dotProduct(p - a, ab) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF q = a + t * ab;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

/// Line width in pixels for a layer's line weight (hundredths of millimetres at 96 dpi).
int PenWidth(const Drawing& d, const Layer* l)
{
    if (!d.lwDisplay || !l || l->lineWeight <= 0)
        return 1;
    // An inch is 2540 hundredths of a millimetre. Weight 50 gives 1.89, so 2 pixels; weight 13
    // gives 0.49, which rounds to 0 and is raised to 1.
    return std::max(1, int(std::lround(l->lineWeight * 96.0 / 2540.0)));
}

} // namespace

CCadView::CCadView(VDWG hDrawing, QWidget* pParent) : QWidget(pParent), m_hDrawing(hDrawing)
{
    // Without tracking, Qt sends moves only while a button is held, and the cursor cross and
    // command previews would not follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so paintEvent has to fill it itself before anything
    // else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_pCommandLine = new QLineEdit(this);
    m_pCommandLine->setPlaceholderText(tr("Command"));
    // Stays hidden until UpdateCommandLine finds that the drawing has commands.
    m_pCommandLine->hide();
    connect(m_pCommandLine, &QLineEdit::returnPressed, this, &CCadView::RunCommandLine);
}

int CCadView::AreaWidth() const
{
    // At least 1, here and in AreaHeight: ViewRect derives the scale from these sizes, and a scale
    // of 0 would make ToModel divide by zero.
    return std::max(1, width());
}

int CCadView::AreaHeight() const
{
    // isHidden is asked instead of isVisible because a shown command line counts as not visible
    // while its parent is not on screen yet, although it already takes its strip at the bottom.
    const int h = height() - (!m_pCommandLine->isHidden() ? m_pCommandLine->height() : 0);
    return std::max(1, h);
}

// Model y grows upwards and window y downwards, hence the opposite signs. With centre (10,20),
// scale 2 and an area of 200 x 100, the model point (15,30) lands on (110,30).
QPointF CCadView::ToWin(double x, double y) const
{
    return QPointF((x - m_dCx) * m_dScale + AreaWidth() / 2.0, AreaHeight() / 2.0 - (y - m_dCy) * m_dScale);
}

// Exact inverse of ToWin, so the two must be changed together: (110,30) in that example gives
// (15,30) again. A window position has no depth, so z is 0.
Vec3 CCadView::ToModel(QPointF win) const
{
    return {m_dCx + (win.x() - AreaWidth() / 2.0) / m_dScale,
            m_dCy - (win.y() - AreaHeight() / 2.0) / m_dScale, 0.0};
}

Rect CCadView::VisibleRect() const
{
    Rect r;
    // The window's top-left corner has the larger model y, so these two corners give left and top,
    // then right and bottom. The strip of the command line is not included.
    const Vec3 a = ToModel(QPointF(0, 0));
    const Vec3 b = ToModel(QPointF(AreaWidth(), AreaHeight()));
    r.Add(a.x, a.y);
    r.Add(b.x, b.y);
    return r;
}

void CCadView::ViewChanged()
{
    // This only queues the repaint, so the view callback below runs before the new picture is
    // drawn.
    update();
    if (CADVIEWPROC proc = Events().view)
    {
        const Rect r = VisibleRect();
        // The order here is left, bottom, right, top, unlike ViewRect, which takes left, top,
        // right, bottom.
        proc(m_hDrawing, r.left, r.bottom, r.right, r.top);
    }
}

void CCadView::ViewRect(double l, double t, double r, double b)
{
    // One NaN or infinite edge would spoil the centre or the scale and with it every later
    // conversion, so such a call leaves the view as it was.
    if (![&] { return std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b); }())
        return;
    // Swapped edges are accepted, since only the distances between them count.
    const double w = std::fabs(r - l), h = std::fabs(t - b);
    m_dCx = (l + r) / 2.0;
    m_dCy = (t + b) / 2.0;
    // A rectangle without width and height only moves the centre and keeps the scale.
    if (w > 0.0 || h > 0.0)
    {
        // The smaller scale wins, so the whole rectangle fits: 100 x 50 units in 400 x 300 pixels
        // give 4 and 6, hence 4. A side of zero length yields HUGE_VAL and leaves the choice to
        // the other side.
        const double sx = w > 0.0 ? AreaWidth() / w : HUGE_VAL;
        const double sy = h > 0.0 ? AreaHeight() / h : HUGE_VAL;
        m_dScale = std::min(sx, sy);
    }
    ViewChanged();
}

void CCadView::ZoomExtents()
{
    Drawing* d = FindDrawing(m_hDrawing);
    if (!d)
        return;
    const Rect r = d->Extents();
    // With nothing to measure, the present view is kept.
    if (!r.valid)
        return;
    // A small margin keeps border lines inside the window.
    const double mx = (r.right - r.left) * 0.02, my = (r.top - r.bottom) * 0.02;
    // A single point has no size to fit, so it is centred at the present scale.
    if (r.right == r.left && r.top == r.bottom)
    {
        m_dCx = r.left;
        m_dCy = r.bottom;
        ViewChanged();
        return;
    }
    ViewRect(r.left - mx, r.top + my, r.right + mx, r.bottom - my);
}

void CCadView::ZoomBy(double factor, QPointF aboutWin)
{
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0))
        return;
    // Keeps the model point under aboutWin in place: it is measured before and after the scale
    // change and the centre is moved by the difference. With centre x 0, scale 1, width 200 and
    // aboutWin x 150, the point is 50; after factor 2 it reads 25, so the centre moves to 25 and
    // 50 is shown at 150 again.
    const Vec3 before = ToModel(aboutWin);
    m_dScale *= factor;
    const Vec3 after = ToModel(aboutWin);
    m_dCx += before.x - after.x;
    m_dCy += before.y - after.y;
    ViewChanged();
}

// Painting ------------------------------------------------------------------------------------

/// What one repaint shares between the painters of the entity kinds.
struct CCadView::PaintPass
{
    QPainter& p;
    Drawing* d;
    VDWG hd;
    double viewH;
    // The part of the widget being repainted, passed on to the image callback.
    QRect clip;
    int penW = 1; // of the layer being painted
    // Plain dots of one colour, drawn in one call per layer.
    std::map<int, QVector<QPointF>> dots;
    // Owned by the view, so it outlives the single repaint.
    SymbolPainter& symbols;
    // What the display callback of the custom entity being painted draws; its figures are kept
    // for the next one to reuse.
    std::vector<Figure> figures;
};

void CCadView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // Comes before the drawing is looked up, so that a view whose drawing is gone still paints a
    // plain background instead of leaving its pixels undefined.
    p.fillRect(rect(), ToQColor(PaletteColor(CAD_COLOR_BACKGROUND)));
    Drawing* d = FindDrawing(m_hDrawing);
    if (!d)
        return;
    const VDWG hd = m_hDrawing;
    // Has to exist before the raw Entity pointers are collected below, because they are used
    // across callbacks until the pass ends.
    const PaintScope painting;
    PaintPass pass{p, d, hd, double(AreaHeight()), event->rect(), 1, {}, m_symbols, {}};

    // Entities by layer, in layer order.
    std::map<int, size_t> order;
    for (size_t i = 0; i < d->c.layers.size(); ++i)
        order[d->c.layers[i]->id] = i;
    // Sorting into one bucket per layer takes a single walk over the entities and keeps their
    // order inside a layer, so later ones are painted over earlier ones. PickAt relies on this
    // order and walks it backwards.
    std::vector<std::vector<Entity*>> buckets(d->c.layers.size());
    for (const auto& e : d->c.entities)
    {
        if (e->erased || !e->visible)
            continue;
        auto it = order.find(e->layerId);
        // An entity whose layer id is unknown is treated as part of the first layer. This presumes
        // that a drawing with entities has at least one layer.
        const size_t li = it == order.end() ? 0 : it->second;
        if (!d->c.layers[li]->visible)
            continue;
        buckets[li].push_back(e.get());
    }

    const Rect vis = VisibleRect();
    // Two pixels in model units, 0.5 at scale 4, so that lines just outside the edge are not
    // dropped while their width still shows.
    const double tolModel = 2.0 / m_dScale;
    auto outside = [&](const Rect& r) {
        return !r.valid || r.right < vis.left - tolModel || r.left > vis.right + tolModel
               || r.top < vis.bottom - tolModel || r.bottom > vis.top + tolModel;
    };

    for (size_t li = 0; li < buckets.size(); ++li)
    {
        pass.penW = PenWidth(*d, d->c.layers[li].get());
        for (Entity* e : buckets[li])
        {
            if (!FindDrawing(hd))
                return; // a callback deleted the drawing
            // The extents of a custom entity cover only the figures it drew before, so it gets its
            // own test below.
            if (e->type != CAD_ENT_CUSTOM && outside(e->Extents()))
                continue;
            // Without recorded figures nothing tells where a custom entity draws, so it is painted
            // regardless of position and its callback supplies them.
            if (e->type == CAD_ENT_CUSTOM && !e->figures.empty())
            {
                // What it drew last time, widened by the largest symbol it may draw.
                Rect r = e->Extents();
                // A quarter of the view height on each side: 800 pixels at scale 2 give 100 model
                // units.
                const double m = 0.25 * pass.viewH / m_dScale;
                r.left -= m;
                r.right += m;
                r.bottom -= m;
                r.top += m;
                if (outside(r))
                    continue;
            }
            // Selection is shown by colour alone: the entity's own colour is replaced by the
            // CAD_COLOR_BYLAYER palette entry.
            const int col = e->selected ? CAD_COLOR_BYLAYER : d->EntityColor(*e);
            bool alive = true;
            switch (e->type)
            {
            // Painting a point calls no application code, so it cannot lose the drawing. The other
            // painters return false when their callback deleted it.
            case CAD_ENT_POINT: PaintPoint(pass, *e, col); break;
            case CAD_ENT_POLYLINE: alive = PaintPolyline(pass, *e, col); break;
            case CAD_ENT_IMAGEPLACE: alive = PaintImagePlace(pass, *e, col); break;
            case CAD_ENT_CUSTOM: alive = PaintCustom(pass, *e, col); break;
            default: break;
            }
            // Drawing, layers and buckets' entities are gone by now, so the repaint stops at once.
            if (!alive)
                return;
        }
        // The dots come after the layer's other entities and therefore lie on top of them, one
        // drawPoints call per colour.
        for (auto& [col, v] : pass.dots)
        {
            p.setPen(QPen(ToQColor(PaletteColor(col)), std::max(pass.penW, 2)));
            p.drawPoints(v.constData(), int(v.size()));
        }
        // Must be emptied per layer, or the dots would be drawn again with the next layer's pen
        // width.
        pass.dots.clear();
    }

    if (Param(CAD_PARAM_ORIGIN_AXES, 0))
        PaintOriginAxes(p);

    const Waiting w = WaitingIn(hd);
    // The preview of a waiting command gets the plain cursor position, not the snapped one that a
    // click would deliver.
    if (w.active && w.drawProc && m_bCursorIn)
    {
        DrawContext ctx = MakeDrawContext(pass, 7);
        const Vec3 m = ToModel(m_cursor);
        DrawContextScope scope(&ctx);
        w.drawProc(hd, m.x, m.y, m.z);
    }

    // The drawing is looked up again because drawProc may have deleted it.
    if (Param(CAD_PARAM_CURSOR_CROSS, 0) && m_bCursorIn && FindDrawing(hd))
        PaintCursorCross(p);
}

// Fills what previews and custom entities have in common. The fixed colour, width and figure
// recording keep their defaults here; PaintCustom sets them, so a preview is not recorded.
DrawContext CCadView::MakeDrawContext(PaintPass& pass, int nColor) const
{
    DrawContext ctx;
    ctx.drawing = pass.d;
    ctx.painter = &pass.p;
    ctx.symbols = &pass.symbols;
    // Captures this view, so the context must not be used after the view is gone; both callers
    // keep it on the stack.
    ctx.toWin = [this](double x, double y) { return ToWin(x, y); };
    ctx.pixelsPerUnit = m_dScale;
    ctx.viewHeight = pass.viewH;
    ctx.color = nColor;
    return ctx;
}

void CCadView::PaintPoint(PaintPass& pass, const Entity& e, int col)
{
    QPainter& p = pass.p;
    const QColor qc = ToQColor(PaletteColor(col));
    const QPointF c = ToWin(e.pts[0].x, e.pts[0].y);
    // Without a style, or when the style is not found, the drawing-wide point mode and size apply.
    const PntStyle* st = e.styleId >= 0 ? pass.d->c.StyleById(e.styleId) : nullptr;
    const int mode = st ? st->mode : pass.d->c.pointMode;
    const double px = SymbolPixels(st ? st->size : pass.d->c.pointSize, m_dScale, pass.viewH);
    const double h = std::max(px, 2.0) / 2.0;
    // Dots are only collected here; paintEvent draws them once the layer is done.
    if (mode == CAD_PNT_DOT)
        pass.dots[col].push_back(c);
    else
        pass.symbols.Paint(p, c, mode, px, col, pass.penW);
    if (!e.text.isEmpty())
    {
        QFont f = font();
        if (st && !st->font.isEmpty())
            f.setFamily(st->font);
        double th = st ? st->textHeight : 0.0;
        // A positive height is in model units and grows with the zoom, a negative one is a fixed
        // pixel height, and 0 means 12 pixels. So 2.5 at scale 4 gives 10 pixels, and -14 gives 14
        // at any scale.
        th = th > 0 ? th * m_dScale : (th < 0 ? -th : 12.0);
        // Qt accepts only pixel sizes above 0, so text zoomed out to less than a pixel stays at 1.
        f.setPixelSize(std::clamp(int(std::lround(th)), 1, 2000));
        p.setFont(f);
        p.setPen(qc);
        // The label starts two pixels to the upper right of the symbol's box.
        p.drawText(QPointF(c.x() + h + 2, c.y() - h - 2), e.text);
    }
}

bool CCadView::PaintPolyline(PaintPass& pass, const Entity& e, int col)
{
    QPainter& p = pass.p;
    const QColor qc = ToQColor(PaletteColor(col));
    QPolygonF poly;
    poly.reserve(qsizetype(e.pts.size()));
    for (const Vec3& v : e.pts)
        poly << ToWin(v.x, v.y);
    p.setPen(QPen(qc, pass.penW));
    p.setBrush(Qt::NoBrush);
    // Fewer than three points enclose no area, so such a polyline is only outlined.
    if (e.closed && e.filled && poly.size() > 2)
    {
        int handled = 0;
        if (CADPOLYFILLPROC proc = Events().polyFill)
        {
            // The callback gets window coordinates as x, y pairs with a point count for one
            // outline: a triangle arrives as six doubles and a count of 3.
            std::vector<double> xy;
            xy.reserve(size_t(poly.size()) * 2);
            for (const QPointF& q : poly)
            {
                xy.push_back(q.x());
                xy.push_back(q.y());
            }
            const int count = int(poly.size());
            // The callback receives the painter itself and may change pen, brush or transform. The
            // restore stands before the check for a deleted drawing so that save and restore stay
            // paired on that way out too.
            p.save();
            ResetAnswer();
            proc(pass.hd, e.h, &p, xy.data(), &count, 1, PaletteColor(col));
            handled = Answer();
            p.restore();
            if (!FindDrawing(pass.hd))
                return false;
        }
        // Only the answer 1 means the application has filled the shape; with any other answer, or
        // no callback, it is filled here.
        if (handled != 1)
        {
            p.setBrush(qc);
            p.drawPolygon(poly, Qt::OddEvenFill);
        }
    }
    else if (e.closed)
    {
        // drawPolygon adds the closing edge itself, and with the brush cleared above only the
        // outline appears.
        p.drawPolygon(poly);
    }
    else
    {
        p.drawPolyline(poly);
    }
    return true;
}

bool CCadView::PaintImagePlace(PaintPass& pass, const Entity& e, int col)
{
    QPainter& p = pass.p;
    // The first point is the lower-left corner, and the size in model units is the image size
    // divided by pixelsPerUnit, which must not be 0. An image 200 wide at 50 per unit covers 4
    // units, or 40 window pixels at scale 10.
    const QPointF ll = ToWin(e.pts[0].x, e.pts[0].y);
    const QPointF ur = ToWin(e.pts[0].x + e.width / e.pixelsPerUnit, e.pts[0].y + e.height / e.pixelsPerUnit);
    const int left = int(std::lround(ll.x())), bottom = int(std::lround(ll.y()));
    // Width and height are rounded from the exact difference, not from rounded corners, so that
    // the image does not change size by a pixel while panning.
    const int w = int(std::lround(ur.x() - ll.x())), h = int(std::lround(ll.y() - ur.y()));
    int handled = 0;
    if (CADDRAWIMAGEPROC proc = Events().drawImage)
    {
        const QRect& clip = pass.clip;
        p.save();
        ResetAnswer();
        // QRect's right and bottom are the last pixels inside, so 1 is added to pass exclusive
        // edges: 100 pixels from 0 are given as 0 to 100.
        proc(pass.hd, &p, clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1, e.imageId, left,
             bottom, w, h);
        handled = Answer();
        p.restore();
        if (!FindDrawing(pass.hd))
            return false;
    }
    // An image nobody drew is shown as an empty frame of the same place and size.
    if (handled != 1)
    {
        p.setPen(QPen(ToQColor(PaletteColor(col)), pass.penW));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(left, bottom - h, w, h));
    }
    return true;
}

bool CCadView::PaintCustom(PaintPass& pass, Entity& e, int col)
{
    CADCENTDISPLAYPROC proc = Events().centDisplay;
    if (!proc)
        return true;
    DrawContext ctx = MakeDrawContext(pass, col);
    ctx.colorFixed = e.selected;
    ctx.width = pass.penW;
    // The vector is shared by all custom entities of the pass, so entries past ctx.recorded may be
    // left from an earlier one; only the first ctx.recorded belong to this entity.
    ctx.record = &pass.figures;
    {
        // The callback reaches the painter only through the CadDraw* calls, which set what they
        // use: no painter state to save around it.
        DrawContextScope scope(&ctx);
        proc(pass.hd, e.h, e.object);
    }
    // The callback may have deleted the drawing. Nothing frees an entity while a view paints
    // (purging and reading a file wait for the end of the pass), so with its drawing the entity
    // is still there.
    if (!FindDrawing(pass.hd))
        return false;
    // A redraw mostly draws what it drew last time: then the kept figures stay as they are.
    const auto first = pass.figures.cbegin(), last = first + std::ptrdiff_t(ctx.recorded);
    // Given both end iterators, std::equal also compares the lengths, so a figure more or less
    // counts as a change. PickAt tests these kept figures.
    if (!std::equal(e.figures.cbegin(), e.figures.cend(), first, last))
        e.figures.assign(first, last);
    return true;
}

void CCadView::PaintOriginAxes(QPainter& p) const
{
    const QPointF o = ToWin(0, 0);
    p.setPen(QPen(ToQColor(PaletteColor(7)), 1, Qt::DotLine));
    // The lines span the whole area; with the origin out of view they fall outside the widget and
    // are clipped.
    p.drawLine(QPointF(o.x(), 0), QPointF(o.x(), AreaHeight()));
    p.drawLine(QPointF(0, o.y()), QPointF(AreaWidth(), o.y()));
}

void CCadView::PaintCursorCross(QPainter& p) const
{
    p.setPen(QPen(ToQColor(PaletteColor(CAD_COLOR_BYLAYER)), 1));
    p.drawLine(QPointF(m_cursor.x() - 10, m_cursor.y()), QPointF(m_cursor.x() + 10, m_cursor.y()));
    p.drawLine(QPointF(m_cursor.x(), m_cursor.y() - 10), QPointF(m_cursor.x(), m_cursor.y() + 10));
}

// Picking and snapping ------------------------------------------------------------------------

VHANDLE CCadView::PickAt(QPointF win, bool bLocked) const
{
    // Returns 0 when nothing is hit. With bLocked, entities on locked layers can be hit as well:
    // CadPickEntity asks for that, mouse clicks do not.
    Drawing* d = FindDrawing(m_hDrawing);
    if (!d)
        return 0;
    // In window pixels, so picking feels the same at any zoom; a parameter of 0 or less still
    // leaves one pixel.
    const double tol = std::max(1, Param(CAD_PARAM_PICK_TOLERANCE, 5));
    const double viewH = AreaHeight();
    auto hit = [&](const Entity& e) -> bool {
        switch (e.type)
        {
        case CAD_ENT_POINT: {
            const PntStyle* st = e.styleId >= 0 ? d->c.StyleById(e.styleId) : nullptr;
            const double h = SymbolPixels(st ? st->size : d->c.pointSize, m_dScale, viewH) / 2.0;
            const QPointF c = ToWin(e.pts[0].x, e.pts[0].y);
            // Big symbols can be hit anywhere within half their size, small ones within the
            // tolerance: with tolerance 5, a 20-pixel symbol reacts up to 10 pixels from its
            // centre.
            return std::hypot(c.x() - win.x(), c.y() - win.y()) <= std::max(tol, h);
        }
        case CAD_ENT_POLYLINE: {
            QPolygonF poly;
            for (const Vec3& v : e.pts)
                poly << ToWin(v.x, v.y);
            // A single vertex forms no segment and would otherwise never be hit.
            if (poly.size() == 1)
                return std::hypot(poly[0].x() - win.x(), poly[0].y() - win.y()) <= tol;
            for (qsizetype i = 0; i + 1 < poly.size(); ++i)
                if (SegmentDistance(win, poly[i], poly[i + 1]) <= tol)
                    return true;
            // The closing edge is not stored among the points, so it is tested separately. The
            // inside counts only for a filled polyline.
            if (e.closed && poly.size() > 2)
            {
                if (SegmentDistance(win, poly.back(), poly.front()) <= tol)
                    return true;
                if (e.filled && poly.containsPoint(win, Qt::OddEvenFill))
                    return true;
            }
            return false;
        }
        case CAD_ENT_IMAGEPLACE: {
            const Rect r = e.Extents();
            // The whole image area reacts, without any extra tolerance.
            const QPointF a = ToWin(r.left, r.top), b = ToWin(r.right, r.bottom);
            return QRectF(a, b).normalized().contains(win);
        }
        case CAD_ENT_CUSTOM:
            // Tested against the figures of the last repaint, without calling the application; an
            // entity without recorded figures cannot be hit.
            for (const Figure& f : e.figures)
            {
                if (f.isPoint)
                {
                    const QPointF c = ToWin(f.pts[0].x, f.pts[0].y);
                    const double h = SymbolPixels(f.size, m_dScale, viewH) / 2.0;
                    if (std::hypot(c.x() - win.x(), c.y() - win.y()) <= std::max(tol, h))
                        return true;
                }
                else
                {
                    for (size_t i = 0; i + 1 < f.pts.size(); ++i)
                        if (SegmentDistance(win, ToWin(f.pts[i].x, f.pts[i].y),
                                            ToWin(f.pts[i + 1].x, f.pts[i + 1].y))
                            <= tol)
                            return true;
                }
            }
            return false;
        default: return false;
        }
    };
    // Top layer first, last-added entity first: what is drawn on top is picked.
    for (auto lit = d->c.layers.rbegin(); lit != d->c.layers.rend(); ++lit)
    {
        const Layer& l = **lit;
        // A locked layer is skipped, not treated as a cover: entities on layers below it can still
        // be picked.
        if (!l.visible || (l.locked && !bLocked))
            continue;
        for (auto it = d->c.entities.rbegin(); it != d->c.entities.rend(); ++it)
        {
            const Entity& e = **it;
            if (e.erased || !e.visible || e.layerId != l.id)
                continue;
            if (hit(e))
                return e.h;
        }
    }
    return 0;
}

Vec3 CCadView::Snap(QPointF win) const
{
    Vec3 m = ToModel(win);
    Drawing* d = FindDrawing(m_hDrawing);
    // Snapping needs both the switch and mode 2; otherwise the plain model position is returned.
    if (!d || !d->snapOn || d->snapMode != 2)
        return m;
    const double tol = std::max(1, Param(CAD_PARAM_PICK_TOLERANCE, 5));
    double best = tol;
    for (const auto& e : d->c.entities)
    {
        // Only the vertices of points and polylines attract, not places along a segment. Locked
        // layers are not excluded.
        if (e->erased || !e->visible || (e->type != CAD_ENT_POINT && e->type != CAD_ENT_POLYLINE))
            continue;
        const Layer* l = d->c.LayerById(e->layerId);
        if (l && !l->visible)
            continue;
        for (const Vec3& v : e->pts)
        {
            const QPointF c = ToWin(v.x, v.y);
            const double dist = std::hypot(c.x() - win.x(), c.y() - win.y());
            // best starts at the tolerance and shrinks with each hit, so the nearest vertex wins;
            // on equal distance the later entity does.
            if (dist <= best)
            {
                best = dist;
                // Takes the vertex whole, including its z, which a free position has as 0.
                m = v;
            }
        }
    }
    return m;
}

// Events --------------------------------------------------------------------------------------

void CCadView::mousePressEvent(QMouseEvent* event)
{
    const VDWG hd = m_hDrawing;
    const QPointF pos = event->position();
    const int button = ButtonCode(event->button());
    const Vec3 m = ToModel(pos);
    int answer = 0;
    if (CADMOUSEPROC proc = Events().mouseDown)
    {
        ResetAnswer();
        proc(hd, button, KeyFlags(event->modifiers()), int(pos.x()), int(pos.y()), m.x, m.y);
        answer = Answer();
    }
    // The callback may have deleted the drawing, or claimed the press by answering 1; in both
    // cases the built-in handling is skipped.
    if (!Alive() || answer == 1)
        return;
    // Read after the callback, which may itself have started or ended an input.
    const Waiting w = WaitingIn(hd);
    if (button == CAD_MOUSE_MIDDLE)
    {
        // Start position and centre are remembered, and each move is computed from them, so
        // rounding does not add up during a long drag.
        m_bPanning = true;
        m_panStart = pos;
        m_dPanCx = m_dCx;
        m_dPanCy = m_dCy;
    }
    else if (button == CAD_MOUSE_LEFT)
    {
        // Waiting input comes before plain selection. A selecting command is told even when
        // nothing is hit, with handle 0; one that wants a point gets the snapped position.
        if (w.active && w.select)
            DeliverPick(hd, PickAt(pos, false));
        else if (w.active)
            DeliverPoint(hd, Snap(pos));
        else if (Param(CAD_PARAM_CLICK_SELECTS, 1))
        {
            // A click on empty space makes only this first call; a hit adds the second one for its
            // entity.
            CadSelectEntity(hd, 0, 0);
            if (VHANDLE h = PickAt(pos, false))
                CadSelectEntity(hd, h, 1);
        }
    }
    else if (button == CAD_MOUSE_RIGHT && w.active)
    {
        DeliverEnd(hd, CAD_INPUT_RBUTTON);
    }
}

void CCadView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const int button = ButtonCode(event->button());
    // Panning ends before the callback runs, so its outcome cannot leave the view stuck to the
    // mouse.
    if (button == CAD_MOUSE_MIDDLE)
        m_bPanning = false;
    if (CADMOUSEPROC proc = Events().mouseUp)
    {
        const Vec3 m = ToModel(pos);
        ResetAnswer();
        proc(m_hDrawing, button, KeyFlags(event->modifiers()), int(pos.x()), int(pos.y()), m.x, m.y);
    }
}

void CCadView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    m_bCursorIn = true;
    m_cursor = pos;
    if (m_bPanning)
    {
        // The drawing follows the cursor: at scale 2, a drag of 10 pixels to the right moves the
        // centre 5 units to the left. The y sign differs because window y grows downwards.
        m_dCx = m_dPanCx - (pos.x() - m_panStart.x()) / m_dScale;
        m_dCy = m_dPanCy + (pos.y() - m_panStart.y()) / m_dScale;
        ViewChanged();
    }
    if (CADMOUSEPROC proc = Events().mouseMove)
    {
        // Computed after the pan step, so the callback sees the position in the view as it is now.
        const Vec3 m = ToModel(pos);
        ResetAnswer();
        proc(m_hDrawing, ButtonsCode(event->buttons()), KeyFlags(event->modifiers()), int(pos.x()),
             int(pos.y()), m.x, m.y);
    }
    if (!Alive())
        return;
    const Waiting w = WaitingIn(m_hDrawing);
    // A repaint per move is needed only when something drawn follows the cursor.
    if ((w.active && w.drawProc) || Param(CAD_PARAM_CURSOR_CROSS, 0))
        update();
}

void CCadView::wheelEvent(QWheelEvent* event)
{
    const QPointF pos = event->position();
    const int delta = event->angleDelta().y();
    int answer = 0;
    if (CADMOUSEWHEELPROC proc = Events().mouseWheel)
    {
        const Vec3 m = ToModel(pos);
        ResetAnswer();
        proc(m_hDrawing, KeyFlags(event->modifiers()), delta, int(pos.x()), int(pos.y()), m.x, m.y);
        answer = Answer();
    }
    // Any answer other than 0 stops the zoom, while presses and keys need exactly 1. A purely
    // horizontal scroll has delta 0.
    if (!Alive() || answer != 0 || delta == 0)
        return;
    // One wheel notch is 120: forward gives 1.25, backward 0.8, and half a notch about 1.12, so
    // fine steps multiply up to the same zoom.
    ZoomBy(std::pow(1.25, delta / 120.0), pos);
}

void CCadView::keyPressEvent(QKeyEvent* event)
{
    const int vk = VirtualKey(*event);
    int answer = 0;
    // Keys without a virtual-key code skip the callback but can still be typed into the command
    // line.
    if (CADKEYDOWNPROC proc = Events().keyDown; proc && vk)
    {
        ResetAnswer();
        proc(m_hDrawing, vk, KeyFlags(event->modifiers()));
        answer = Answer();
    }
    if (!Alive() || answer == 1)
        return;
    // Escape ends a waiting input before the command line or the parent widget can see the key.
    if (event->key() == Qt::Key_Escape && WaitingIn(m_hDrawing).active)
    {
        DeliverEnd(m_hDrawing, CAD_INPUT_ESCAPE);
        return;
    }
    if (TypeIntoCommandLine(*event))
        return;
    // The base class ignores the event, which lets Qt pass it on to the parent widget.
    QWidget::keyPressEvent(event);
}

void CCadView::leaveEvent(QEvent* event)
{
    m_bCursorIn = false;
    // Removes the cursor cross and the command preview, which are drawn only while the cursor is
    // inside.
    update();
    QWidget::leaveEvent(event);
}

void CCadView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The command line is placed before ViewChanged, because its height decides the visible
    // rectangle reported there.
    if (!m_pCommandLine->isHidden())
    {
        const int h = m_pCommandLine->sizeHint().height();
        m_pCommandLine->setGeometry(0, height() - h, width(), h);
    }
    ViewChanged();
}

void CCadView::contextMenuEvent(QContextMenuEvent* event)
{
    // The right button gives input to a running command, not a menu.
    if (WaitingIn(m_hDrawing).active || MenuCleared(3))
        return;
    Drawing* d = FindDrawing(m_hDrawing);
    if (!d)
        return;
    QMenu menu(this);
    const VDWG hd = m_hDrawing;
    menu.addAction(tr("Zoom Extents"), this, [this, hd] { CadExecute(hd, this, CAD_CMD_ZOOM_EXTENTS); });
    menu.addAction(tr("Zoom In"), this, [this, hd] { CadExecute(hd, this, CAD_CMD_ZOOM_IN); });
    menu.addAction(tr("Zoom Out"), this, [this, hd] { CadExecute(hd, this, CAD_CMD_ZOOM_OUT); });
    menu.addAction(tr("Layers..."), this, [this, hd] { CadExecute(hd, this, CAD_CMD_LAYERS_DIALOG); });
    if (!d->commands.empty())
    {
        menu.addSeparator();
        for (const Command& c : d->commands)
        {
            // Copied, because c points into the command list, which may change before the action
            // runs.
            const int id = c.id;
            menu.addAction(c.name, this, [this, hd, id] { CadExecute(hd, this, id); });
        }
    }
    // exec runs its own event loop in which the drawing can go away, so d must not be used after
    // it.
    menu.exec(event->globalPos());
}

void CCadView::UpdateCommandLine()
{
    Drawing* d = FindDrawing(m_hDrawing);
    // The command line appears only while the drawing has commands. Showing or hiding it changes
    // AreaHeight and so shifts the picture, hence the repaint.
    const bool show = d && !d->commands.empty();
    m_pCommandLine->setVisible(show);
    if (show)
    {
        const int h = m_pCommandLine->sizeHint().height();
        m_pCommandLine->setGeometry(0, height() - h, width(), h);
    }
    update();
}

bool CCadView::TypeIntoCommandLine(const QKeyEvent& event)
{
    // Callers give the view the focus whenever the mouse moves over it, so a command is typed
    // with the view focused: its characters go to the command line.
    if (m_pCommandLine->isHidden() || WaitingIn(m_hDrawing).active
        || (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    const QString text = event.text();
    switch (event.key())
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on an empty line is left to the normal key handling.
        if (m_pCommandLine->text().trimmed().isEmpty())
            return false;
        RunCommandLine();
        return true;
    case Qt::Key_Backspace:
        if (m_pCommandLine->text().isEmpty())
            return false;
        m_pCommandLine->backspace();
        return true;
    default:
        // A space cannot start a command but is accepted once there is text; control characters
        // are refused.
        if (text.isEmpty() || !text.at(0).isPrint()
            || (m_pCommandLine->text().isEmpty() && text.at(0).isSpace()))
            return false;
        m_pCommandLine->insert(text);
        return true;
    }
}

void CCadView::RunCommandLine()
{
    Drawing* d = FindDrawing(m_hDrawing);
    const QString text = m_pCommandLine->text().trimmed();
    // Emptied before the lookup, so the line is free for the next command in every case and the
    // placeholder below can be seen.
    m_pCommandLine->clear();
    if (!d || text.isEmpty())
        return;
    const Command* c = d->FindCommand(text);
    if (!c)
    {
        m_pCommandLine->setPlaceholderText(tr("Unknown command \"%1\"").arg(text));
        return;
    }
    m_pCommandLine->setPlaceholderText(tr("Command"));
    const VDWG hd = m_hDrawing;
    // The id is copied because c may no longer be valid when the timer fires. With this as
    // context, Qt drops the call if the view is destroyed first.
    const int id = c->id;
    // Started from the event loop, so that the command's own input loop does not run inside
    // the line edit's key handler.
    QTimer::singleShot(0, this, [this, hd, id] {
        // The keys for the running command, Escape above all, are handled by the view and not by
        // the line edit.
        setFocus();
        CadExecute(hd, this, id);
    });
}

// Public window calls -------------------------------------------------------------------------

namespace
{
CCadView* View(VHWND h)
{
    if (!h)
        return nullptr;
    // The handle is only compared with the views of living drawings and not dereferenced, so one
    // that was destroyed yields nullptr.
    for (Drawing* d : AllDrawings())
        if (d->view && d->view.data() == h)
            return d->view.data();
    return nullptr;
}

CCadView* ViewOf(VDWG hDrawing)
{
    Drawing* d = FindDrawing(hDrawing);
    return d ? d->view.data() : nullptr;
}
} // namespace

VHWND CadWndCreate(VDWG hDrawing, QWidget* pHost, int, int nX, int nY, int nWidth, int nHeight)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d || !pHost)
        return nullptr;
    // A drawing has one view at a time: a second call returns the existing one and ignores the
    // host and geometry given.
    if (d->view)
        return d->view.data();
    auto* v = new CCadView(hDrawing, pHost);
    v->setGeometry(nX, nY, std::max(1, nWidth), std::max(1, nHeight));
    // Linked before show, because showing sends a resize event whose view callback may ask for
    // this window by its drawing.
    d->view = v;
    v->UpdateCommandLine();
    v->show();
    return v;
}

VHWND CadGetWindow(VDWG hDrawing)
{
    return ViewOf(hDrawing);
}

VDWG CadWndGetDrawing(VHWND hWnd)
{
    CCadView* v = View(hWnd);
    return v ? v->DrawingHandle() : 0;
}

int CadWndDestroy(VHWND hWnd)
{
    CCadView* v = View(hWnd);
    if (!v)
        return 0;
    // Unlinked at once, so the handle stops working and a new view can be created while the old
    // widget still waits for its deletion.
    if (Drawing* d = FindDrawing(v->DrawingHandle()))
        d->view = nullptr;
    // Deferred: the call may come from one of the view's own event handlers.
    v->hide();
    v->deleteLater();
    return 1;
}

int CadWndResize(VHWND hWnd, int nX, int nY, int nWidth, int nHeight)
{
    CCadView* v = View(hWnd);
    if (!v)
        return 0;
    v->setGeometry(nX, nY, std::max(1, nWidth), std::max(1, nHeight));
    return 1;
}

int CadWndRedraw(VHWND hWnd)
{
    CCadView* v = View(hWnd);
    if (!v)
        return 0;
    v->update();
    return 1;
}

int CadWndSetFocus(VHWND hWnd)
{
    CCadView* v = View(hWnd);
    if (!v)
        return 0;
    v->setFocus(Qt::OtherFocusReason);
    return 1;
}

int CadViewRect(VDWG hDrawing, VHWND hWnd, double dLeft, double dTop, double dRight, double dBottom)
{
    // Without a window handle the drawing's own view is used; a window that shows another drawing
    // is refused.
    CCadView* v = hWnd ? View(hWnd) : ViewOf(hDrawing);
    if (!v || v->DrawingHandle() != hDrawing)
        return 0;
    v->ViewRect(dLeft, dTop, dRight, dBottom);
    return 1;
}

int CadGetWinRect(VDWG hDrawing, double* pLeft, double* pTop, double* pRight, double* pBottom)
{
    CCadView* v = ViewOf(hDrawing);
    if (!v)
        return 0;
    const Rect r = v->VisibleRect();
    // Each output pointer may be null when the caller does not need that edge.
    if (pLeft)
        *pLeft = r.left;
    if (pTop)
        *pTop = r.top;
    if (pRight)
        *pRight = r.right;
    if (pBottom)
        *pBottom = r.bottom;
    return 1;
}

int CadCoordWinToModel(VDWG hDrawing, int nXWin, int nYWin, double* pX, double* pY)
{
    CCadView* v = ViewOf(hDrawing);
    if (!v)
        return 0;
    const Vec3 m = v->ToModel(QPointF(nXWin, nYWin));
    if (pX)
        *pX = m.x;
    if (pY)
        *pY = m.y;
    return 1;
}

int CadCoordModelToWin(VDWG hDrawing, double dX, double dY, int* pXWin, int* pYWin)
{
    CCadView* v = ViewOf(hDrawing);
    if (!v)
        return 0;
    const QPointF w = v->ToWin(dX, dY);
    // Rounded to the nearest pixel, so converting there and back can be off by up to half a pixel.
    if (pXWin)
        *pXWin = int(std::lround(w.x()));
    if (pYWin)
        *pYWin = int(std::lround(w.y()));
    return 1;
}

VHANDLE CadPickEntity(VDWG hDrawing, int nXWin, int nYWin)
{
    CCadView* v = ViewOf(hDrawing);
    return v ? v->PickAt(QPointF(nXWin, nYWin), true) : 0;
}

void ZoomViewOf(VDWG hDrawing, VHWND hWnd, int nCommand)
{
    CCadView* v = hWnd ? View(hWnd) : ViewOf(hDrawing);
    // A handle that is not a known view falls back to the drawing's own view, unlike CadViewRect,
    // which fails.
    if (!v)
        v = ViewOf(hDrawing);
    if (!v)
        return;
    // Zooming about the middle of the drawing area leaves the centre where it is. The factors 1.5
    // and 1/1.5 cancel, so zooming in and then out restores the scale.
    const QPointF centre(v->AreaWidth() / 2.0, v->AreaHeight() / 2.0);
    if (nCommand == CAD_CMD_ZOOM_EXTENTS)
        v->ZoomExtents();
    else if (nCommand == CAD_CMD_ZOOM_IN)
        v->ZoomBy(1.5, centre);
    else if (nCommand == CAD_CMD_ZOOM_OUT)
        v->ZoomBy(1.0 / 1.5, centre);
}
