/*
 * Turns the drawing calls of display callbacks into recorded figures, painted output or both. A
 * DrawContextScope makes a context current, and the CadDraw calls act on that context or return 0
 * when there is none. Vertices gather in the context until CadDrawPolyline uses them up. Point
 * symbols go through SymbolPainter, which copies small ones from cached sprites and draws large
 * ones directly.
 */
#include "CadDraw.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace cad
{

namespace
{
DrawContext* g_current = nullptr;

constexpr double kMaxSpriteHalf = 32.0; // larger symbols are drawn, not copied
constexpr size_t kMaxLooks = 256;       // sprites kept; zooming changes the sizes in model units

// Red sits in the lowest byte: 0x0000FF gives red 255, with green and blue 0.
QColor ToQColor(quint32 cr)
{
    return QColor(int(cr & 0xFF), int((cr >> 8) & 0xFF), int((cr >> 16) & 0xFF));
}

/// The next figure of a callback's record, reusing one an earlier callback left there.
Figure& NextFigure(DrawContext& ctx)
{
    // A reused figure still holds its old values, so callers must set every field; that is why
    // CadDrawPolyline also resets style and size.
    std::vector<Figure>& record = *ctx.record;
    if (ctx.recorded == record.size())
        record.emplace_back();
    return record[ctx.recorded++];
}
} // namespace

// Scopes may nest, since each puts back the context it found, and so they must end in reverse
// order.
DrawContextScope::DrawContextScope(DrawContext* ctx) : m_prev(g_current)
{
    g_current = ctx;
}
DrawContextScope::~DrawContextScope()
{
    g_current = m_prev;
}
DrawContext* CurrentContext()
{
    return g_current;
}

// Negative sizes are percentages of the view height, positive ones model units, and 0 means 5
// percent. In a view 800 high, -5 and 0 both give 40 pixels; size 2 at 10 pixels per unit gives
// 20.
double SymbolPixels(double size, double pixelsPerUnit, double viewHeight)
{
    if (size < 0.0)
        return -size / 100.0 * viewHeight;
    if (size > 0.0)
        return size * pixelsPerUnit;
    return 0.05 * viewHeight;
}

QImage SymbolPainter::MakeSprite(const Look& look, double px, int k)
{
    // The odd side length gives the sprite a true centre pixel at (k, k).
    QImage sprite(2 * k + 1, 2 * k + 1, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    QPainter sp(&sprite);
    sp.setPen(QPen(ToQColor(look.color), look.penWidth));
    PaintPointSymbol(sp, QPointF(k, k), look.mode, px);
    return sprite;
}

void SymbolPainter::Paint(QPainter& p, QPointF c, int mode, double px, int nColor, int nPenWidth)
{
    const double h = std::max(px, 2.0) / 2.0;
    if (h > kMaxSpriteHalf)
    {
        p.setPen(Pen(nColor, nPenWidth));
        p.setBrush(Qt::NoBrush);
        PaintPointSymbol(p, c, mode, px);
        return;
    }
    // Leaves room for half the pen and one spare pixel: px 10 with pen 1 gives h 5 and k 7, a
    // sprite 15 pixels wide.
    const int k = int(std::ceil(h + nPenWidth / 2.0)) + 1;
    // Sizes are keyed in quarter pixels, so 10.0 and 10.1 both become 40 and share a sprite. The
    // key holds the palette's colour, not its index, so a changed palette leads to a new sprite.
    const Look look{mode, PaletteColor(nColor), std::lround(px * 4), nPenWidth};
    auto it = m_sprites.find(look);
    if (it == m_sprites.end())
    {
        if (m_sprites.size() >= kMaxLooks)
            m_sprites.clear();
        it = m_sprites.emplace(look, MakeSprite(look, px, k)).first;
    }
    // Rounding the centre puts the sprite on whole pixels.
    p.drawImage(QPointF(std::round(c.x()) - k, std::round(c.y()) - k), it->second);
}

QPen SymbolPainter::Pen(int nColor, int nWidth)
{
    const quint32 cr = PaletteColor(nColor);
    auto it = m_pens.find({cr, nWidth});
    if (it == m_pens.end())
        it = m_pens.emplace(std::make_pair(cr, nWidth), QPen(ToQColor(cr), nWidth)).first;
    return it->second;
}

void PaintPointSymbol(QPainter& p, QPointF c, int mode, double px)
{
    const double h = std::max(px, 2.0) / 2.0;
    // The low three bits choose the mark, while 32 adds a circle and 64 a square around it: mode
    // 34 is a cross in a circle.
    switch (mode & 7)
    {
    case 0: p.drawPoint(c); break;
    case 2:
        p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - h), QPointF(c.x(), c.y() + h));
        break;
    case 3:
        p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
        p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
        break;
    case 4: p.drawLine(c, QPointF(c.x(), c.y() - h)); break;
    default: break;
    }
    if (mode & 32)
        p.drawEllipse(c, h, h);
    if (mode & 64)
        p.drawRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h));
}

} // namespace cad

