#pragma once

// What the adjustment writes into the project's tie points, kept aside so that it can be put back.

#include "wml/WmlVector3.h"

#include <vector>

class CTRPoint;

/// The ground position, status and observation residuals of a set of tie points at one moment.
/// The records must outlive the snapshot and keep their observations (the adjustment never
/// removes any).
class CTiePointSnapshot
{
public:
    /// Replaces the snapshot by the present values of the points.
    void Take(const std::vector<CTRPoint*>& points);
    /// Writes the values of the last Take back into the same records.
    void Restore() const;
    bool IsEmpty() const { return m_points.empty(); }

private:
    struct SPoint
    {
        CTRPoint* pPoint = nullptr;
        Wml::Point3<double> pos;
        double dStatus = 0.0;
        std::vector<Wml::Point3<double>> residuals;
    };
    std::vector<SPoint> m_points;
};
