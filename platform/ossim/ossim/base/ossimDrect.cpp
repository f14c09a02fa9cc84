/*
 * Builds the bounding rectangle of a point list in one pass.
 */
#include "ossim/base/ossimDrect.h"

#include <algorithm>

ossimDrect::ossimDrect(const std::vector<ossimDpt>& points)
{
    bool any = false;
    for (const ossimDpt& p : points)
    {
        if (p.hasNans())
            continue;
        if (!any)
        {
            // Both corners start at the first usable point; growing from the default (0, 0) would
            // pull the origin into the rectangle.
            m_ul = m_lr = p;
            any = true;
            continue;
        }
        m_ul.x = std::min(m_ul.x, p.x);
        m_ul.y = std::min(m_ul.y, p.y);
        m_lr.x = std::max(m_lr.x, p.x);
        m_lr.y = std::max(m_lr.y, p.y);
    }
    if (!any)
    {
        m_ul.makeNan();
        m_lr.makeNan();
    }
}
