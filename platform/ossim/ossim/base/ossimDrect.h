#pragma once

#include "ossim/base/ossimDpt.h"

#include <vector>

/// A rectangle of doubles (upper left has the smallest x and y).
class ossimDrect
{
public:
    ossimDrect() = default;
    ossimDrect(const ossimDpt& ul, const ossimDpt& lr) : m_ul(ul), m_lr(lr) {}
    ossimDrect(double ulX, double ulY, double lrX, double lrY) : m_ul(ulX, ulY), m_lr(lrX, lrY) {}
    /// Bounding rectangle of the points (NaN points skipped); all NaN when there is none.
    explicit ossimDrect(const std::vector<ossimDpt>& points);

    const ossimDpt& ul() const { return m_ul; }
    const ossimDpt& lr() const { return m_lr; }
    ossimDpt ur() const { return {m_lr.x, m_ul.y}; }
    ossimDpt ll() const { return {m_ul.x, m_lr.y}; }
    double width() const { return std::abs(m_lr.x - m_ul.x) + 1.0; }
    double height() const { return std::abs(m_lr.y - m_ul.y) + 1.0; }
    ossimDpt midPoint() const { return {(m_ul.x + m_lr.x) / 2.0, (m_ul.y + m_lr.y) / 2.0}; }
    bool hasNans() const { return m_ul.hasNans() || m_lr.hasNans(); }
    bool pointWithin(const ossimDpt& p) const
    {
        return p.x >= m_ul.x && p.x <= m_lr.x && p.y >= m_ul.y && p.y <= m_lr.y;
    }

private:
    ossimDpt m_ul;
    ossimDpt m_lr;
};
