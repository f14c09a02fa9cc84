#pragma once

#include "wml/WmlVector2.h"

namespace Wml
{

/// Smallest axis-aligned box holding the iQuantity points; min and max are left untouched
/// when there is no point.
template <class Real, class Vertex>
void ContAlignedBox(int iQuantity, const Vertex* akPoint, Point2<Real>& rkMin, Point2<Real>& rkMax)
{
    if (iQuantity <= 0)
        return;
    rkMin = rkMax = Point2<Real>(akPoint[0][0], akPoint[0][1]);
    for (int i = 1; i < iQuantity; ++i)
    {
        for (int k = 0; k < 2; ++k)
        {
            if (akPoint[i][k] < rkMin[k])
                rkMin[k] = akPoint[i][k];
            else if (akPoint[i][k] > rkMax[k])
                rkMax[k] = akPoint[i][k];
        }
    }
}

} // namespace Wml
