#pragma once

// Ground control points and check points.

#include "project/TRPoint.h"

/// One ground control point or check point.
class CGroundPt
{
public:
    CGroundPt() = default;
    CGroundPt(const CGroundPt& other) = default;
    virtual ~CGroundPt() = default;
    virtual CGroundPt& operator=(const CGroundPt& other) = default;

    double m_dX = 0.0; ///< position in the project's map coordinates
    double m_dY = 0.0;
    double m_dZ = 0.0; ///< height
    /// Residuals of the last adjustment in metres (X, Y: mean image residual times the GSD; Z 0).
    double m_dResX = 0.0;
    double m_dResY = 0.0;
    double m_dResZ = 0.0;
    CTRPoint m_point;  ///< id, name, WGS84 position, observations, variances, residual length
    int m_bUsed = 0;   ///< nonzero when the point takes part in the adjustment
};
