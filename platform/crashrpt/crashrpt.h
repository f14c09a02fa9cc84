#pragma once

// The crash reporter. Once installed, a fatal signal or a call of std::terminate writes one
// readable text report into the crash folder, $XDG_STATE_HOME/ZelTrovik/CrashReports (default
// ~/.local/state/ZelTrovik/CrashReports): application name, version, subject, recipient, the
// custom properties, the signal, its exception type (the numbering below) and a backtrace. The
// process then ends with the same signal, as it would have without the reporter. Nothing is
// sent anywhere: the transport priorities and the sending flags are accepted and kept out of
// the way.
//
// Every function except the handlers themselves belongs to the main thread (install, properties
// and uninstall are not meant to race with each other).

#include <QString>

// Exception types of a report (the number in "Exception type:"), in this order:
// 0 structured exception (SIGBUS here), 1 terminate call, 2 unexpected call, 3 pure virtual
// function call, 4 new operator fault, 5 buffer overrun error, 6 invalid parameter exception,
// 7 abort signal, 8 floating-point exception signal, 9 illegal instruction signal, 10 interrupt
// signal, 11 invalid storage access signal, 12 termination request signal.
// Install flag bit n asks for the handler of exception type n. On this system 2, 3 and 5 arrive
// as a terminate call or an abort signal, 4 is not installed (allocation failures stay
// std::bad_alloc, which callers may catch; uncaught, it is a terminate call) and 6 does not
// exist; their bits are accepted.
constexpr unsigned CR_INST_STRUCTURED_EXCEPTION_HANDLER = 0x0001;
constexpr unsigned CR_INST_TERMINATE_HANDLER = 0x0002;
constexpr unsigned CR_INST_UNEXPECTED_HANDLER = 0x0004;
constexpr unsigned CR_INST_PURE_CALL_HANDLER = 0x0008;
constexpr unsigned CR_INST_NEW_OPERATOR_ERROR_HANDLER = 0x0010;
constexpr unsigned CR_INST_SECURITY_ERROR_HANDLER = 0x0020;
constexpr unsigned CR_INST_INVALID_PARAMETER_HANDLER = 0x0040;
constexpr unsigned CR_INST_SIGABRT_HANDLER = 0x0080;
constexpr unsigned CR_INST_SIGFPE_HANDLER = 0x0100;
constexpr unsigned CR_INST_SIGILL_HANDLER = 0x0200;
constexpr unsigned CR_INST_SIGINT_HANDLER = 0x0400;
constexpr unsigned CR_INST_SIGSEGV_HANDLER = 0x0800;
constexpr unsigned CR_INST_SIGTERM_HANDLER = 0x1000;
constexpr unsigned CR_INST_ALL_POSSIBLE_HANDLERS = 0x1FFF;
// Accepted and without effect here: sending is never done, there is no dialog to add fields to
// or files to, and signal handlers are process-wide anyway.
constexpr unsigned CR_INST_SEND_MANDATORY = 0x00100000;
constexpr unsigned CR_INST_SHOW_ADDITIONAL_INFO_FIELDS = 0x00200000;
constexpr unsigned CR_INST_ALLOW_ATTACH_MORE_FILES = 0x00400000;
constexpr unsigned CR_INST_AUTO_THREAD_HANDLERS = 0x00800000;

/// Indexes of the transport priority array.
constexpr int CR_HTTP = 0;
constexpr int CR_SMTP = 1;
constexpr int CR_SMAPI = 2;

struct CR_INSTALL_INFO
{
    unsigned cb = sizeof(CR_INSTALL_INFO); //!< must stay sizeof(CR_INSTALL_INFO)
    QString sAppName;                      //!< empty: the application's name from Qt
    QString sAppVersion;
    QString sEmailTo;                      //!< recipient, written into the report
    QString sEmailSubject;
    int aPriorities[5] = {};               //!< transport priorities, by CR_HTTP, CR_SMTP, CR_SMAPI
    unsigned dwFlags = 0;                  //!< CR_INST_* bits; 0 means every possible handler
};

/// Installs the handlers. Returns 0 on success; otherwise nonzero, nothing is installed and
/// crGetLastErrorMsg says why (no or a wrong install record, already installed, crash folder
/// not writable, a handler refused).
int crInstall(const CR_INSTALL_INFO* pInfo);

/// Gives the calling thread its own signal stack, so that a stack overflow is reported too.
/// crInstall does this for the installing thread; other threads call it once. dwFlags is
/// reserved (0). Returns 0 on success.
int crInstallToCurrentThread(unsigned dwFlags);

/// Adds a property (name and value, both written into every later report). Returns 0 on
/// success; nonzero when the reporter is not installed or the name is empty.
int crAddProperty(const QString& sName, const QString& sValue);

/// Puts back the handlers that were in place before crInstall. Returns 0 on success; nonzero
/// when the reporter was not installed.
int crUninstall();

/// The text of the last error (or "Success."), at most nSize - 1 characters into sOut; returns
/// the characters stored.
int crGetLastErrorMsg(QString& sOut, int nSize);

/// The exception-type numbering above as a property text: 13 lines "<number> <meaning>",
/// separated by a line feed, the last ending with ".;".
QString crExceptionTypeMeaning();

/// The folder reports are written to (made by crInstall).
QString crCrashReportFolder();
