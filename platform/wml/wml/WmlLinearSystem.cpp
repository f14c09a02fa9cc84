/*
 * Solves and inverts square systems through one shared step, Factor, which rejects unusable
 * matrices before a result is computed. Outputs are assigned only after it succeeds.
 */
#include "wml/WmlLinearSystem.h"

#include <Eigen/LU>

namespace Wml
{

namespace
{

template <class Real>
bool Factor(const GMatrix<Real>& A, Eigen::FullPivLU<typename GMatrix<Real>::Storage>& lu)
{
    const int n = A.GetRows();
    if (n == 0 || A.GetColumns() != n)
        return false;
    // Pivots at or below this fraction of the largest count as zero in isInvertible; for double it
    // is about 9.1e-13.
    lu.setThreshold(LinearSystem<Real>::SingularTolerance());
    lu.compute(A.Eigen());
    if (!lu.isInvertible())
        return false;
    // A zero largest pivot (the zero matrix) or NaN entries make the test above meaningless.
    return std::isfinite(lu.maxPivot()) && lu.maxPivot() > Real(0);
}

} // namespace

template <class Real>
bool LinearSystem<Real>::Solve(const GMatrix<Real>& A, const GVector<Real>& b, GVector<Real>& x)
{
    if (b.GetSize() != A.GetRows())
        return false;
    Eigen::FullPivLU<typename GMatrix<Real>::Storage> lu;
    if (!Factor(A, lu))
        return false;
    // The solution is evaluated into a temporary first, so x may be the same object as b.
    x = GVector<Real>(typename GVector<Real>::Storage(lu.solve(b.Eigen())));
    return true;
}

template <class Real>
bool LinearSystem<Real>::Inverse(const GMatrix<Real>& A, GMatrix<Real>& inv)
{
    Eigen::FullPivLU<typename GMatrix<Real>::Storage> lu;
    if (!Factor(A, lu))
        return false;
    inv = GMatrix<Real>(typename GMatrix<Real>::Storage(lu.inverse()));
    return true;
}

template class LinearSystem<float>;
template class LinearSystem<double>;

} // namespace Wml
