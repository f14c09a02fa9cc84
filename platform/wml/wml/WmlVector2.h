#pragma once

#include <cmath>

namespace Wml
{

/// Fixed-size tuple shared by the point and vector types: element 0 is x, 1 is y, 2 is z.
template <int N, class Real>
class Tuple
{
public:
    Real& operator[](int i) { return m_afTuple[i]; }
    const Real& operator[](int i) const { return m_afTuple[i]; }
    Real& X() { return m_afTuple[0]; }
    Real X() const { return m_afTuple[0]; }
    Real& Y() { return m_afTuple[1]; }
    Real Y() const { return m_afTuple[1]; }

    bool operator==(const Tuple& o) const
    {
        for (int i = 0; i < N; ++i)
            if (m_afTuple[i] != o.m_afTuple[i])
                return false;
        return true;
    }
    bool operator!=(const Tuple& o) const { return !(*this == o); }

protected:
    Real m_afTuple[N] = {};
};

template <class Real> class Point2;

/// 2D vector (x, y).
template <class Real>
class Vector2 : public Tuple<2, Real>
{
public:
    Vector2() = default;
    Vector2(Real x, Real y) { (*this)[0] = x; (*this)[1] = y; }

    Vector2 operator+(const Vector2& v) const { return {this->X() + v.X(), this->Y() + v.Y()}; }
    Vector2 operator-(const Vector2& v) const { return {this->X() - v.X(), this->Y() - v.Y()}; }
    Vector2 operator*(Real s) const { return {this->X() * s, this->Y() * s}; }
    Vector2 operator/(Real s) const { return {this->X() / s, this->Y() / s}; }
    Vector2 operator-() const { return {-this->X(), -this->Y()}; }
    Vector2& operator+=(const Vector2& v) { return *this = *this + v; }
    Vector2& operator-=(const Vector2& v) { return *this = *this - v; }
    Real Dot(const Vector2& v) const { return this->X() * v.X() + this->Y() * v.Y(); }
    Real SquaredLength() const { return Dot(*this); }
    Real Length() const { return std::sqrt(SquaredLength()); }
    /// Scales to unit length and returns the former length; a zero vector stays zero.
    Real Normalize()
    {
        const Real len = Length();
        if (len > Real(0))
            *this = *this / len;
        return len;
    }
};

/// 2D point (x, y); the difference of two points is a vector.
template <class Real>
class Point2 : public Tuple<2, Real>
{
public:
    Point2() = default;
    Point2(Real x, Real y) { (*this)[0] = x; (*this)[1] = y; }

    Point2 operator+(const Vector2<Real>& v) const { return {this->X() + v.X(), this->Y() + v.Y()}; }
    Point2 operator-(const Vector2<Real>& v) const { return {this->X() - v.X(), this->Y() - v.Y()}; }
    Vector2<Real> operator-(const Point2& p) const { return {this->X() - p.X(), this->Y() - p.Y()}; }
    Point2 operator*(Real s) const { return {this->X() * s, this->Y() * s}; }
};

using Vector2d = Vector2<double>;
using Point2d = Point2<double>;

} // namespace Wml
