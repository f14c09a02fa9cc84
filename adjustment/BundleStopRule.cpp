/*
 * Decides after each iteration whether the adjustment goes on, comparing the new average with the
 * previous one kept from the last call, and judges at the end whether the final average is usable.
 */
#include "adjustment/BundleStopRule.h"

#include <cmath>

CBundleStopRule::EDecision CBundleStopRule::Update(int i, double dAverage, bool& bLog)
{
    bLog = false;
    if (!std::isfinite(dAverage))
    {
        m_dFinal = dAverage;
        return NonFinite;
    }
    // With a minimum of 10, convergence and rises first count at i = 9.
    if (i + 1 >= m_nMin)
    {
        if (std::fabs(dAverage - m_dPrevious) < m_dConvergence)
        {
            m_dFinal = m_dPrevious;
            return Converged;
        }
        if (dAverage > m_dPrevious)
            ++m_nRises;
        else
            m_nRises = 0;
    }
    if (dAverage < m_dBest)
    {
        m_dBest = dAverage;
        m_nBestIteration = i;
    }
    m_dPrevious = dAverage;
    m_dFinal = dAverage;
    if (m_nRises == MaxRises)
        return Diverged;
    bLog = true;
    return i + 1 >= m_nMax ? MaxReached : Continue;
}

bool CBundleStopRule::IsAcceptable() const
{
    // Written so that NaN fails: every comparison with NaN is false.
    return m_nBestIteration != -1 && m_dFinal <= MaxFinalAverage;
}
