/*
 * Draws the selection highlight as a circle around the stored centre.
 */
#include "project/EntPointHightlightCircle.h"

void CEntPointHightlightCircle::Draw()
{
    CadDrawPoint(m_ptCenter.X(), m_ptCenter.Y(), m_ptCenter.Z(), CAD_PNT_CIRCLE, -4.0);
}
