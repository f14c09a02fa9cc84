/*
 * Wraps a run-time-sized Eigen column vector with asserted indexing and arithmetic that returns
 * new vectors. GMatrix uses it for rows, columns and products, reaching the storage through
 * Eigen(). Operands of sums, differences and dot products must have equal sizes, which these
 * methods leave to the caller.
 */
#pragma once

#include <Eigen/Core>

#include <cassert>
#include <cmath>

namespace Wml
{

/// Vector of run-time size; entries start at zero.
template <class Real>
class GVector
{
public:
    using Storage = Eigen::Matrix<Real, Eigen::Dynamic, 1>;

    explicit GVector(int iSize = 0) : m_v(Storage::Zero(iSize < 0 ? 0 : iSize)) {}
    // The delegated constructor sizes and zeroes the storage first. With iSize zero or negative
    // the vector is empty and afTuple is never read.
    GVector(int iSize, const Real* afTuple) : GVector(iSize)
    {
        for (int i = 0; i < iSize; ++i)
            m_v(i) = afTuple[i];
    }
    explicit GVector(const Storage& v) : m_v(v) {}

    /// Resizes to iSize entries, all zero.
    void SetSize(int iSize) { m_v = Storage::Zero(iSize < 0 ? 0 : iSize); }
    int GetSize() const { return static_cast<int>(m_v.size()); }

    // The range check is an assert, so it vanishes when NDEBUG is defined.
    Real& operator[](int i) { assert(i >= 0 && i < GetSize()); return m_v(i); }
    const Real& operator[](int i) const { assert(i >= 0 && i < GetSize()); return m_v(i); }
    Real& operator()(int i) { return (*this)[i]; }
    const Real& operator()(int i) const { return (*this)[i]; }
    Real* Data() { return m_v.data(); }
    const Real* Data() const { return m_v.data(); }

    // The size test comes first because Eigen's == needs equal dimensions; vectors of different
    // length are simply unequal.
    bool operator==(const GVector& o) const { return GetSize() == o.GetSize() && m_v == o.m_v; }
    bool operator!=(const GVector& o) const { return !(*this == o); }

    GVector operator+(const GVector& o) const { return GVector(Storage(m_v + o.m_v)); }
    GVector operator-(const GVector& o) const { return GVector(Storage(m_v - o.m_v)); }
    GVector operator*(Real s) const { return GVector(Storage(m_v * s)); }
    GVector operator-() const { return GVector(Storage(-m_v)); }
    GVector& operator+=(const GVector& o) { m_v += o.m_v; return *this; }
    GVector& operator-=(const GVector& o) { m_v -= o.m_v; return *this; }

    Real Dot(const GVector& o) const { return m_v.dot(o.m_v); }
    Real SquaredLength() const { return m_v.squaredNorm(); }
    Real Length() const { return m_v.norm(); }

    const Storage& Eigen() const { return m_v; }
    Storage& Eigen() { return m_v; }

private:
    Storage m_v;
};

} // namespace Wml
