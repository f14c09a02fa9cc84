#pragma once

#include <ossim/projection/ossimRpcSolver.h>

#include <vector>

class ossimRpcModel;

/// RPC fit in which every point carries a class that scales its weight in the iteratively
/// re-weighted solution:
///
/// | class | weight                           |
/// |-------|----------------------------------|
/// | 0     | 1.0 / denominator value          |
/// | 1     | 10.0 / denominator value         |
/// | 2     | 1000.0, fixed                    |
/// | 3     | 0.8 / denominator value          |
/// | other | 1.0 / denominator value          |
///
/// A denominator value at or below FLT_EPSILON is taken as the weight itself (all classes
/// but 2). Heights are used, ellipsoidal (not above mean sea level).
/// Calling order: construct, SolveCoefficients, createRpcModel.
class ossimRpcSolverEx : public ossimRpcSolver
{
public:
    ossimRpcSolverEx();

    /// The whole fit. Lists of different lengths (or empty lists) change nothing: the solver
    /// keeps its previous state. Points with a NaN height count with height 0.
    void SolveCoefficients(const std::vector<ossimDpt>& imagePoints, const std::vector<ossimGpt>& groundPoints,
                           const std::vector<int>& classes);

    /// A new model from the last successful fit, owned by the caller; null when no fit has
    /// succeeded yet, so that an unfitted solver never yields a model that maps every ground
    /// point to one image point. A fit whose parameters are not all finite is no success.
    ossimRpcModel* createRpcModel() const;
    bool HasSolution() const { return m_bHasSolution; }

    /// One image coordinate's 39 unknowns (20 numerator, denominator terms 2 to 20), at most
    /// 10 re-weighted passes; stops early when the weighted normal residual is at most FLT_EPSILON.
    virtual void SolveWeighted(Eigen::VectorXd& coeff, const std::vector<double>& f,
                               const std::vector<double>& x, const std::vector<double>& y,
                               const std::vector<double>& z, const std::vector<int>& classes) const;

    /// The class weights of the points (the diagonal of the weight matrix) for denominator
    /// coefficients (20) at normalised x, y, z.
    void SetupClassWeights(Eigen::VectorXd& weights, const Eigen::VectorXd& denominator,
                           const Eigen::VectorXd& f, const std::vector<double>& x,
                           const std::vector<double>& y, const std::vector<double>& z,
                           const std::vector<int>& classes) const;

    /// Passes run by the last SolveWeighted (1 to 10).
    int GetLastPassCount() const { return m_nLastPasses; }

protected:
    /// The base's per-coordinate step, here the class-weighted one with the classes of the
    /// running SolveCoefficients.
    void solveCoefficients(Eigen::VectorXd& coeff, const std::vector<double>& f, const std::vector<double>& x,
                           const std::vector<double>& y, const std::vector<double>& z) const override;

private:
    /// Every offset, scale and coefficient of the last fit is a finite number.
    bool IsFiniteSolution() const;

    double m_adClassWeights[4] = {1.0, 10.0, 1000.0, 0.8};
    const std::vector<int>* m_pClasses = nullptr; //!< set during SolveCoefficients only
    bool m_bHasSolution = false;
    mutable int m_nLastPasses = 0;
};
