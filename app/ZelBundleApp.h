#pragma once

// The application object: starts the process-wide services in a fixed order, runs the main
// window as the program's only main loop and stops the services again when it has closed.

#include "crashrpt/crashrpt.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

/// One per process (app/main.cpp). User-interface thread only.
class CZelBundleApp
{
public:
    /// Crash reporter, GDAL and OGR drivers, CAD colours, the splash screen, then the main
    /// window, built on this function's stack, initialised and run modally. Returns false in
    /// every case: no second loop follows the main window.
    bool InitInstance();
    /// Uninstalls the crash reporter. Returns the program's exit code (0).
    int ExitInstance();

    /// The crash reporter's install record for the program at sProgramPath: its file title as
    /// the application name, the version, the maker's support address, the subject
    /// "<name> (ver. <version>) Error report", HTTP 3, SMTP 2, Simple MAPI 1 and every handler.
    static CR_INSTALL_INFO BuildCrashReportInstallInfo(const QString& sProgramPath, const QString& sVersion);
    /// The custom properties of a crash report in the order they are added: the exception-type
    /// meanings, the system, screen and memory texts, then "Graphic_Adapter_<n>" for each adapter
    /// from 0. Each value is cut at 1023 characters, as the reporter's buffers hold.
    static std::vector<std::pair<QString, QString>> CrashReportProperties(const QStringList& adapters);

    /// At-exit release of GDAL's CSV tables and file finders (the driver manager is left to the
    /// system). Registered by main before anything else, so it runs last.
    static void ReleaseGdalTables();

    /// Why the crash reporter could not be installed (empty when it was). The program then runs
    /// without it: a state folder that cannot be written must not keep the program from starting.
    QString m_strCrashReporterError;

private:
    bool m_bCrashReporterInstalled = false;
};
