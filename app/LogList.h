#pragma once

// The main window's log list as a listener of the program-wide log.

#include "project/LogMessage.h"

#include <QPointer>

class QListWidget;

/// The main window's log list; null until the main window sets it. A guarded pointer, so that a
/// log row after the window's destruction touches no freed list.
extern QPointer<QListWidget> g_pLogList;

/// Registers the listener that appends every log row as the last item of g_pLogList and scrolls
/// it into view. Idempotent; the listener lives until the program ends.
void InstallLogListListener();
