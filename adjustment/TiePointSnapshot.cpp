/*
 * Copies the position, status and residuals of tie point records into slots of its own and writes
 * them back through the pointers kept beside them, so both methods match values by index.
 */
#include "adjustment/TiePointSnapshot.h"

#include "project/TRPoint.h"

#include <algorithm>

void CTiePointSnapshot::Take(const std::vector<CTRPoint*>& points)
{
    m_points.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        SPoint& s = m_points[i];
        s.pPoint = points[i];
        if (!s.pPoint)
            continue;
        s.pos = s.pPoint->m_pos;
        s.dStatus = s.pPoint->m_dStatus;
        s.residuals.resize(s.pPoint->m_vecColl.size());
        for (size_t k = 0; k < s.residuals.size(); ++k)
            s.residuals[k] = s.pPoint->m_vecColl[k].m_residual;
    }
}

void CTiePointSnapshot::Restore() const
{
    for (const SPoint& s : m_points)
    {
        if (!s.pPoint)
            continue;
        s.pPoint->m_pos = s.pos;
        s.pPoint->m_dStatus = s.dStatus;
        // The smaller of the two counts bounds the copy, so no index runs past either list.
        const size_t n = std::min(s.residuals.size(), s.pPoint->m_vecColl.size());
        for (size_t k = 0; k < n; ++k)
            s.pPoint->m_vecColl[k].m_residual = s.residuals[k];
    }
}
