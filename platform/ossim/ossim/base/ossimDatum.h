#pragma once

#include "ossim/base/ossimString.h"

class ossimEcefPoint;
class ossimGpt;

/// A geodetic datum with its ellipsoid. Only WGS84 is offered (ossimDatumFactory).
class ossimDatum
{
public:
    ossimDatum(const char* code, double a, double f) : m_code(code), m_a(a), m_f(f) {}

    const ossimString& code() const { return m_code; }
    double a() const { return m_a; }
    double flattening() const { return m_f; }
    double b() const { return m_a * (1.0 - m_f); }
    double eccentricitySquared() const { return m_f * (2.0 - m_f); }

    /// Geodetic (degrees, metres above the ellipsoid) to Earth-centred Earth-fixed (metres).
    void latLonHeightToXYZ(double latDeg, double lonDeg, double h, double& x, double& y, double& z) const;
    /// ECEF to geodetic, exact to well below a millimetre at any height used here.
    void XYZToLatLonHeight(double x, double y, double z, double& latDeg, double& lonDeg, double& h) const;

private:
    ossimString m_code;
    double m_a;
    double m_f;
};
