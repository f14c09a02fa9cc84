/*
 * Plain value type for 2D positions and offsets, with componentwise arithmetic and NaN coordinates
 * as the mark of an undefined point.
 */
#pragma once

#include "ossim/base/ossimConstants.h"

/// A 2D point of doubles; in image space x = sample (column), y = line (row).
class ossimDpt
{
public:
    ossimDpt(double ax = 0.0, double ay = 0.0) : x(ax), y(ay) {}

    // One NaN coordinate is enough to make the point undefined.
    bool hasNans() const { return std::isnan(x) || std::isnan(y); }
    void makeNan() { x = y = ossim::nan(); }
    double length() const { return std::sqrt(x * x + y * y); }

    ossimDpt operator+(const ossimDpt& p) const { return {x + p.x, y + p.y}; }
    ossimDpt operator-(const ossimDpt& p) const { return {x - p.x, y - p.y}; }
    ossimDpt operator*(double d) const { return {x * d, y * d}; }
    ossimDpt operator/(double d) const { return {x / d, y / d}; }
    ossimDpt& operator+=(const ossimDpt& p) { x += p.x; y += p.y; return *this; }
    ossimDpt& operator-=(const ossimDpt& p) { x -= p.x; y -= p.y; return *this; }
    // Exact comparison without a tolerance. A point with a NaN is unequal even to itself, so
    // detect it with hasNans.
    bool operator==(const ossimDpt& p) const { return x == p.x && y == p.y; }
    bool operator!=(const ossimDpt& p) const { return !(*this == p); }

    double x;
    double y;
};
