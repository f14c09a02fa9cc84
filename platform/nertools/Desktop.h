#pragma once

// Services of the desktop: the event loop, opening documents, the splash screen, the screen.
// User-interface thread only.

#include <QPixmap>
#include <QString>

/// Dispatches every pending event of the calling thread, then returns.
void NVT_PumpMessages();

/// Opens sTarget with the desktop's handler for it: a web or mail address ("https://...",
/// "mailto:...") as it stands, anything else as a local file or folder. sProgram ("" or
/// "explorer") and nShowMode are kept for the callers' argument list: the desktop chooses the
/// program and the window. sVerb is "open", "explore" or empty; other verbs are not supported.
/// Returns nonzero when the desktop accepted the request.
int NVT_ShellExecute(const QString& sTarget, const QString& sProgram, const QString& sVerb, int nShowMode);

/// Shows the bitmap as a splash screen for nMilliseconds and returns at once; the splash closes
/// and deletes itself when the time is over (once the event loop runs). Returns 0 without a
/// QApplication or with a null bitmap.
int NVT_ShowSplashScreen(const QPixmap& bitmap, int nMilliseconds);

/// Width and height of the primary screen in pixels into the two outputs; returns nonzero. Without
/// a screen both keep the values the caller preset, and the result is 0.
int NVT_GetScreenSize(int& nWidth, int& nHeight);
