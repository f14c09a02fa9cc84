/*
 * Constructs ground points and sets their datum. A null datum is replaced by WGS84, so m_datum is
 * never null; the datum is not owned.
 */
#include "ossim/base/ossimGpt.h"

#include "ossim/base/ossimDatumFactory.h"
#include "ossim/base/ossimEcefPoint.h"

ossimGpt::ossimGpt(double alat, double alon, double ahgt, const ossimDatum* datum)
    : lat(alat), lon(alon), hgt(ahgt), m_datum(datum ? datum : ossimDatumFactory::instance()->wgs84())
{
}

ossimGpt::ossimGpt(const ossimEcefPoint& p, const ossimDatum* datum)
    : m_datum(datum ? datum : ossimDatumFactory::instance()->wgs84())
{
    // The coordinates have no value before this, so both branches must set all three.
    if (p.hasNans())
        makeNan();
    else
        m_datum->XYZToLatLonHeight(p.x(), p.y(), p.z(), lat, lon, hgt);
}

void ossimGpt::datum(const ossimDatum* d)
{
    m_datum = d ? d : ossimDatumFactory::instance()->wgs84();
}
