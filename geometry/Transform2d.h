#pragma once

#include "geometry/GeometryDefs.h"
#include "wml/WmlGVector.h"
#include "wml/WmlVector2.h"

/// A plane transform from a source system into a target system, estimated by weighted least
/// squares from point pairs. Both directions are fitted on their own: the forward parameters
/// from source to target, the inverse parameters from target to source.
class CTransform2d
{
public:
    using Point2 = Wml::Point2<double>;

    CTransform2d() = default;
    /// Takes the estimating arguments of the derived classes and ignores them.
    CTransform2d(int n, const Point2* src, const Point2* dst, const double* w = nullptr, double* res = nullptr);
    CTransform2d(const CTransform2d&) = default;
    virtual ~CTransform2d() = default;

    virtual Point2 Forward(const Point2& p) const = 0;
    virtual Point2 Inverse(const Point2& p) const = 0;
    virtual Point2 operator()(const Point2& p) const = 0;
    /// Copies validity, the four vectors and the variance of unit weight.
    virtual CTransform2d& operator=(const CTransform2d& other) = default;

    int IsValid() const { return valid; }
    Wml::GVector<double> GetSolution() const { return solution; }
    Wml::GVector<double> GetSolutionInv() const { return solutionInv; }
    /// Forward residuals, x and y of each point in turn (computed minus observed).
    Wml::GVector<double> GetResiduals() const { return residuals; }
    Wml::GVector<double> GetParametersSigma() const { return parametersSigma; }
    double GetGlobalSigma() const { return globalSigma; }

protected:
    /// Sets valid to 1 and both parameter vectors to the identity of the class.
    virtual void SetIdentity() { valid = 1; }
    /// SetIdentity's shared part: valid 1, both parameter vectors set to the n values.
    void SetIdentityParameters(const double* values, int n);

    /// Forward fit, then, when it succeeded, the inverse fit; 1 when both succeeded.
    /// src and dst hold n points, w n weights or null (all 1.0), res receives the 2n forward
    /// residuals or is null.
    virtual int EvalMatrix(int n, const Point2* src, const Point2* dst, const double* w, double* res);
    /// Forward fit: stores the parameters, residuals, variance and standard deviations.
    virtual int EvalMat(int n, const Point2* src, const Point2* dst, const double* w, double* res);
    /// Inverse fit (design from dst, observations from src): stores only the inverse parameters.
    virtual int EvalMatInv(int n, const Point2* src, const Point2* dst, const double* w, double* res);

    /// The model of a derived class for the shared fit.
    virtual int LeastPoints() const = 0;
    virtual int ParameterCount() const = 0;
    /// Design rows of one pair (x, y) -> (X, Y): rowX for the observation X, rowY for Y.
    virtual void DesignRows(const Point2& from, const Point2& to, double* rowX, double* rowY) const = 0;
    /// Called after a successful fit with its parameters (forward or inverse).
    virtual void OnFitted(bool /*bInverse*/) {}

    int valid = 1;
    Wml::GVector<double> solution;
    Wml::GVector<double> solutionInv;
    Wml::GVector<double> residuals;
    Wml::GVector<double> parametersSigma;
    double globalSigma = 0.0;

private:
    /// The shared weighted fit; 1 on success with the results stored as the direction asks.
    int Fit(int n, const Point2* from, const Point2* to, const double* w, double* res, bool bInverse);
};
