/*
 * Forms the weighted normal equations, solves them in scaled form, then scales the unknowns back
 * and derives residuals and accuracies. The result members are assigned only after the last step
 * that can return 0, so a failed run keeps the earlier results.
 */
#include "geometry/LeastSquares.h"

#include "wml/WmlLinearSystem.h"

#include <cmath>

CLeastSquares::CLeastSquares(const Wml::GMatrix<double>* A_, const Wml::GVector<double>* l_,
                             const Wml::GVector<double>* w_)
    : A(A_), l(l_), w(w_)
{
}

int CLeastSquares::Compute()
{
    if (!A || !l)
        return 0;
    const int m = A->GetRows();
    const int n = A->GetColumns();
    if (n == 0 || l->GetSize() != m || (w && w->GetSize() != m))
        return 0;

    const auto& a = A->Eigen();
    const Eigen::VectorXd p = w ? Eigen::VectorXd(w->Eigen()) : Eigen::VectorXd::Ones(m);
    const Eigen::MatrixXd atp = a.transpose() * p.asDiagonal();
    const Eigen::MatrixXd N = atp * a;
    const Eigen::VectorXd b = atp * l->Eigen();

    // Scale to a unit diagonal: Ns = D N D with D = diag(1 / sqrt(N_ii)).
    Eigen::VectorXd d(n);
    // With N_ii = 4, d is 0.5 and the scaled diagonal 0.5 * 4 * 0.5 = 1.
    for (int i = 0; i < n; ++i)
    {
        // Written as a negated comparison so that NaN fails too.
        if (!(N(i, i) > 0.0) || !std::isfinite(N(i, i)))
            return 0; // an unknown that no weighted observation reaches
        d(i) = 1.0 / std::sqrt(N(i, i));
    }
    Wml::GMatrix<double> Ns(n, n);
    Ns.Eigen() = d.asDiagonal() * N * d.asDiagonal();
    Wml::GVector<double> bs(n);
    bs.Eigen() = d.cwiseProduct(b);

    Wml::GVector<double> y;
    Wml::GMatrix<double> Qs;
    if (!Wml::LinearSystem<double>::Solve(Ns, bs, y) || !Wml::LinearSystem<double>::Inverse(Ns, Qs))
        return 0;

    Wml::GVector<double> x(n);
    // Solving gave y for Ns y = D b, so the unknowns are x = D y.
    x.Eigen() = d.cwiseProduct(y.Eigen());
    const Eigen::VectorXd v = a * x.Eigen() - l->Eigen();
    // Without redundancy (m <= n) the variance is set to 0, which also makes every parameter sigma
    // 0.
    const double sigma0 = m > n ? v.dot(p.cwiseProduct(v)) / (m - n) : 0.0;

    solution = x;
    residuals.Eigen() = v;
    globalSigma = sigma0;
    parametersSigma.SetSize(n);
    for (int i = 0; i < n; ++i)
    {
        // Q = D Qs D; a slightly negative rounding of a zero variance stays zero.
        const double q = Qs(i, i) * d(i) * d(i);
        parametersSigma[i] = std::sqrt(std::max(0.0, globalSigma * q));
    }
    return 1;
}
