/*
 * Turns one image point per model into an imaging ray and finds the ground point nearest to all
 * rays. Intersect gathers the usable rays in buffers sized by the constructor, then
 * RayLeastSquaresIntersection solves a 3 x 3 system in earth-centred coordinates. The buffers are
 * overwritten by each call, so one object must not run Intersect concurrently.
 */
#include "geometry/RPCIntersection.h"

#include "wml/WmlMatrix3.h"

#include <ossim/base/ossimEcefPoint.h>

#include <cmath>

CRPCIntersection::CRPCIntersection(int n, ossimProjection** models)
{
    if (n < 2)
        return;
    m_nModels = n;
    m_ppModels = models;
    m_rays.resize(static_cast<std::size_t>(n));
    m_weights.resize(static_cast<std::size_t>(n));
}

int CRPCIntersection::Intersect(Wml::Point2<double>** imagePoints, Wml::Point3<double>& result)
{
    if (m_nModels < 2 || !imagePoints || !m_ppModels)
        return 0;
    int k = 0;
    for (int i = 0; i < m_nModels; ++i)
    {
        if (!imagePoints[i] || !m_ppModels[i])
            continue;
        const ossimDpt ip(imagePoints[i]->X(), imagePoints[i]->Y());
        // Rays are packed at k, not i, so skipped images leave no gaps among the first k entries.
        m_ppModels[i]->imagingRay(ip, m_rays[static_cast<std::size_t>(k)]);
        m_weights[static_cast<std::size_t>(k)] = 1.0;
        ++k;
    }
    ossimGpt point;
    if (!RayLeastSquaresIntersection(m_rays.data(), m_weights.data(), k, point))
        return 0;
    result = Wml::Point3<double>(point.lond(), point.latd(), point.height());
    return 1;
}

int CRPCIntersection::RayLeastSquaresIntersection(const ossimEcefRay* rays, const double* weights, int count,
                                                  ossimGpt& result)
{
    if (!rays || !weights || count < 2)
        return 0;
    Wml::Matrix3<double> M;
    Wml::Vector3<double> b(0.0, 0.0, 0.0);
    for (int i = 0; i < count; ++i)
    {
        const ossimEcefPoint& o = rays[i].origin();
        const ossimEcefVector& dv = rays[i].direction();
        const Wml::Vector3<double> d(dv.x(), dv.y(), dv.z());
        const Wml::Vector3<double> origin(o.x(), o.y(), o.z());
        // P projects onto the plane perpendicular to the ray.
        const Wml::Matrix3<double> P = Wml::Matrix3<double>::Identity() - Wml::Matrix3<double>::Outer(d, d);
        // Setting the gradient of the weighted squared distances to zero gives M p = b. This needs
        // d to have unit length, or P is no projection.
        M += P * weights[i];
        b += (P * origin) * weights[i];
    }
    const double scale = M.MaxAbs();
    const double det = M.Determinant();
    // Cubing the scale makes the test independent of the weights' size. Perpendicular unit-weight
    // rays along x and y give M = diag(1, 1, 2), determinant 2 against 8e-10; two rays along x
    // give determinant 0 and are refused.
    if (!(scale > 0.0) || !std::isfinite(det) || std::fabs(det) <= kSingularTolerance * scale * scale * scale)
        return 0;
    const Wml::Vector3<double> p = M.Inverse() * b;
    result = ossimGpt(ossimEcefPoint(p.X(), p.Y(), p.Z()));
    return 1;
}
