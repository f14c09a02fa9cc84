#pragma once

// The program-wide log: one timestamped row per call, appended to the main window's log list.
// There is no log file; the rows live in the list for as long as the window exists.
// User-interface thread only.

#include "nertools/SystemInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <cstdint>

class QListWidget;

/// The main window's log list; null until the main window sets it. A guarded pointer, so that a
/// log call after the window's destruction only pumps messages instead of touching a freed list.
extern QPointer<QListWidget> g_pLogList;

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

/// Appends the row of pszText (UTF-8) as the last item of g_pLogList and scrolls it into view;
/// pumps pending messages before and after, so any handler may run inside this call. A null
/// text adds nothing; without a log list only messages are pumped.
void LogMessage(const char* pszText);

/// The same for a QString (no null form: an empty text appends an empty row).
void LogMessage(const QString& sText);
