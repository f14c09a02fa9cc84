#include "geometry/RpcSolverEx.h"

#include <ossim/projection/ossimRpcModel.h>

#include <cfloat>
#include <cmath>

ossimRpcSolverEx::ossimRpcSolverEx() : ossimRpcSolver(true, false)
{
}

void ossimRpcSolverEx::SolveCoefficients(const std::vector<ossimDpt>& imagePoints,
                                         const std::vector<ossimGpt>& groundPoints, const std::vector<int>& classes)
{
    if (imagePoints.empty() || imagePoints.size() != groundPoints.size() || imagePoints.size() != classes.size())
        return;
    // The base normalises, calls solveCoefficients (below) for the column and the row, and
    // computes the RMS error.
    m_pClasses = &classes;
    ossimRpcSolver::solveCoefficients(imagePoints, groundPoints);
    m_pClasses = nullptr;
    m_bHasSolution = IsFiniteSolution();
}

bool ossimRpcSolverEx::IsFiniteSolution() const
{
    // A ground point without a position (NaN) makes the whole fit NaN: that is no solution.
    const double scalars[] = {theImageOffset.x, theImageOffset.y, theImageScale.x, theImageScale.y,
                              theLatOffset,     theLonOffset,     theHeightOffset, theLatScale,
                              theLonScale,      theHeightScale};
    for (double v : scalars)
        if (!std::isfinite(v))
            return false;
    for (const std::vector<double>* pCoeffs : {&theXNumCoeffs, &theXDenCoeffs, &theYNumCoeffs, &theYDenCoeffs})
    {
        if (pCoeffs->size() != 20)
            return false;
        for (double v : *pCoeffs)
            if (!std::isfinite(v))
                return false;
    }
    return true;
}

ossimRpcModel* ossimRpcSolverEx::createRpcModel() const
{
    return m_bHasSolution ? ossimRpcSolver::createRpcModel() : nullptr;
}

void ossimRpcSolverEx::solveCoefficients(Eigen::VectorXd& coeff, const std::vector<double>& f,
                                         const std::vector<double>& x, const std::vector<double>& y,
                                         const std::vector<double>& z) const
{
    static const std::vector<int> kNoClasses;
    SolveWeighted(coeff, f, x, y, z, m_pClasses ? *m_pClasses : kNoClasses);
}

void ossimRpcSolverEx::SolveWeighted(Eigen::VectorXd& coeff, const std::vector<double>& f,
                                     const std::vector<double>& x, const std::vector<double>& y,
                                     const std::vector<double>& z, const std::vector<int>& classes) const
{
    const Eigen::VectorXd r = Eigen::Map<const Eigen::VectorXd>(f.data(), static_cast<Eigen::Index>(f.size()));
    Eigen::VectorXd w = Eigen::VectorXd::Ones(r.size());
    Eigen::MatrixXd a;
    setupSystemOfEquations(a, r, x, y, z);
    m_nLastPasses = 0;
    for (int pass = 0; pass < 10; ++pass)
    {
        ++m_nLastPasses;
        // c minimises |W (A c - r)|, the solution of (A' W² A) c = A' W² r, taken through the
        // pseudo-inverse of W A: the normal matrix would square the condition of the system
        // and lose the denominator terms to the inversion threshold.
        coeff = invert(w.asDiagonal() * a) * (w.asDiagonal() * r);
        Eigen::VectorXd den(20);
        den(0) = 1.0;
        den.tail(19) = coeff.tail(19);
        SetupClassWeights(w, den, r, x, y, z, classes);
        // Converged when c also solves the normal equations of the new weights. (With the
        // weights c was solved with, this residual is zero by construction: the loop would
        // always stop after the first, unweighted pass and the class weights would never act.)
        const Eigen::VectorXd w2 = w.array().square().matrix();
        const Eigen::VectorXd q = a.transpose() * (w2.asDiagonal() * (a * coeff - r));
        if (q.squaredNorm() <= FLT_EPSILON)
            break;
    }
}

void ossimRpcSolverEx::SetupClassWeights(Eigen::VectorXd& weights, const Eigen::VectorXd& denominator,
                                         const Eigen::VectorXd& f, const std::vector<double>& x,
                                         const std::vector<double>& y, const std::vector<double>& z,
                                         const std::vector<int>& classes) const
{
    const int n = static_cast<int>(f.size());
    weights.resize(n);
    double t[20];
    for (int i = 0; i < n; ++i)
    {
        const int cls = i < static_cast<int>(classes.size()) ? classes[static_cast<std::size_t>(i)] : 0;
        if (cls == 2)
        {
            weights(i) = m_adClassWeights[2];
            continue;
        }
        ossimRpcModel::computeTerms(x[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)],
                                    z[static_cast<std::size_t>(i)], t);
        double v = 0.0;
        for (int k = 0; k < 20; ++k)
            v += t[k] * denominator(k);
        const double classWeight = (cls == 0 || cls == 1 || cls == 3) ? m_adClassWeights[cls] : 1.0;
        weights(i) = v > FLT_EPSILON ? classWeight / v : v;
    }
}
