/*
 * Fits and applies a rotation, uniform scale and shift, with one static formula for both
 * directions and design rows built to match it.
 */
#include "geometry/Conformity.h"

CConformity::CConformity()
{
    SetIdentity();
}

CConformity::CConformity(int n, const Point2* src, const Point2* dst, const double* w, double* res)
{
    SetIdentity();
    valid = EvalMatrix(n, src, dst, w, res);
}

void CConformity::SetIdentity()
{
    const double identity[4] = {1, 0, 0, 0};
    SetIdentityParameters(identity, 4);
}

// Both rows share p0 and p1, which keeps shapes undistorted; the signs must agree with
// ApplySimilarity.
void CConformity::SimilarityRows(const Point2& from, double* rowX, double* rowY)
{
    const double x = from.X(), y = from.Y();
    rowX[0] = x;  rowX[1] = y;  rowX[2] = 1; rowX[3] = 0;
    rowY[0] = y;  rowY[1] = -x; rowY[2] = 0; rowY[3] = 1;
}

// With p = (0, 1, 0, 0), point (2, 3) goes to (3, -2), a clockwise quarter turn.
CTransform2d::Point2 CConformity::ApplySimilarity(const Wml::GVector<double>& p, const Point2& q)
{
    return {p[0] * q.X() + p[1] * q.Y() + p[2], p[0] * q.Y() - p[1] * q.X() + p[3]};
}

CTransform2d::Point2 CConformity::Forward(const Point2& p) const
{
    return valid ? ApplySimilarity(solution, p) : Point2(NOT_MEASURED, NOT_MEASURED);
}

CTransform2d::Point2 CConformity::Inverse(const Point2& p) const
{
    return valid ? ApplySimilarity(solutionInv, p) : Point2(NOT_MEASURED, NOT_MEASURED);
}
