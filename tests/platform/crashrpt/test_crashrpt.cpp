/*
 * Checks the crash reporter by letting forked child processes really crash and then reading what
 * they left on disk. The parent gives the child a temporary state folder, waits until the child
 * reports through a pipe that the reporter is installed, sends a signal if the test wants one, and
 * collects the wait status. The tests then compare that status with the expected signal and look
 * for report files below the folder. The last test installs and uninstalls in the test process
 * itself, so it has to leave the signal handlers as it found them.
 */
#include "crashrpt/crashrpt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Outside the anonymous namespace, so that its name is exported and shows in the backtrace.
__attribute__((noinline)) void ZtTestWriteThroughBadAddress()
{
    // An address the compiler cannot prove invalid, so the store stays in the code.
    volatile std::uintptr_t nAddress = 8;
    *reinterpret_cast<volatile int*>(std::uintptr_t(nAddress)) = 1;
}

namespace
{
// Used by the children and by the install test. The report checks repeat these texts, and the
// application name is also the folder name in "ZelTrovik/CrashReports", so a change here must be
// made there too.
CR_INSTALL_INFO InstallRecord()
{
    CR_INSTALL_INFO info;
    info.sAppName = QStringLiteral("ZelTrovik");
    info.sAppVersion = QStringLiteral("1, 0, 0, 0");
    info.sEmailTo = QStringLiteral("support@example.org");
    info.sEmailSubject = QStringLiteral("ZelTrovik (ver. 1, 0, 0, 0) Error report");
    info.aPriorities[CR_HTTP] = 3;
    info.aPriorities[CR_SMTP] = 2;
    info.aPriorities[CR_SMAPI] = 1;
    info.dwFlags = CR_INST_ALL_POSSIBLE_HANDLERS | CR_INST_SEND_MANDATORY | CR_INST_SHOW_ADDITIONAL_INFO_FIELDS |
                   CR_INST_ALLOW_ATTACH_MORE_FILES | CR_INST_AUTO_THREAD_HANDLERS;
    return info;
}

// Recurses until the stack is gone; the depth limit only keeps the compiler from calling it
// endless.
__attribute__((noinline)) int Recurse(int nDepth)
{
    // Volatile, so the array is not optimised away and each level costs at least 1 KiB. An 8 MiB
    // stack is therefore gone before level 8192, far below the limit of 1 << 30.
    volatile char buffer[1024];
    buffer[0] = char(nDepth);
    if (nDepth == 1 << 30)
        return 0;
    return Recurse(nDepth + 1) + buffer[0]; // not a tail call: every level keeps its frame
}

// The test framework would catch an exception thrown in the test body; noexcept sends it to
// std::terminate as an uncaught one.
void Throw()
{
    throw std::runtime_error("tile index out of range");
}

void ThrowPastNoexcept() noexcept
{
    // Called through a volatile pointer, so the compiler cannot see that the call always throws
    // and rearrange the code on that knowledge.
    void (*volatile pThrow)() = &Throw;
    pThrow();
}

enum class ECrash { NullWrite, Abort, UncaughtException, StackOverflow, RaiseTerm, WaitForSignal };

// A case that returns instead of killing the process falls back to RunCrashingChild, which then
// exits with 4. The test sees a normal exit instead of a signal and fails.
void Crash(ECrash eCrash)
{
    switch (eCrash)
    {
    case ECrash::NullWrite: ZtTestWriteThroughBadAddress(); break;
    case ECrash::Abort: std::abort();
    case ECrash::UncaughtException: ThrowPastNoexcept(); break;
    case ECrash::StackOverflow: Recurse(0); break;
    case ECrash::RaiseTerm: ::raise(SIGTERM); break;
    // Loops because pause() returns whenever a handler has run; only a signal that ends the
    // process gets out of here.
    case ECrash::WaitForSignal:
        for (;;)
            ::pause();
    }
}

// Forks a child that installs the reporter with its state folder in sStateHome and crashes;
// nSendSignal, when not 0, is sent to it by this process once it has installed the reporter.
// Returns the child's wait status.
int RunCrashingChild(const QString& sStateHome, ECrash eCrash, int nSendSignal = 0)
{
    // The child writes one byte here when it is ready; without this handshake the parent's signal
    // could arrive before the handlers are in place.
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(ready[0]);
        // The crashes are deliberate, so no core files are wanted. The limit and the environment
        // variable are set after the fork and leave the test process unchanged.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setenv("XDG_STATE_HOME", sStateHome.toLocal8Bit().constData(), 1);
        const CR_INSTALL_INFO info = InstallRecord();
        // The child leaves through _exit, so it runs none of the exit handlers copied from the
        // test process. The codes tell the stages apart: 3 for a failed setup, 5 for a failed
        // ready byte, 4 for a crash that returned.
        if (crInstall(&info) != 0 || crInstallToCurrentThread(0) != 0 ||
            crAddProperty(QStringLiteral("OS_Info"), QStringLiteral("Debian GNU/Linux 12")) != 0 ||
            crAddProperty(QStringLiteral("ExceptionTypeMeaning"), crExceptionTypeMeaning()) != 0)
            ::_exit(3);
        const char cReady = 1;
        if (::write(ready[1], &cReady, 1) != 1)
            ::_exit(5);
        Crash(eCrash);
        ::_exit(4);
    }
    ::close(ready[1]);
    // The parent has closed its own copy of the write end, so a child that dies during setup makes
    // read() return 0 instead of blocking forever, and no signal is sent.
    char cReady = 0;
    if (::read(ready[0], &cReady, 1) == 1 && nSendSignal)
        ::kill(pid, nSendSignal);
    ::close(ready[0]);
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    return nStatus;
}
} // namespace

