#pragma once

#include "geometry/Transform2d.h"
#include "wml/WmlMatrix3.h"

/// 8-parameter projective transform: (u, v, t) = H (x, y, 1), X = u / t, Y = v / t, with
/// H = (p0 p1 p2; p3 p4 p5; p6 p7 1).
///
/// Unlike the other transforms it maps with the matrices it holds whatever its validity:
/// after a failed fit that is the identity, or the matrix of the direction that was fitted.
class CHomography : public CTransform2d
{
public:
    CHomography();
    CHomography(const CHomography& other) = default;
    /// Fits from at least 4 pairs; IsValid() tells whether both directions were fitted.
    CHomography(int n, const Point2* src, const Point2* dst, const double* w = nullptr, double* res = nullptr);
    CHomography& operator=(const CHomography& other) = default;
    using CTransform2d::operator=;

    Point2 Forward(const Point2& p) const override { return Apply(H, p); }
    Point2 Inverse(const Point2& p) const override { return Apply(Hinv, p); }
    Point2 operator()(const Point2& p) const override { return Forward(p); }

    const Wml::Matrix3<double>& GetH() const { return H; }
    const Wml::Matrix3<double>& GetHinv() const { return Hinv; }

protected:
    void SetIdentity() override;
    int LeastPoints() const override { return 4; }
    int ParameterCount() const override { return 8; }
    void DesignRows(const Point2& from, const Point2& to, double* rowX, double* rowY) const override;
    void OnFitted(bool bInverse) override;

    Wml::Matrix3<double> H = Wml::Matrix3<double>::Identity();
    Wml::Matrix3<double> Hinv = Wml::Matrix3<double>::Identity();

private:
    static Point2 Apply(const Wml::Matrix3<double>& m, const Point2& p);
};
