#pragma once

// The program-wide log: one timestamped row per call, handed to every registered listener (the
// main window's log list is one, registered by app/). There is no log file. User-interface
// thread only.

#include "nertools/SystemInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

/// Receives every log row (the main window's log list, a test's recorder).
class CLogListener
{
public:
    virtual ~CLogListener() = default;
    /// One formatted row; empty for an empty text.
    virtual void OnLogRow(const QString& sRow) = 0;
};

/// Registers a listener (not owned); rows go to the listeners in the order they were added.
/// Adding one twice has no effect. A listener removes itself before it is destroyed.
void AddLogListener(CLogListener* pListener);
void RemoveLogListener(CLogListener* pListener);

/// Origin of the elapsed time printed in every row, in steady-clock milliseconds
/// (GetSteadyMilliseconds). Taken when the program is loaded; ResetLogClock restarts it.
extern std::int64_t g_startTicks;

/// Milliseconds of the steady (monotonic) clock: elapsed times and time-left estimates use it,
/// never wall-clock or CPU time. The origin is arbitrary; only differences mean something.
std::int64_t GetSteadyMilliseconds();

/// Restarts the log's elapsed time: g_startTicks := now. Called at the start of each major command.
void ResetLogClock();

/// One log row: "%02d/%02d/%04d - %02d:%02d:%02d - (elpsed time %04d:%02d) %s - physical RAM:
/// %dMB/%dMB" with the local time, the elapsed whole minutes and seconds, the text, the used
/// memory (rounded down) and the total memory (rounded up) in MB. An empty text gives an empty
/// row. nElapsedMs: milliseconds since the log clock's origin.
QString FormatLogRow(const QString& sText, const QDateTime& localNow, std::int64_t nElapsedMs,
                     const CPhysicalMemory& memory);

/// Hands the row of pszText (UTF-8) to every listener; pumps pending messages before and after,
/// so any handler may run inside this call. A null text adds nothing; without a listener only
/// messages are pumped.
void LogMessage(const char* pszText);

/// The same for a QString (no null form: an empty text appends an empty row).
void LogMessage(const QString& sText);
