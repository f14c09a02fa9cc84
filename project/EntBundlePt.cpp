/*
 * Draws tie points and ground points inside the CAD display callback. Each Draw picks a colour
 * index from the colour mode, going through the shared QualityColor when colouring by residual,
 * then sets it and draws one point symbol.
 */
#include "project/EntBundlePt.h"

#include "project/GroundPt.h"
#include "project/TRPoint.h"

void CEntBundlePt::SetThresholds(double dHigh, double dMiddle)
{
    m_dHighThreshold = dHigh;
    m_dMiddleThreshold = dMiddle;
}

void CEntBundlePt::SetColors(int nHigh, int nMiddle, int nLow)
{
    m_nColors[0] = nHigh;
    m_nColors[1] = nMiddle;
    m_nColors[2] = nLow;
}

int CEntBundlePt::QualityColor(double dResidual) const
{
    // With the default limits 2.0 and 4.0 and colours 3, 2, 1, a residual of 1.9 gives 3, 2.0
    // gives 2 and 4.0 gives 1.
    if (m_dHighThreshold > dResidual)
        return m_nColors[0];
    if (m_dMiddleThreshold > dResidual)
        return m_nColors[1];
    return m_nColors[2];
}

void CEntTP::Draw()
{
    if (!m_pPoint || m_pPoint->m_dStatus < 0.0)
        return;
    const int nStyle = m_bManual ? 32 : 3;
    const double dSize = m_bManual ? -1.0 : -0.5;
    int nColor = 3;
    if (m_nColorMode == 0)
        nColor = m_bManual ? 5 : 3;
    else if (m_nColorMode == 1)
        nColor = QualityColor(m_pPoint->m_dStatus);
    CadDrawSet(CAD_DRAW_COLOR, nColor);
    CadDrawPoint(m_dX, m_dY, m_dZ, nStyle, dSize);
}

void CEntGroundPt::Draw()
{
    int nColor = 3;
    if (m_nColorMode == 1 && m_pGroundPt)
        nColor = QualityColor(m_pGroundPt->m_point.m_dStatus);
    CadEntityPutColor(m_hEnt, nColor);
    CadEntityPutColor(m_hPictureEnt, nColor);
    CadDrawSet(CAD_DRAW_COLOR, nColor);
    if (m_pGroundPt)
        CadDrawPoint(m_pGroundPt->m_dX, m_pGroundPt->m_dY, m_pGroundPt->m_dZ, m_nStyle, -3.0);
    else
        CadDrawPoint(m_dX, m_dY, m_dZ, m_nStyle, -3.0);
}
