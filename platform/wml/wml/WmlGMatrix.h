/*
 * Wraps a run-time-sized Eigen matrix behind bounds-asserted element access, row and column copies
 * and value-returning arithmetic. Row-major storage is what lets operator[] hand out a row as a
 * plain pointer. Vectors cross over as GVector columns, so row access transposes on the way in and
 * out. Operand sizes are the caller's duty: apart from the equality test, the arithmetic and the
 * row and column setters do not compare them first.
 */
#pragma once

#include "wml/WmlGVector.h"

#include <Eigen/Core>

#include <cassert>

namespace Wml
{

/// Matrix of run-time size, element (row, column), stored row by row; entries start at zero.
template <class Real>
class GMatrix
{
public:
    using Storage = Eigen::Matrix<Real, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    GMatrix(int iRows = 0, int iCols = 0) { SetSize(iRows, iCols); }
    explicit GMatrix(const Storage& m) : m_m(m) {}

    /// Resizes to iRows x iCols, all zero.
    void SetSize(int iRows, int iCols)
    {
        // Negative sizes count as zero, so (3, -1) gives a 3 x 0 matrix. Former entries are
        // dropped, and row pointers obtained earlier must not be used after a resize.
        m_m = Storage::Zero(iRows < 0 ? 0 : iRows, iCols < 0 ? 0 : iCols);
    }
    int GetRows() const { return static_cast<int>(m_m.rows()); }
    int GetColumns() const { return static_cast<int>(m_m.cols()); }
    int GetQuantity() const { return static_cast<int>(m_m.size()); }

    /// Row iRow as an array of GetColumns() entries.
    Real* operator[](int iRow) { assert(iRow >= 0 && iRow < GetRows()); return m_m.data() + iRow * m_m.cols(); }
    const Real* operator[](int iRow) const { assert(iRow >= 0 && iRow < GetRows()); return m_m.data() + iRow * m_m.cols(); }
    Real& operator()(int r, int c) { assert(r >= 0 && r < GetRows() && c >= 0 && c < GetColumns()); return m_m(r, c); }
    const Real& operator()(int r, int c) const { assert(r >= 0 && r < GetRows() && c >= 0 && c < GetColumns()); return m_m(r, c); }

    // A row of an existing matrix cannot be resized by assignment, so v must have exactly
    // GetColumns() entries.
    void SetRow(int iRow, const GVector<Real>& v) { m_m.row(iRow) = v.Eigen().transpose(); }
    GVector<Real> GetRow(int iRow) const { return GVector<Real>(typename GVector<Real>::Storage(m_m.row(iRow).transpose())); }
    void SetColumn(int iCol, const GVector<Real>& v) { m_m.col(iCol) = v.Eigen(); }
    GVector<Real> GetColumn(int iCol) const { return GVector<Real>(typename GVector<Real>::Storage(m_m.col(iCol))); }
    void SwapRows(int r0, int r1) { m_m.row(r0).swap(m_m.row(r1)); }

    bool operator==(const GMatrix& o) const
    {
        // Sizes are compared first because Eigen's == requires operands of equal dimensions.
        return GetRows() == o.GetRows() && GetColumns() == o.GetColumns() && m_m == o.m_m;
    }
    bool operator!=(const GMatrix& o) const { return !(*this == o); }

    GMatrix operator+(const GMatrix& o) const { return GMatrix(Storage(m_m + o.m_m)); }
    GMatrix operator-(const GMatrix& o) const { return GMatrix(Storage(m_m - o.m_m)); }
    // Needs GetColumns() == o.GetRows(): a 2 x 3 matrix times a 3 x 4 one gives 2 x 4.
    GMatrix operator*(const GMatrix& o) const { return GMatrix(Storage(m_m * o.m_m)); }
    GMatrix operator*(Real s) const { return GMatrix(Storage(m_m * s)); }
    GVector<Real> operator*(const GVector<Real>& v) const
    {
        return GVector<Real>(typename GVector<Real>::Storage(m_m * v.Eigen()));
    }

    GMatrix Transpose() const { return GMatrix(Storage(m_m.transpose())); }
    /// Mᵀ B.
    GMatrix TransposeTimes(const GMatrix& b) const { return GMatrix(Storage(m_m.transpose() * b.m_m)); }
    /// M Bᵀ.
    GMatrix TimesTranspose(const GMatrix& b) const { return GMatrix(Storage(m_m * b.m_m.transpose())); }

    const Storage& Eigen() const { return m_m; }
    // Writable access can also resize the matrix, which invalidates row pointers just as SetSize
    // does.
    Storage& Eigen() { return m_m; }

private:
    Storage m_m;
};

/// vᵀ M as a vector.
template <class Real>
GVector<Real> operator*(const GVector<Real>& v, const GMatrix<Real>& m)
{
    // Computed as Mᵀ v so that the result is already a column. v needs one entry per row of m, and
    // the result has one per column.
    return GVector<Real>(typename GVector<Real>::Storage(m.Eigen().transpose() * v.Eigen()));
}

} // namespace Wml
