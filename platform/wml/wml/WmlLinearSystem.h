#pragma once

#include "wml/WmlGMatrix.h"

#include <limits>

namespace Wml
{

/// Dense linear systems by Gaussian elimination with complete pivoting.
///
/// A system is reported singular when a pivot falls to or below
/// SingularTolerance() times the largest pivot, i.e. when the matrix is numerically
/// rank deficient at working precision. Callers whose columns differ in scale by
/// orders of magnitude scale them first; the test is relative to the largest pivot.
template <class Real>
class LinearSystem
{
public:
    /// Relative pivot tolerance: about 4000 units in the last place.
    static Real SingularTolerance() { return Real(4096) * std::numeric_limits<Real>::epsilon(); }

    /// Solves A x = b for square A. Returns false, leaving x unchanged, when A is not
    /// square, the sizes disagree or A is singular.
    static bool Solve(const GMatrix<Real>& A, const GVector<Real>& b, GVector<Real>& x);

    /// Inverts square A. Returns false, leaving inv unchanged, when A is not square or singular.
    static bool Inverse(const GMatrix<Real>& A, GMatrix<Real>& inv);
};

extern template class LinearSystem<float>;
extern template class LinearSystem<double>;

} // namespace Wml
