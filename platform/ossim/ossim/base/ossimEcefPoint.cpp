/*
 * Converts a ground point to ECEF through its own datum; one NaN, even the height alone, makes all
 * three coordinates NaN.
 */
#include "ossim/base/ossimEcefPoint.h"

#include "ossim/base/ossimDatum.h"
#include "ossim/base/ossimGpt.h"

ossimEcefPoint::ossimEcefPoint(const ossimGpt& gpt)
{
    if (gpt.hasNans())
    {
        m_x = m_y = m_z = ossim::nan();
        return;
    }
    gpt.datum()->latLonHeightToXYZ(gpt.lat, gpt.lon, gpt.hgt, m_x, m_y, m_z);
}
