/*
 * Turns a text into a log row with time stamp, elapsed time and memory use, and hands it to the
 * registered listeners in the order they were added. LogMessage measures the elapsed time from
 * g_startTicks, which is set at program start and again by ResetLogClock. The listeners are held
 * as plain pointers and never deleted here, so each must be removed before it is destroyed.
 */
#include "project/LogMessage.h"

#include "nertools/nertools.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
std::vector<CLogListener*>& Listeners()
{
    // Built on first use, so it exists even for a listener added during static initialisation.
    static std::vector<CLogListener*> listeners;
    return listeners;
}
} // namespace

void AddLogListener(CLogListener* pListener)
{
    std::vector<CLogListener*>& listeners = Listeners();
    if (pListener && std::find(listeners.begin(), listeners.end(), pListener) == listeners.end())
        listeners.push_back(pListener);
}

void RemoveLogListener(CLogListener* pListener)
{
    std::vector<CLogListener*>& listeners = Listeners();
    listeners.erase(std::remove(listeners.begin(), listeners.end(), pListener), listeners.end());
}

std::int64_t GetSteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t g_startTicks = GetSteadyMilliseconds();

void ResetLogClock()
{
    g_startTicks = GetSteadyMilliseconds();
}

QString FormatLogRow(const QString& sText, const QDateTime& localNow, std::int64_t nElapsedMs,
                     const CPhysicalMemory& memory)
{
    if (sText.isEmpty())
        return QString();

    const std::uint64_t nMiB = 1024 * 1024;
    // The total is rounded up to whole MiB, the used amount down.
    const std::uint64_t nTotalMb = (memory.nTotalBytes + nMiB - 1) / nMiB;
    const std::uint64_t nUsedBytes =
        memory.nTotalBytes > memory.nAvailableBytes ? memory.nTotalBytes - memory.nAvailableBytes : 0;
    const std::uint64_t nUsedMb = nUsedBytes / nMiB;

    // 125000 ms give 125 s, shown as 0002:05.
    const long long nSeconds = static_cast<long long>(static_cast<double>(nElapsedMs) / 1000.0);
    const long long nMinutes = nSeconds / 60;
    const QDate date = localNow.date();
    const QTime time = localNow.time();
    return QString::asprintf("%02d/%02d/%04d - %02d:%02d:%02d - (elpsed time %04lld:%02lld) %s - "
                             "physical RAM: %lluMB/%lluMB",
                             date.day(), date.month(), date.year(), time.hour(), time.minute(),
                             time.second(), nMinutes, nSeconds - 60 * nMinutes,
                             sText.toUtf8().constData(), static_cast<unsigned long long>(nUsedMb),
                             static_cast<unsigned long long>(nTotalMb));
}

void LogMessage(const QString& sText)
{
    // Pending messages are processed before and after the row is delivered.
    NVT_PumpMessages();
    const QString sRow = FormatLogRow(sText, QDateTime::currentDateTime(),
                                      GetSteadyMilliseconds() - g_startTicks, NvtGetPhysicalMemory());
    // A copy: a listener may remove itself (its window closing) while the row is handed on.
    const std::vector<CLogListener*> listeners = Listeners();
    for (CLogListener* pListener : listeners)
        pListener->OnLogRow(sRow);
    NVT_PumpMessages();
}

void LogMessage(const char* pszText)
{
    // A null text sends no row, while an empty one still reaches the listeners as an empty row.
    if (!pszText)
    {
        NVT_PumpMessages();
        return;
    }
    LogMessage(QString::fromUtf8(pszText));
}
