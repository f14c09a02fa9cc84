/*
 * Small 3D vector for directions and offsets between ECEF points; its operations return new values
 * and leave the operands unchanged.
 */
#pragma once

#include <cmath>

/// A vector in Earth-centred Earth-fixed space (metres).
class ossimEcefVector
{
public:
    ossimEcefVector(double ax = 0.0, double ay = 0.0, double az = 0.0) : m_x(ax), m_y(ay), m_z(az) {}

    double x() const { return m_x; }
    double y() const { return m_y; }
    double z() const { return m_z; }
    double length() const { return std::sqrt(m_x * m_x + m_y * m_y + m_z * m_z); }
    double magnitude() const { return length(); }
    double dot(const ossimEcefVector& v) const { return m_x * v.m_x + m_y * v.m_y + m_z * v.m_z; }
    // Right-handed: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1). Swapping the operands flips the
    // sign.
    ossimEcefVector cross(const ossimEcefVector& v) const
    {
        return {m_y * v.m_z - m_z * v.m_y, m_z * v.m_x - m_x * v.m_z, m_x * v.m_y - m_y * v.m_x};
    }
    /// Same direction, length 1; the zero vector stays zero.
    ossimEcefVector unitVector() const
    {
        const double l = length();
        // The test prevents a division of 0 by 0; a NaN length fails it too and returns the vector
        // as it is. Example: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
        return l > 0.0 ? ossimEcefVector(m_x / l, m_y / l, m_z / l) : *this;
    }
    ossimEcefVector operator*(double d) const { return {m_x * d, m_y * d, m_z * d}; }
    ossimEcefVector operator+(const ossimEcefVector& v) const { return {m_x + v.m_x, m_y + v.m_y, m_z + v.m_z}; }
    ossimEcefVector operator-(const ossimEcefVector& v) const { return {m_x - v.m_x, m_y - v.m_y, m_z - v.m_z}; }

private:
    double m_x, m_y, m_z;
};
