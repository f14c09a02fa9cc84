#pragma once

#include "wml/WmlVector2.h"
#include "wml/WmlVector3.h"

#include <ossim/base/ossimEcefRay.h>
#include <ossim/base/ossimGpt.h>
#include <ossim/projection/ossimProjection.h>

#include <vector>

/// The ground point seen by several images at once: the point closest, in the least-squares
/// sense, to the imaging rays of one image point per image.
class CRPCIntersection
{
public:
    /// Rays nearly parallel make the intersection undefined: the 3 x 3 normal matrix is
    /// refused when its determinant is below this fraction of its scale cubed (about the
    /// square of the smallest angle between the rays, in radians).
    static constexpr double kSingularTolerance = 1e-10;

    /// @param models  the caller's array of n models; not copied, not owned, must outlive
    ///                this object. With n < 2 the object stays empty.
    CRPCIntersection(int n, ossimProjection** models);
    CRPCIntersection(const CRPCIntersection&) = delete;
    CRPCIntersection& operator=(const CRPCIntersection&) = delete;
    virtual ~CRPCIntersection() = default;

    /// @param imagePoints  n pointers, one per model, to (column, row); null where that image
    ///                     does not see the point.
    /// @param result  (longitude, latitude, ellipsoidal height in metres) on WGS84.
    /// @return 1 with the result set; 0, the result unchanged, with fewer than two usable
    ///         rays or rays too close to parallel.
    int Intersect(Wml::Point2<double>** imagePoints, Wml::Point3<double>& result);

    /// Least-squares point of count rays with their weights: the point with the least
    /// weighted sum of squared distances to the rays. 1 with result set; 0, result unchanged,
    /// when rays or weights are null, count < 2 or the rays are too close to parallel.
    static int RayLeastSquaresIntersection(const ossimEcefRay* rays, const double* weights, int count,
                                           ossimGpt& result);

    int GetModelCount() const { return m_nModels; }

private:
    int m_nModels = 0;
    ossimProjection** m_ppModels = nullptr;
    std::vector<ossimEcefRay> m_rays;
    std::vector<double> m_weights;
};
