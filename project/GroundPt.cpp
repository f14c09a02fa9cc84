/*
 * Copies position, residuals, the embedded point record and the use flag from one point to
 * another.
 */
#include "project/GroundPt.h"

CGroundPt& CGroundPt::operator=(const CGroundPt& other)
{
    m_dX = other.m_dX;
    m_dY = other.m_dY;
    m_dZ = other.m_dZ;
    m_dResX = other.m_dResX;
    m_dResY = other.m_dResY;
    m_dResZ = other.m_dResZ;
    m_point = other.m_point;
    m_bUsed = other.m_bUsed;
    return *this;
}