TEST(CrashReporter, CrashingChildWritesReportAndDiesWithTheSignal)
{
    // abort() and an uncaught exception both die with SIGABRT; only the type line, 7 against 1,
    // shows that the reporter told them apart.
    struct SCase { const char* name; ECrash eCrash; int nSignal; const char* signalLine; const char* typeLine; };
    const SCase cases[] = {
        {"null write", ECrash::NullWrite, SIGSEGV, "Signal: 11 (SIGSEGV)", "Exception type: 11 (invalid storage access signal)"},
        {"abort", ECrash::Abort, SIGABRT, "Signal: 6 (SIGABRT)", "Exception type: 7 (abort signal)"},
        {"uncaught exception", ECrash::UncaughtException, SIGABRT, "Signal: 6 (SIGABRT)", "Exception type: 1 (terminate call)"},
        {"stack overflow", ECrash::StackOverflow, SIGSEGV, "Signal: 11 (SIGSEGV)", "Exception type: 11 (invalid storage access signal)"},
        {"termination raised by the program", ECrash::RaiseTerm, SIGTERM, "Signal: 15 (SIGTERM)",
         "Exception type: 12 (termination request signal)"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the single report expected below can only come from this
        // child.
        QTemporaryDir state;
        const int nStatus = RunCrashingChild(state.path(), c.eCrash);
        // False when the child exited by itself; the printed status is then one of the codes from
        // RunCrashingChild.
        ASSERT_TRUE(WIFSIGNALED(nStatus)) << "exit status " << WEXITSTATUS(nStatus);
        EXPECT_EQ(WTERMSIG(nStatus), c.nSignal);

        const QDir folder(state.filePath(QStringLiteral("ZelTrovik/CrashReports")));
        const QStringList reports = folder.entryList(QDir::Files);
        // Exactly one: an uncaught exception passes through std::terminate and ends with SIGABRT,
        // and the two stages must not write a report each.
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].startsWith(QStringLiteral("crash-")) && reports[0].endsWith(QStringLiteral(".txt")));
        QFile file(folder.filePath(reports[0]));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString sReport = QString::fromUtf8(file.readAll());
        // The ExceptionTypeMeaning value has several lines; the report indents its continuation
        // lines by four spaces, which the expected texts include.
        for (const char* line : {"Application: ZelTrovik\n", "Version: 1, 0, 0, 0\n",
                                 "Subject: ZelTrovik (ver. 1, 0, 0, 0) Error report\n", "OS_Info: Debian GNU/Linux 12\n",
                                 "ExceptionTypeMeaning: 0 structured exception\n    1 terminate call\n",
                                 "\n    11 invalid storage access signal\n    12 termination request signal.;\n", c.signalLine,
                                 c.typeLine, "\nBacktrace:\n"})
            EXPECT_TRUE(sReport.contains(QString::fromUtf8(line))) << line << "\n" << sReport.toStdString();
        if (c.eCrash == ECrash::UncaughtException)
        {
            EXPECT_TRUE(sReport.contains(QStringLiteral("uncaught exception: tile index out of range")));
        }
        if (c.eCrash == ECrash::NullWrite) // exported symbols name the crashing function
        {
            EXPECT_TRUE(sReport.contains(QStringLiteral("ZtTestWriteThroughBadAddress"))) << sReport.toStdString();
        }
    }
}

