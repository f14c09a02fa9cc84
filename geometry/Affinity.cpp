/*
 * Maps points with two separate sets of six parameters, one for each direction, which a fit, a
 * setter or the identity fills.
 */
#include "geometry/Affinity.h"

namespace
{

Wml::Point2<double> Apply(const Wml::GVector<double>& p, const Wml::Point2<double>& q)
{
    return {p[0] * q.X() + p[1] * q.Y() + p[2], p[3] * q.X() + p[4] * q.Y() + p[5]};
}

} // namespace

CAffinity::CAffinity()
{
    SetIdentity();
}

CAffinity::CAffinity(int n, const Point2* src, const Point2* dst, const double* w, double* res)
{
    SetIdentity();
    valid = EvalMatrix(n, src, dst, w, res);
}

void CAffinity::SetIdentity()
{
    const double identity[6] = {1, 0, 0, 0, 1, 0};
    SetIdentityParameters(identity, 6);
}

// The inverse parameters stay as they were, so a caller that needs both directions also calls
// SetMatrixInv.
void CAffinity::SetMatrix(const double m[6])
{
    solution = Wml::GVector<double>(6, m);
    valid = 1;
}

void CAffinity::SetMatrixInv(const double m[6])
{
    solutionInv = Wml::GVector<double>(6, m);
    valid = 1;
}

CTransform2d::Point2 CAffinity::Forward(const Point2& p) const
{
    return valid ? Apply(solution, p) : Point2(NOT_MEASURED, NOT_MEASURED);
}

CTransform2d::Point2 CAffinity::Inverse(const Point2& p) const
{
    return valid ? Apply(solutionInv, p) : Point2(NOT_MEASURED, NOT_MEASURED);
}

// Multiplied by the parameters, the first row gives X and the second Y: point (2, 3) gives (2, 3,
// 1, 0, 0, 0) and (0, 0, 0, 2, 3, 1).
void CAffinity::DesignRows(const Point2& from, const Point2&, double* rowX, double* rowY) const
{
    const double x = from.X(), y = from.Y();
    const double rx[6] = {x, y, 1, 0, 0, 0};
    const double ry[6] = {0, 0, 0, x, y, 1};
    for (int k = 0; k < 6; ++k)
    {
        rowX[k] = rx[k];
        rowY[k] = ry[k];
    }
}
