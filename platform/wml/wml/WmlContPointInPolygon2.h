#pragma once

#include "wml/WmlVector2.h"

namespace Wml
{

/// Whether p lies inside the closed polygon of iQuantity vertices (last joined to first;
/// either orientation; self-intersections by the even-odd rule). Points on an edge follow a
/// half-open rule, so that polygons sharing an edge never both contain a point of it: points
/// on a left or bottom edge are inside, points on a right or top edge are outside.
template <class Real, class Vertex>
bool PointInPolygon(int iQuantity, const Vertex* akV, const Point2<Real>& p)
{
    bool bInside = false;
    for (int i = 0, j = iQuantity - 1; i < iQuantity; j = i++)
    {
        const Real xi = akV[i][0], yi = akV[i][1];
        const Real xj = akV[j][0], yj = akV[j][1];
        // The edge counts when it spans the horizontal through p, lower end included.
        if ((yi <= p.Y()) != (yj <= p.Y()))
        {
            // Signed side of p relative to the edge directed upwards.
            const bool bUp = yj > yi;
            const Real x0 = bUp ? xi : xj, y0 = bUp ? yi : yj;
            const Real x1 = bUp ? xj : xi, y1 = bUp ? yj : yi;
            const Real side = (x1 - x0) * (p.Y() - y0) - (p.X() - x0) * (y1 - y0);
            // side > 0: p left of the edge, so a ray to +x crosses it; on the edge: not crossed,
            // which puts points of a left edge inside (the right edge is crossed) and right edges outside.
            if (side > Real(0))
                bInside = !bInside;
        }
    }
    return bInside;
}

template <class Real>
bool PointInPolygon(int iQuantity, const Point2<Real>* akV, const Point2<Real>& p)
{
    return PointInPolygon<Real, Point2<Real>>(iQuantity, akV, p);
}

template <class Real>
bool PointInPolygon(int iQuantity, const Vector2<Real>* akV, const Point2<Real>& p)
{
    return PointInPolygon<Real, Vector2<Real>>(iQuantity, akV, p);
}

} // namespace Wml