// A termination or interrupt request from another process ends the program as it asks, without
// a crash report.
TEST(CrashReporter, RequestFromAnotherProcessEndsWithoutReport)
{
    // SIGTERM also occurs in the crash cases above, where the program raises it itself and a
    // report is expected. Here only the sender differs.
    for (int nSignal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(nSignal);
        QTemporaryDir state;
        const int nStatus = RunCrashingChild(state.path(), ECrash::WaitForSignal, nSignal);
        ASSERT_TRUE(WIFSIGNALED(nStatus)) << "exit status " << WEXITSTATUS(nStatus);
        EXPECT_EQ(WTERMSIG(nStatus), nSignal);
        // entryList() is also empty for a folder that does not exist, so it does not matter
        // whether the child created it.
        EXPECT_EQ(QDir(state.filePath(QStringLiteral("ZelTrovik/CrashReports"))).entryList(QDir::Files), QStringList());
    }
}

TEST(CrashReporter, InstallErrorsAndUninstall)
{
    QString sError;
    EXPECT_NE(crInstall(nullptr), 0);
    EXPECT_GT(crGetLastErrorMsg(sError, 512), 0);
    EXPECT_TRUE(sError.contains(QStringLiteral("missing")));

    // A rejected record must leave nothing installed, so adding a property and uninstalling fail
    // as well.
    CR_INSTALL_INFO wrongSize = InstallRecord();
    wrongSize.cb = 184;
    EXPECT_NE(crInstall(&wrongSize), 0);
    EXPECT_NE(crAddProperty(QStringLiteral("RAM_Info"), QStringLiteral("x")), 0);
    EXPECT_NE(crUninstall(), 0);

    // Remembered before the install, to show below that the handler is replaced and later put
    // back.
    struct sigaction before{};
    ::sigaction(SIGSEGV, nullptr, &before);
    const CR_INSTALL_INFO info = InstallRecord();
    ASSERT_EQ(crInstall(&info), 0);
    // The result is the number of characters delivered: "Success." has 8.
    EXPECT_EQ(crGetLastErrorMsg(sError, 512), 8);
    EXPECT_EQ(sError, QStringLiteral("Success."));
    EXPECT_TRUE(QFileInfo(crCrashReportFolder()).isDir());
    // A second install without an uninstall in between is refused.
    EXPECT_NE(crInstall(&info), 0);
    // The size includes room for a terminator, so 11 leaves 10 characters and the message is cut
    // after "The crash ".
    EXPECT_EQ(crGetLastErrorMsg(sError, 11), 10);
    EXPECT_EQ(sError, QStringLiteral("The crash "));
    EXPECT_NE(crAddProperty(QString(), QStringLiteral("x")), 0);

    struct sigaction during{};
    ::sigaction(SIGSEGV, nullptr, &during);
    EXPECT_NE(during.sa_handler, before.sa_handler);
    EXPECT_EQ(crUninstall(), 0);
    struct sigaction after{};
    ::sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_NE(crAddProperty(QStringLiteral("RAM_Info"), QStringLiteral("x")), 0);
}
