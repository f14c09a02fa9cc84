/*
 * Fits a plane transform in both directions with one shared routine, Fit, which the inverse
 * direction calls with the point lists swapped. Derived classes supply the model through
 * LeastPoints, ParameterCount and DesignRows, and OnFitted tells them when new parameters are
 * stored.
 */
#include "geometry/Transform2d.h"

#include "geometry/LeastSquares.h"
#include "wml/WmlGMatrix.h"

#include <vector>

// No fit can run here: during base construction virtual calls do not reach the derived class,
// whose model functions are needed.
CTransform2d::CTransform2d(int, const Point2*, const Point2*, const double*, double*)
{
}

void CTransform2d::SetIdentityParameters(const double* values, int n)
{
    valid = 1;
    solution = Wml::GVector<double>(n, values);
    // The identity is its own inverse, so both directions share the values.
    solutionInv = solution;
}

int CTransform2d::EvalMatrix(int n, const Point2* src, const Point2* dst, const double* w, double* res)
{
    if (!EvalMat(n, src, dst, w, res))
        return 0;
    // If this second fit fails, the forward results remain stored despite the return value 0.
    return EvalMatInv(n, src, dst, w, res) ? 1 : 0;
}

int CTransform2d::EvalMat(int n, const Point2* src, const Point2* dst, const double* w, double* res)
{
    return Fit(n, src, dst, w, res, false);
}

int CTransform2d::EvalMatInv(int n, const Point2* src, const Point2* dst, const double* w, double*)
{
    return Fit(n, dst, src, w, nullptr, true);
}

int CTransform2d::Fit(int n, const Point2* from, const Point2* to, const double* w, double* res, bool bInverse)
{
    if (n < LeastPoints() || !from || !to)
        return 0;
    const int p = ParameterCount();
    Wml::GMatrix<double> A(2 * n, p);
    Wml::GVector<double> l(2 * n);
    Wml::GVector<double> weights(2 * n);
    for (int i = 0; i < n; ++i)
    {
        // Each pair fills two rows, so point 3 uses rows 6 and 7.
        DesignRows(from[i], to[i], A[2 * i], A[2 * i + 1]);
        l[2 * i] = to[i].X();
        l[2 * i + 1] = to[i].Y();
        weights[2 * i] = weights[2 * i + 1] = w ? w[i] : 1.0;
    }
    CLeastSquares ls(&A, &l, &weights);
    if (!ls.Compute())
        return 0;
    if (bInverse)
    {
        solutionInv = ls.GetSolution();
    }
    else
    {
        solution = ls.GetSolution();
        residuals = ls.GetResiduals();
        globalSigma = ls.GetGlobalSigma();
        parametersSigma = ls.GetParametersSigma();
        if (res)
            for (int k = 0; k < 2 * n; ++k)
                res[k] = residuals[k];
    }
    // The hook runs after the results are stored, so it can read them.
    OnFitted(bInverse);
    return 1;
}
