/*
 * Hands out pointers to one shared WGS84 datum, built on first use and kept for the process;
 * callers must not delete it.
 */
#include "ossim/base/ossimDatumFactory.h"

#include "ossim/base/ossimConstants.h"

namespace
{
const ossimDatum& wgs84Datum()
{
    static const ossimDatum datum("WGS84", OSSIM_WGS84_A, OSSIM_WGS84_F);
    return datum;
}
}

ossimDatumFactory* ossimDatumFactory::instance()
{
    static ossimDatumFactory factory;
    return &factory;
}

const ossimDatum* ossimDatumFactory::wgs84() const
{
    return &wgs84Datum();
}

const ossimDatum* ossimDatumFactory::create(const ossimString& code) const
{
    // The code is upcased before comparing, and "WGE" selects the same datum.
    return code.upcase() == "WGS84" || code.upcase() == "WGE" ? &wgs84Datum() : nullptr;
}
