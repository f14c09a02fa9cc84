/*
 * Keeps each direction both as fitted parameters and as a 3 x 3 matrix; points are mapped with the
 * matrices, so OnFitted must refresh them after a fit.
 */
#include "geometry/Homography.h"

namespace
{

Wml::Matrix3<double> FromParameters(const Wml::GVector<double>& p)
{
    return {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], 1.0};
}

} // namespace

CHomography::CHomography()
{
    SetIdentity();
}

CHomography::CHomography(int n, const Point2* src, const Point2* dst, const double* w, double* res)
{
    SetIdentity();
    valid = EvalMatrix(n, src, dst, w, res);
}

void CHomography::SetIdentity()
{
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    SetIdentityParameters(identity, 9);
    // Without this line a reset would leave the matrices of an earlier fit in use.
    H = Hinv = Wml::Matrix3<double>::Identity();
}

// Multiplying X = u / t by t makes the equation linear in the eight unknowns and moves the target
// into the last two columns: x = 2, y = 3, X = 4 gives -8 and -12.
void CHomography::DesignRows(const Point2& from, const Point2& to, double* rowX, double* rowY) const
{
    const double x = from.X(), y = from.Y(), X = to.X(), Y = to.Y();
    const double rx[8] = {x, y, 1, 0, 0, 0, -x * X, -y * X};
    const double ry[8] = {0, 0, 0, x, y, 1, -x * Y, -y * Y};
    for (int k = 0; k < 8; ++k)
    {
        rowX[k] = rx[k];
        rowY[k] = ry[k];
    }
}

void CHomography::OnFitted(bool bInverse)
{
    if (bInverse)
        Hinv = FromParameters(solutionInv);
    else
        H = FromParameters(solution);
}

CTransform2d::Point2 CHomography::Apply(const Wml::Matrix3<double>& m, const Point2& p)
{
    const Wml::Vector3<double> q = m * Wml::Vector3<double>(p.X(), p.Y(), 1.0);
    return {q.X() / q.Z(), q.Y() / q.Z()};
}
