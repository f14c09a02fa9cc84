/*
 * Integer pixel position that converts to ossimDpt implicitly but back only explicitly, because
 * that way rounds. Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
 */
#pragma once

#include "ossim/base/ossimConstants.h"
#include "ossim/base/ossimDpt.h"

/// A 2D point of integers (pixel positions).
class ossimIpt
{
public:
    ossimIpt(ossim_int32 ax = 0, ossim_int32 ay = 0) : x(ax), y(ay) {}
    /// Rounds to the nearest integer.
    explicit ossimIpt(const ossimDpt& p)
        : x(static_cast<ossim_int32>(std::lround(p.x))), y(static_cast<ossim_int32>(std::lround(p.y))) {}

    // Loses nothing, as a double holds each 32-bit integer exactly.
    operator ossimDpt() const { return ossimDpt(x, y); }
    ossimIpt operator+(const ossimIpt& p) const { return {x + p.x, y + p.y}; }
    ossimIpt operator-(const ossimIpt& p) const { return {x - p.x, y - p.y}; }
    bool operator==(const ossimIpt& p) const { return x == p.x && y == p.y; }
    bool operator!=(const ossimIpt& p) const { return !(*this == p); }

    ossim_int32 x;
    ossim_int32 y;
};
