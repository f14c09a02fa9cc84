#include "ossim/base/ossimDatum.h"

#include "ossim/base/ossimConstants.h"

void ossimDatum::latLonHeightToXYZ(double latDeg, double lonDeg, double h, double& x, double& y, double& z) const
{
    const double e2 = eccentricitySquared();
    const double lat = latDeg * ossim::RAD_PER_DEG;
    const double lon = lonDeg * ossim::RAD_PER_DEG;
    const double sinLat = std::sin(lat);
    const double cosLat = std::cos(lat);
    const double n = m_a / std::sqrt(1.0 - e2 * sinLat * sinLat);
    x = (n + h) * cosLat * std::cos(lon);
    y = (n + h) * cosLat * std::sin(lon);
    z = (n * (1.0 - e2) + h) * sinLat;
}

void ossimDatum::XYZToLatLonHeight(double x, double y, double z, double& latDeg, double& lonDeg, double& h) const
{
    const double e2 = eccentricitySquared();
    const double p = std::hypot(x, y);
    const double lon = std::atan2(y, x);
    double lat = std::atan2(z, p * (1.0 - e2));
    // Fixed-point iteration on the latitude; converges to 1e-15 rad in a few steps for any
    // point outside the Earth's core. The height formula is stable near the poles too.
    for (int i = 0; i < 20; ++i)
    {
        const double s = std::sin(lat);
        const double n = m_a / std::sqrt(1.0 - e2 * s * s);
        const double next = std::atan2(z + e2 * n * s, p);
        const bool done = std::abs(next - lat) < 1e-15;
        lat = next;
        if (done)
            break;
    }
    const double s = std::sin(lat);
    const double c = std::cos(lat);
    h = p * c + z * s - m_a * std::sqrt(1.0 - e2 * s * s);
    latDeg = lat * ossim::DEG_PER_RAD;
    lonDeg = lon * ossim::DEG_PER_RAD;
}
