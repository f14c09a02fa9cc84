#pragma once

#include "ossim/base/ossimIpt.h"

#include <algorithm>
#include <cstdlib>

/// An integer rectangle with inclusive corners: width = lr.x - ul.x + 1.
class ossimIrect
{
public:
    ossimIrect() = default;
    ossimIrect(const ossimIpt& ul, const ossimIpt& lr) : m_ul(ul), m_lr(lr) {}
    /// Four corners, as the tile calls pass them: upper left, upper right, lower right, lower left.
    ossimIrect(const ossimIpt& ul, const ossimIpt& /*ur*/, const ossimIpt& lr, const ossimIpt& /*ll*/)
        : m_ul(ul), m_lr(lr) {}
    ossimIrect(ossim_int32 ulX, ossim_int32 ulY, ossim_int32 lrX, ossim_int32 lrY)
        : m_ul(ulX, ulY), m_lr(lrX, lrY) {}

    const ossimIpt& ul() const { return m_ul; }
    const ossimIpt& lr() const { return m_lr; }
    ossimIpt ur() const { return {m_lr.x, m_ul.y}; }
    ossimIpt ll() const { return {m_ul.x, m_lr.y}; }
    ossim_uint32 width() const { return static_cast<ossim_uint32>(std::abs(m_lr.x - m_ul.x) + 1); }
    ossim_uint32 height() const { return static_cast<ossim_uint32>(std::abs(m_lr.y - m_ul.y) + 1); }
    ossimDpt midPoint() const { return {(m_ul.x + m_lr.x) / 2.0, (m_ul.y + m_lr.y) / 2.0}; }
    bool hasNans() const { return false; }

    bool pointWithin(const ossimIpt& p) const
    {
        return p.x >= m_ul.x && p.x <= m_lr.x && p.y >= m_ul.y && p.y <= m_lr.y;
    }
    bool intersects(const ossimIrect& r) const
    {
        return r.m_ul.x <= m_lr.x && r.m_lr.x >= m_ul.x && r.m_ul.y <= m_lr.y && r.m_lr.y >= m_ul.y;
    }
    /// The common part; only meaningful when the two intersect.
    ossimIrect clipToRect(const ossimIrect& r) const
    {
        return {std::max(m_ul.x, r.m_ul.x), std::max(m_ul.y, r.m_ul.y),
                std::min(m_lr.x, r.m_lr.x), std::min(m_lr.y, r.m_lr.y)};
    }
    bool operator==(const ossimIrect& r) const { return m_ul == r.m_ul && m_lr == r.m_lr; }
    bool operator!=(const ossimIrect& r) const { return !(*this == r); }

private:
    ossimIpt m_ul;
    ossimIpt m_lr;
};
