/*
 * Moves the bar at every step but pumps window events at a limited rate.
 */
#include "project/ProgressSink.h"

#include "nertools/Desktop.h"
#include "project/LogMessage.h"

void CProgressSink::Step(int nPos)
{
    SetPos(nPos);
    const std::int64_t nNow = GetSteadyMilliseconds();
    // The minimum means no pump yet; subtracting it would overflow.
    if (m_nLastPumpMs != std::numeric_limits<std::int64_t>::min() && nNow - m_nLastPumpMs < PumpIntervalMs)
        return;
    m_nLastPumpMs = nNow;
    NVT_PumpMessages();
}

CProgressSink& SinkOrNone(CProgressSink* pSink)
{
    static CNullProgressSink s_none;
    return pSink ? *pSink : s_none;
}
