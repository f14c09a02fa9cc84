#pragma once

// The request a window manager sends when the operator clicks a window's close box (or runs
// `wmctrl -c`), for the X-server tests: it reaches the program through the X server, where the
// program's own modality rules apply to it.

#include <QWidget>

/// Sends WM_DELETE_WINDOW to the top-level window of pWidget; false without an X display.
bool SendCloseRequest(const QWidget& widget);
