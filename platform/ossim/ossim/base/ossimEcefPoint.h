#pragma once

#include "ossim/base/ossimEcefVector.h"

class ossimGpt;

/// A point in Earth-centred Earth-fixed coordinates (metres, WGS84).
class ossimEcefPoint
{
public:
    ossimEcefPoint(double ax = 0.0, double ay = 0.0, double az = 0.0) : m_x(ax), m_y(ay), m_z(az) {}
    /// ECEF position of a ground point (its datum's ellipsoid).
    explicit ossimEcefPoint(const ossimGpt& gpt);

    double x() const { return m_x; }
    double y() const { return m_y; }
    double z() const { return m_z; }
    bool hasNans() const { return std::isnan(m_x) || std::isnan(m_y) || std::isnan(m_z); }

    ossimEcefVector operator-(const ossimEcefPoint& p) const { return {m_x - p.m_x, m_y - p.m_y, m_z - p.m_z}; }
    ossimEcefPoint operator+(const ossimEcefVector& v) const { return {m_x + v.x(), m_y + v.y(), m_z + v.z()}; }

private:
    double m_x, m_y, m_z;
};
