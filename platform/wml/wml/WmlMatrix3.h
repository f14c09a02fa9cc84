#pragma once

#include "wml/WmlVector3.h"

#include <Eigen/Core>
#include <Eigen/LU>

namespace Wml
{

/// 3 x 3 matrix, element (row, column).
template <class Real>
class Matrix3
{
public:
    using Storage = Eigen::Matrix<Real, 3, 3, Eigen::RowMajor>;

    /// The zero matrix.
    Matrix3() { m_m.setZero(); }
    Matrix3(Real m00, Real m01, Real m02, Real m10, Real m11, Real m12, Real m20, Real m21, Real m22)
    {
        m_m << m00, m01, m02, m10, m11, m12, m20, m21, m22;
    }
    explicit Matrix3(const Storage& m) : m_m(m) {}

    static Matrix3 Zero() { return Matrix3(); }
    static Matrix3 Identity() { return Matrix3(Storage::Identity()); }

    Real& operator()(int r, int c) { return m_m(r, c); }
    Real operator()(int r, int c) const { return m_m(r, c); }
    Real* operator[](int r) { return m_m.data() + 3 * r; }
    const Real* operator[](int r) const { return m_m.data() + 3 * r; }

    Matrix3 operator+(const Matrix3& o) const { return Matrix3(Storage(m_m + o.m_m)); }
    Matrix3 operator-(const Matrix3& o) const { return Matrix3(Storage(m_m - o.m_m)); }
    Matrix3 operator*(const Matrix3& o) const { return Matrix3(Storage(m_m * o.m_m)); }
    Matrix3 operator*(Real s) const { return Matrix3(Storage(m_m * s)); }
    Matrix3& operator+=(const Matrix3& o) { m_m += o.m_m; return *this; }
    Matrix3& operator-=(const Matrix3& o) { m_m -= o.m_m; return *this; }
    bool operator==(const Matrix3& o) const { return m_m == o.m_m; }

    Vector3<Real> operator*(const Vector3<Real>& v) const
    {
        const Eigen::Matrix<Real, 3, 1> r = m_m * Eigen::Matrix<Real, 3, 1>(v.X(), v.Y(), v.Z());
        return {r(0), r(1), r(2)};
    }

    Matrix3 Transpose() const { return Matrix3(Storage(m_m.transpose())); }
    Real Determinant() const { return m_m.determinant(); }
    /// Largest absolute element: the scale against which a determinant is judged.
    Real MaxAbs() const { return m_m.cwiseAbs().maxCoeff(); }

    /// The inverse; the zero matrix when the determinant is exactly zero. Callers that must
    /// tell a nearly singular matrix apart check Determinant() against their own scale first.
    Matrix3 Inverse() const
    {
        if (Determinant() == Real(0))
            return Zero();
        return Matrix3(Storage(m_m.inverse()));
    }

    /// Outer product u vᵀ.
    static Matrix3 Outer(const Vector3<Real>& u, const Vector3<Real>& v)
    {
        Matrix3 m;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m(r, c) = u[r] * v[c];
        return m;
    }

    const Storage& Eigen() const { return m_m; }

private:
    Storage m_m;
};

using Matrix3d = Matrix3<double>;

} // namespace Wml
