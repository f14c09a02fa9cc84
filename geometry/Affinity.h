#pragma once

#include "geometry/Transform2d.h"

/// 6-parameter affine transform: X = p0 x + p1 y + p2, Y = p3 x + p4 y + p5.
/// Invalid transforms map every point to (NOT_MEASURED, NOT_MEASURED).
class CAffinity : public CTransform2d
{
public:
    CAffinity();
    CAffinity(const CAffinity& other) = default;
    /// Fits from at least 3 pairs; IsValid() tells whether both directions were fitted.
    CAffinity(int n, const Point2* src, const Point2* dst, const double* w = nullptr, double* res = nullptr);
    CAffinity& operator=(const CAffinity& other) = default;
    using CTransform2d::operator=;

    Point2 Forward(const Point2& p) const override;
    Point2 Inverse(const Point2& p) const override;
    Point2 operator()(const Point2& p) const override { return Forward(p); }

    /// Sets the six forward (or inverse) parameters and marks the transform valid.
    void SetMatrix(const double m[6]);
    void SetMatrixInv(const double m[6]);

protected:
    void SetIdentity() override;
    int LeastPoints() const override { return 3; }
    int ParameterCount() const override { return 6; }
    void DesignRows(const Point2& from, const Point2& to, double* rowX, double* rowY) const override;
};
