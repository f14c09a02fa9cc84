#pragma once

// Drawing context of the CadDraw* calls, and the point symbols shared by the view and the
// display callbacks.

#include "CadModel.h"

#include <QPointF>

#include <functional>

class QPainter;

namespace cad
{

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
