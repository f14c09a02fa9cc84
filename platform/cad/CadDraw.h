#pragma once

// Drawing context of the CadDraw* calls, and the point symbols shared by the view and the
// display callbacks.

#include "CadModel.h"

#include <QImage>
#include <QPen>
#include <QPointF>

#include <functional>
#include <map>
#include <utility>

class QPainter;

namespace cad
{

/// Point symbols and pens of a view. A small symbol is painted once per look (mode, colour,
/// size, pen width) into a sprite and copied onto the view: far faster than drawing the lines of
/// 100 000 crosses. Larger ones are drawn. Every colour and width gets one pen. Kept from one
/// repaint to the next; colours are keyed by value, so a changed palette makes new sprites.
class SymbolPainter
{
public:
    /// Paints a symbol (see PaintPointSymbol) of colour index nColor centred on the pixel
    /// nearest to c.
    void Paint(QPainter& p, QPointF c, int mode, double px, int nColor, int nPenWidth);
    /// The pen of a colour index and a width in pixels.
    QPen Pen(int nColor, int nWidth);

private:
    struct Look
    {
        int mode;
        quint32 color;
        long size; // px in quarter pixels
        int penWidth;
        auto operator<=>(const Look&) const = default;
    };
    QImage MakeSprite(const Look& look, double px, int k);

    std::map<Look, QImage> m_sprites;
    std::map<std::pair<quint32, int>, QPen> m_pens;
};

/// Where the CadDraw* calls go while a display or rubber-band callback runs: onto a painter
/// (window pixels through toWin), into a figure record (model coordinates), or both.
struct DrawContext
{
    const Drawing* drawing = nullptr;
    QPainter* painter = nullptr;
    std::function<QPointF(double, double)> toWin;
    double pixelsPerUnit = 1.0; // view scale
    double viewHeight = 0.0;    // pixels, for sizes given as a percentage
    std::vector<Figure>* record = nullptr;
    size_t recorded = 0; // figures of this callback so far; the record may hold older ones after
    SymbolPainter* symbols = nullptr; // with a painter: how point symbols reach it
    int color = 7;
    bool colorFixed = false; // a selected entity: drawn in the highlight colour whatever it asks
    int width = 1;
    bool fill = false;
    std::vector<Vec3> verts;
};

/// Makes a context current for its lifetime (contexts nest).
class DrawContextScope
{
public:
    explicit DrawContextScope(DrawContext* ctx);
    ~DrawContextScope();
    DrawContextScope(const DrawContextScope&) = delete;
    DrawContextScope& operator=(const DrawContextScope&) = delete;

private:
    DrawContext* m_prev;
};

DrawContext* CurrentContext();

/// Symbol size in pixels: negative = percentage of the view height, positive = model units,
/// 0 = 5 % of the view height.
double SymbolPixels(double size, double pixelsPerUnit, double viewHeight);

/// Paints a DXF-style point symbol (mode & 7: 0 dot, 1 none, 2 plus, 3 cross, 4 tick;
/// +32 circle, +64 square) of the given full size in pixels, with the painter's pen.
void PaintPointSymbol(QPainter& p, QPointF c, int mode, double px);

} // namespace cad
