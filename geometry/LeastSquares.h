#pragma once

#include "wml/WmlGMatrix.h"

/// Weighted least-squares solution of an overdetermined linear system A x = l.
///
/// The design matrix, observations and weights are the caller's and must outlive every call
/// of Compute; the result vectors belong to the object. Pure computation.
class CLeastSquares
{
public:
    /// @param A  m x n design matrix (m observations, n unknowns).
    /// @param l  m observations.
    /// @param w  m weights (not standard deviations), or null for unit weights.
    CLeastSquares(const Wml::GMatrix<double>* A, const Wml::GVector<double>* l,
                  const Wml::GVector<double>* w = nullptr);
    CLeastSquares(const CLeastSquares&) = default;
    CLeastSquares& operator=(const CLeastSquares&) = default;
    virtual ~CLeastSquares() = default;

    /// Solves the normal equations (A' P A) x = A' P l. Returns 1 on success; 0 when they
    /// cannot be solved (singular normal matrix, sizes that do not agree, no unknown), and
    /// the results are then left as they were.
    ///
    /// The columns of the normal matrix are scaled to a unit diagonal before solving, so raw
    /// coordinates of very large images do not make it ill-conditioned; a column whose scaled
    /// pivot vanishes against the others (identical rows, collinear points) makes it singular.
    int Compute();

    Wml::GVector<double> GetSolution() const { return solution; }
    /// v = A x - l (computed minus observed), m entries.
    Wml::GVector<double> GetResiduals() const { return residuals; }
    /// Standard deviation of each unknown, n entries.
    Wml::GVector<double> GetParametersSigma() const { return parametersSigma; }
    /// Variance of unit weight v' P v / (m - n); 0 when m <= n.
    double GetGlobalSigma() const { return globalSigma; }

private:
    const Wml::GMatrix<double>* A = nullptr;
    const Wml::GVector<double>* l = nullptr;
    const Wml::GVector<double>* w = nullptr;
    Wml::GVector<double> residuals;
    double globalSigma = 0.0;
    Wml::GVector<double> parametersSigma;
    Wml::GVector<double> solution;
};
