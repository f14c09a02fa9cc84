#pragma once

#include "geometry/Transform2d.h"

/// 4-parameter similarity: X = p0 x + p1 y + p2, Y = p0 y - p1 x + p3.
/// Invalid transforms map every point to (NOT_MEASURED, NOT_MEASURED).
class CConformity : public CTransform2d
{
public:
    CConformity();
    CConformity(const CConformity& other) = default;
    /// Fits from at least 2 pairs; IsValid() tells whether both directions were fitted.
    CConformity(int n, const Point2* src, const Point2* dst, const double* w = nullptr, double* res = nullptr);
    CConformity& operator=(const CConformity& other) = default;
    using CTransform2d::operator=;

    Point2 Forward(const Point2& p) const override;
    Point2 Inverse(const Point2& p) const override;
    Point2 operator()(const Point2& p) const override { return Forward(p); }

    /// The similarity's design rows of one point (x, y), shared with CTranslation.
    static void SimilarityRows(const Point2& from, double* rowX, double* rowY);
    /// The similarity model with parameters p applied to q.
    static Point2 ApplySimilarity(const Wml::GVector<double>& p, const Point2& q);

protected:
    void SetIdentity() override;
    int LeastPoints() const override { return 2; }
    int ParameterCount() const override { return 4; }
    void DesignRows(const Point2& from, const Point2&, double* rowX, double* rowY) const override
    {
        SimilarityRows(from, rowX, rowY);
    }
};
