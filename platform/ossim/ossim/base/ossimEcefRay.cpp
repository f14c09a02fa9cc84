/*
 * Builds a ray between two ground points by converting both to ECEF first.
 */
#include "ossim/base/ossimEcefRay.h"

#include "ossim/base/ossimGpt.h"

ossimEcefRay::ossimEcefRay(const ossimGpt& from, const ossimGpt& to)
    : ossimEcefRay(ossimEcefPoint(from), ossimEcefPoint(to))
{
}
