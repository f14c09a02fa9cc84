#pragma once

#include "ossim/base/ossimConstants.h"

class ossimDatum;
class ossimEcefPoint;

/// A geographic ground point: latitude and longitude in degrees, height in metres above the
/// ellipsoid of its datum (WGS84 unless told otherwise).
class ossimGpt
{
public:
    ossimGpt(double alat = 0.0, double alon = 0.0, double ahgt = 0.0, const ossimDatum* datum = nullptr);
    /// WGS84 position of an ECEF point.
    ossimGpt(const ossimEcefPoint& p, const ossimDatum* datum = nullptr);

    double latd() const { return lat; }
    double lond() const { return lon; }
    double latr() const { return lat * ossim::RAD_PER_DEG; }
    double lonr() const { return lon * ossim::RAD_PER_DEG; }
    double height() const { return hgt; }
    void latd(double v) { lat = v; }
    void lond(double v) { lon = v; }
    void height(double v) { hgt = v; }
    const ossimDatum* datum() const { return m_datum; }
    void datum(const ossimDatum* d);

    bool hasNans() const { return std::isnan(lat) || std::isnan(lon) || std::isnan(hgt); }
    bool isLatNan() const { return std::isnan(lat); }
    bool isLonNan() const { return std::isnan(lon); }
    bool isHgtNan() const { return std::isnan(hgt); }
    void makeNan() { lat = lon = hgt = ossim::nan(); }

    double lat;
    double lon;
    double hgt;

private:
    const ossimDatum* m_datum;
};
