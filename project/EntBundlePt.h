#pragma once

// The program-side objects of the overview's point entities: one CAD custom entity per tie point
// (type 1), GCP (type 2) and check point (type 3), drawn by the object itself when the CAD
// engine's display callback asks for it. They hold no widget and draw through the CAD layer only.

#include "cad/cad.h"

#include <opencv2/core.hpp>

class CGroundPt;
class CTRPoint;

/// CAD custom-entity types of the point entities and of the highlight circle.
enum : int
{
    ENT_TYPE_TP = 1,
    ENT_TYPE_GCP = 2,
    ENT_TYPE_CP = 3,
    ENT_TYPE_HIGHLIGHT = 4,
};

/// Common part of the point entities: id, map position, CAD handle and the residual thresholds
/// and colours that choose the colour in colour mode 1.
class CEntBundlePt
{
public:
    CEntBundlePt() = default;
    CEntBundlePt(const CEntBundlePt&) = default;
    CEntBundlePt& operator=(const CEntBundlePt&) = default;
    virtual ~CEntBundlePt() = default;

    /// 0 = fixed colours, 1 = colour by residual.
    virtual void SetColorMode(int nMode) { m_nColorMode = nMode; }
    virtual int GetColorMode() const { return m_nColorMode; }
    /// Residual limits (pixels for tie points, drawing units for ground points).
    virtual void SetThresholds(double dHigh, double dMiddle);
    /// CAD colour indexes for high, middle and low quality.
    virtual void SetColors(int nHigh, int nMiddle, int nLow);
    /// Draws the entity with CadDrawSet / CadDrawPoint; only inside the display callback.
    virtual void Draw() = 0;
    /// Copies the base fields of another object, the CAD handle included.
    virtual void CopyBase(const CEntBundlePt& other) { CEntBundlePt::operator=(other); }

    /// Colour index by a residual in colour mode 1, with the strict comparisons of the display:
    /// high when the high threshold is above the residual, else middle when the middle threshold
    /// is, else low. A residual equal to a threshold takes the worse colour.
    int QualityColor(double dResidual) const;

    int m_nId = 0;                  ///< point id (CTRPoint id)
    double m_dX = 0.0;              ///< position in the project's map coordinates
    double m_dY = 0.0;
    double m_dZ = 0.0;
    VHANDLE m_hEnt = 0;             ///< the custom entity; 0 = none
    int m_nColorMode = 0;
    double m_dHighThreshold = 2.0;
    double m_dMiddleThreshold = 4.0;
    int m_nColors[3] = {3, 2, 1};   ///< high, middle, low quality
};

/// A tie point's entity (custom type 1).
class CEntTP : public CEntBundlePt
{
public:
    /// Nothing for a missing or rejected point (status below 0); manual points a circle,
    /// automatic ones a cross.
    void Draw() override;

    int m_bManual = 0;             ///< the point is a manual tie point
    CTRPoint* m_pPoint = nullptr;  ///< the tie point; not owned (m_tiePoints owns it)
};

/// Common part of the GCP and check-point entities: the ground point and its picture.
class CEntGroundPt : public CEntBundlePt
{
public:
    /// Square with a plus (GCP) or with a tick (check point), coloured by the residual length in
    /// colour mode 1, else colour index 3; puts that colour on the entity and on the picture
    /// placement so that the picture's label takes it.
    void Draw() override;

    CGroundPt* m_pGroundPt = nullptr;  ///< the ground point; not owned (m_mapGcp / m_mapCheckPoints own it)
    VHANDLE m_hPictureEnt = 0;         ///< image placement of the picture and the name; 0 = none
    cv::Mat m_pPicture;                ///< the point's picture (8-bit BGR), owned; empty = none

protected:
    explicit CEntGroundPt(int nStyle) : m_nStyle(nStyle) {}

private:
    int m_nStyle;
};

/// A ground control point's entity (custom type 2).
class CEntGCP : public CEntGroundPt
{
public:
    CEntGCP() : CEntGroundPt(66) {}
};

/// A check point's entity (custom type 3).
class CEntCP : public CEntGroundPt
{
public:
    CEntCP() : CEntGroundPt(68) {}
};
