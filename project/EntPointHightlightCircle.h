#pragma once

// The circle the overview draws around the point selected in the tie-point manager.

#include "cad/cad.h"
#include "wml/WmlVector3.h"

/// Drawn as a custom entity of type 4 (ENT_TYPE_HIGHLIGHT); the tie-point manager sets the
/// centre, creates the entity once and hides it when it closes.
class CEntPointHightlightCircle
{
public:
    CEntPointHightlightCircle() = default;
    CEntPointHightlightCircle(const CEntPointHightlightCircle&) = default;
    virtual ~CEntPointHightlightCircle() = default;
    /// A circle of 4 % of the view height at the centre, in the current drawing colour; only
    /// inside the display callback.
    virtual void Draw();
    virtual CEntPointHightlightCircle& operator=(const CEntPointHightlightCircle&) = default;

    Wml::Point3<double> m_ptCenter{0.0, 0.0, 0.0};  ///< map coordinates
    VHANDLE m_hHighlightEnt = 0;                     ///< its custom entity; 0 = none
};
