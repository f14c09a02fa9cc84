#pragma once

#include "geometry/Transform2d.h"

/// Shift: X = x + p2, Y = y + p3 (p0 and p1 are kept but not applied).
///
/// From one pair the shift is the difference of the pair. From two or more pairs the
/// similarity of CConformity is fitted and its shift used, which is the shift of the best
/// similarity rather than the mean shift when the pairs also differ in rotation or scale.
/// Invalid transforms map every point to (NOT_MEASURED, NOT_MEASURED).
class CTranslation : public CTransform2d
{
public:
    CTranslation();
    CTranslation(const CTranslation& other) = default;
    CTranslation(int n, const Point2* src, const Point2* dst, const double* w = nullptr, double* res = nullptr);
    CTranslation& operator=(const CTranslation& other) = default;
    using CTransform2d::operator=;

    Point2 Forward(const Point2& p) const override;
    Point2 Inverse(const Point2& p) const override;
    Point2 operator()(const Point2& p) const override { return Forward(p); }

protected:
    void SetIdentity() override;
    /// One pair: its shift only (no weights, residuals or sigmas); else the similarity fit.
    int EvalMat(int n, const Point2* src, const Point2* dst, const double* w, double* res) override;
    int EvalMatInv(int n, const Point2* src, const Point2* dst, const double* w, double* res) override;
    int LeastPoints() const override { return 2; }
    int ParameterCount() const override { return 4; }
    void DesignRows(const Point2& from, const Point2& to, double* rowX, double* rowY) const override;
};
