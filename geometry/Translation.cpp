/*
 * Fits and applies a plain shift kept in slots 2 and 3 of the four similarity parameters. A single
 * point pair is solved here by subtraction, while other input is handed to CTransform2d, with the
 * design rows taken from CConformity. Forward and Inverse then each add the shift from their own
 * vector, so the two vectors must be evaluated from the same pairs to undo each other.
 */
#include "geometry/Translation.h"

#include "geometry/Conformity.h"

CTranslation::CTranslation()
{
    SetIdentity();
}

CTranslation::CTranslation(int n, const Point2* src, const Point2* dst, const double* w, double* res)
{
    SetIdentity();
    valid = EvalMatrix(n, src, dst, w, res);
}

void CTranslation::SetIdentity()
{
    const double identity[4] = {1, 0, 0, 0};
    SetIdentityParameters(identity, 4);
}

int CTranslation::EvalMat(int n, const Point2* src, const Point2* dst, const double* w, double* res)
{
    if (n == 1 && src && dst)
    {
        // The pair (10, 20) to (13, 18) gives 3 and -2 here, and -3 and 2 in EvalMatInv.
        const double shift[4] = {0, 0, dst[0].X() - src[0].X(), dst[0].Y() - src[0].Y()};
        solution = Wml::GVector<double>(4, shift);
        return 1;
    }
    return CTransform2d::EvalMat(n, src, dst, w, res);
}

int CTranslation::EvalMatInv(int n, const Point2* src, const Point2* dst, const double* w, double* res)
{
    if (n == 1 && src && dst)
    {
        const double shift[4] = {0, 0, src[0].X() - dst[0].X(), src[0].Y() - dst[0].Y()};
        solutionInv = Wml::GVector<double>(4, shift);
        return 1;
    }
    return CTransform2d::EvalMatInv(n, src, dst, w, res);
}

void CTranslation::DesignRows(const Point2& from, const Point2&, double* rowX, double* rowY) const
{
    CConformity::SimilarityRows(from, rowX, rowY);
}

CTransform2d::Point2 CTranslation::Forward(const Point2& p) const
{
    return valid ? Point2(p.X() + solution[2], p.Y() + solution[3]) : Point2(NOT_MEASURED, NOT_MEASURED);
}

CTransform2d::Point2 CTranslation::Inverse(const Point2& p) const
{
    return valid ? Point2(p.X() + solutionInv[2], p.Y() + solutionInv[3]) : Point2(NOT_MEASURED, NOT_MEASURED);
}
