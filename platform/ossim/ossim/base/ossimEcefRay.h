#pragma once

#include "ossim/base/ossimEcefPoint.h"

class ossimGpt;

/// A ray in ECEF space: an origin and a unit direction.
class ossimEcefRay
{
public:
    ossimEcefRay() = default;
    /// The direction is normalised.
    ossimEcefRay(const ossimEcefPoint& origin, const ossimEcefVector& direction)
        : m_origin(origin), m_direction(direction.unitVector()) {}
    /// From one point towards another.
    ossimEcefRay(const ossimEcefPoint& from, const ossimEcefPoint& to)
        : m_origin(from), m_direction((to - from).unitVector()) {}
    ossimEcefRay(const ossimGpt& from, const ossimGpt& to);

    const ossimEcefPoint& origin() const { return m_origin; }
    const ossimEcefVector& direction() const { return m_direction; }
    void setOrigin(const ossimEcefPoint& p) { m_origin = p; }
    void setDirection(const ossimEcefVector& d) { m_direction = d.unitVector(); }
    /// The point at the distance t (metres) along the ray.
    ossimEcefPoint extend(double t) const { return m_origin + m_direction * t; }
    bool hasNans() const { return m_origin.hasNans() || std::isnan(m_direction.x()); }

private:
    ossimEcefPoint m_origin;
    ossimEcefVector m_direction{0.0, 0.0, 0.0};
};