using namespace cad;

int CadDrawSet(int nWhat, int nValue)
{
    DrawContext* ctx = CurrentContext();
    if (!ctx)
        return 0;
    switch (nWhat)
    {
    case CAD_DRAW_WIDTH: ctx->width = std::max(1, nValue); break;
    case CAD_DRAW_FILL: ctx->fill = nValue != 0; break;
    case CAD_DRAW_COLOR:
        // With a fixed colour the request is ignored but still returns 1, so a callback need not
        // know about it.
        if (!ctx->colorFixed)
            ctx->color = nValue;
        break;
    default: return 0;
    }
    return 1;
}

int CadDrawPoint(double dX, double dY, double dZ, int nStyle, double dSize)
{
    DrawContext* ctx = CurrentContext();
    if (!ctx)
        return 0;
    if (ctx->record)
    {
        Figure& f = NextFigure(*ctx);
        f.isPoint = true;
        f.pts.assign(1, {dX, dY, dZ});
        f.style = nStyle;
        f.size = dSize;
    }
    if (ctx->painter && ctx->toWin && ctx->symbols)
        ctx->symbols->Paint(*ctx->painter, ctx->toWin(dX, dY), nStyle,
                            SymbolPixels(dSize, ctx->pixelsPerUnit, ctx->viewHeight), ctx->color, ctx->width);
    return 1;
}

int CadDrawAddVertex(double dX, double dY, double dZ)
{
    DrawContext* ctx = CurrentContext();
    if (!ctx)
        return 0;
    ctx->verts.push_back({dX, dY, dZ});
    return 1;
}

int CadDrawPolyline()
{
    DrawContext* ctx = CurrentContext();
    if (!ctx)
        return 0;
    std::vector<Vec3> verts;
    // Takes the vertices out of the context, so the next polyline starts empty.
    verts.swap(ctx->verts);
    if (verts.empty())
        return 0;
    if (ctx->record)
    {
        Figure& f = NextFigure(*ctx);
        f.isPoint = false;
        f.pts = verts;
        f.style = 0;
        f.size = 0.0;
    }
    if (ctx->painter && ctx->toWin)
    {
        QPolygonF poly;
        for (const Vec3& v : verts)
            poly << ctx->toWin(v.x, v.y);
        QPainter& p = *ctx->painter;
        const QColor col = ToQColor(PaletteColor(ctx->color));
        p.setPen(QPen(col, ctx->width));
        // Filling needs at least three points; otherwise the outline is drawn open, from first
        // vertex to last.
        if (ctx->fill && poly.size() > 2)
        {
            p.setBrush(col);
            p.drawPolygon(poly);
            p.setBrush(Qt::NoBrush);
        }
        else
        {
            p.drawPolyline(poly);
        }
    }
    return 1;
}
