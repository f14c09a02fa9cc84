#pragma once

#include "ossim/base/ossimDpt.h"
#include "ossim/base/ossimEcefRay.h"
#include "ossim/base/ossimGpt.h"
#include "ossim/base/ossimObject.h"

class ossimKeywordlist;

/// A mapping between image space (x = sample, y = line, pixels; (0, 0) is the centre of
/// the first pixel) and WGS84 ground points (heights above the ellipsoid).
class ossimProjection : public ossimObject
{
public:
    ossimProjection* dup() const override = 0;

    /// Ground to image; NaN when the ground point has NaN.
    virtual void worldToLineSample(const ossimGpt& worldPoint, ossimDpt& lineSampPt) const = 0;
    /// Image to ground at a given height above the ellipsoid.
    virtual void lineSampleHeightToWorld(const ossimDpt& lineSampPt, const double& heightAboveEllipsoid,
                                         ossimGpt& worldPt) const = 0;
    /// Image to the ground point on the elevation surface (ossimElevManager); the height is NaN
    /// where the line of sight meets no elevation data.
    virtual void lineSampleToWorld(const ossimDpt& lineSampPt, ossimGpt& worldPt) const = 0;
    /// The line of sight of an image point in ECEF space, pointing from the sky to the ground.
    virtual void imagingRay(const ossimDpt& imagePoint, ossimEcefRay& imageRay) const = 0;
    /// Ground sample distance in metres (x across the samples, y across the lines).
    virtual ossimDpt getMetersPerPixel() const = 0;

    virtual bool saveState(ossimKeywordlist& kwl, const char* prefix = nullptr) const = 0;
    virtual bool loadState(const ossimKeywordlist& kwl, const char* prefix = nullptr) = 0;
};
