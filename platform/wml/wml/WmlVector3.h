/*
 * Extends the shared tuple to three elements and builds separate vector and point types on it.
 * Keeping them apart lets the compiler enforce the geometry: point plus vector is a point, point
 * minus point is a vector, and adding two points does not compile. Default construction gives all
 * zeros through the base tuple's initializer.
 */
#pragma once

#include "wml/WmlVector2.h"

namespace Wml
{

// Adds Z() here rather than in Tuple, whose two-element form has no index 2.
template <class Real>
class Tuple3 : public Tuple<3, Real>
{
public:
    Real& Z() { return (*this)[2]; }
    Real Z() const { return (*this)[2]; }
};

/// 3D vector (x, y, z).
template <class Real>
class Vector3 : public Tuple3<Real>
{
public:
    Vector3() = default;
    Vector3(Real x, Real y, Real z) { (*this)[0] = x; (*this)[1] = y; (*this)[2] = z; }

    Vector3 operator+(const Vector3& v) const { return {this->X() + v.X(), this->Y() + v.Y(), this->Z() + v.Z()}; }
    Vector3 operator-(const Vector3& v) const { return {this->X() - v.X(), this->Y() - v.Y(), this->Z() - v.Z()}; }
    Vector3 operator*(Real s) const { return {this->X() * s, this->Y() * s, this->Z() * s}; }
    // Divides without testing s; Normalize makes that test before it calls this.
    Vector3 operator/(Real s) const { return {this->X() / s, this->Y() / s, this->Z() / s}; }
    Vector3 operator-() const { return {-this->X(), -this->Y(), -this->Z()}; }
    Vector3& operator+=(const Vector3& v) { return *this = *this + v; }
    Vector3& operator-=(const Vector3& v) { return *this = *this - v; }
    Real Dot(const Vector3& v) const { return this->X() * v.X() + this->Y() * v.Y() + this->Z() * v.Z(); }
    // Cross product, perpendicular to both operands: (1, 0, 0) x (0, 1, 0) = (0, 0, 1). Swapping
    // the operands flips the sign, and parallel vectors give zero.
    Vector3 Cross(const Vector3& v) const
    {
        return {this->Y() * v.Z() - this->Z() * v.Y(), this->Z() * v.X() - this->X() * v.Z(),
                this->X() * v.Y() - this->Y() * v.X()};
    }
    Real SquaredLength() const { return Dot(*this); }
    Real Length() const { return std::sqrt(SquaredLength()); }
    /// Scales to unit length and returns the former length; a zero vector stays zero.
    Real Normalize()
    {
        // Taken before the division because the old length is the return value: (3, 0, 4) becomes
        // (0.6, 0, 0.8) and 5 is returned.
        const Real len = Length();
        if (len > Real(0))
            *this = *this / len;
        return len;
    }
};

/// 3D point (x, y, z); the difference of two points is a vector.
template <class Real>
class Point3 : public Tuple3<Real>
{
public:
    Point3() = default;
    Point3(Real x, Real y, Real z) { (*this)[0] = x; (*this)[1] = y; (*this)[2] = z; }

    Point3 operator+(const Vector3<Real>& v) const { return {this->X() + v.X(), this->Y() + v.Y(), this->Z() + v.Z()}; }
    Point3 operator-(const Vector3<Real>& v) const { return {this->X() - v.X(), this->Y() - v.Y(), this->Z() - v.Z()}; }
    Vector3<Real> operator-(const Point3& p) const { return {this->X() - p.X(), this->Y() - p.Y(), this->Z() - p.Z()}; }
};

using Vector3d = Vector3<double>;
using Point3d = Point3<double>;

} // namespace Wml
