/*
 * Turns a fatal signal or a std::terminate call into one text file and then lets the process die
 * of that signal. Installing does the work that needs memory or Qt up front: it makes the folder,
 * formats the header lines, sets the signal stack and warms up the unwinder. The state is
 * published in g_pState before the first handler is registered. OnSignal and OnTerminate meet in
 * WriteReport, share g_bReporting so that a single report is written, and finish in DieWith.
 * Adding a property builds a whole new header and swaps the pointer the handler reads.
 * Uninstalling goes in reverse order: handlers back first, state freed last.
 */
#include "crashrpt/crashrpt.h"

#include "nertools/Buffer.h"
#include "nertools/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
struct SHandledSignal
{
    int nSignal;
    // Tested against the install flags to decide whether this signal is taken over.
    unsigned nFlag;
    // Index into kExceptionMeaning, so it must stay below that table's length.
    int nExceptionType;
    const char* pszName;
};

// The position of a row is also its slot in SState::previous and SState::installed. Flag and type
// go together as bit n and number n: SIGSEGV has 0x0800, which is bit 11, and type 11.
const SHandledSignal kSignals[] = {
    {SIGBUS, CR_INST_STRUCTURED_EXCEPTION_HANDLER, 0, "SIGBUS"},
    {SIGABRT, CR_INST_SIGABRT_HANDLER, 7, "SIGABRT"},
    {SIGFPE, CR_INST_SIGFPE_HANDLER, 8, "SIGFPE"},
    {SIGILL, CR_INST_SIGILL_HANDLER, 9, "SIGILL"},
    {SIGINT, CR_INST_SIGINT_HANDLER, 10, "SIGINT"},
    {SIGSEGV, CR_INST_SIGSEGV_HANDLER, 11, "SIGSEGV"},
    {SIGTERM, CR_INST_SIGTERM_HANDLER, 12, "SIGTERM"},
};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));

// Indexed by exception type, so the order is part of the report format; crExceptionTypeMeaning
// prints the same positions as numbers.
const char* const kExceptionMeaning[] = {
    "structured exception",        "terminate call",
    "unexpected call",             "pure virtual function call",
    "new operator fault",          "buffer overrun error",
    "invalid parameter exception", "abort signal",
    "floating-point exception signal", "illegal instruction signal",
    "interrupt signal",            "invalid storage access signal",
    "termination request signal",
};

// State read by the handlers. Texts are prepared when installing and when a property is added,
// so that a handler only copies bytes.
struct SState
{
    // Has no trailing slash; WriteReport appends "/crash-" itself.
    std::string sFolder;                          //!< crash folder, UTF-8
    std::string sHeaderBase;                      //!< application lines
    // Held through pointers so that growth of the vector moves the pointers only and the string
    // published in g_pHeader keeps its address.
    std::vector<std::unique_ptr<std::string>> headers; //!< every header made; the last is current
    // Property lines collected so far; PublishHeader puts the full text behind the base lines each
    // time.
    std::string sProperties;
    // Slot i holds a meaningful action only where installed[i] is true.
    struct sigaction previous[kSignalCount];
    bool installed[kSignalCount] = {};
    std::terminate_handler previousTerminate = nullptr;
    // Tells whether the terminate handler was replaced, so previousTerminate need not double as a
    // marker.
    bool bTerminate = false;
};

SState* g_pState = nullptr;
// A handler that interrupts PublishHeader sees either the old complete header or the new one, not
// a half-built text.
std::atomic<const std::string*> g_pHeader{nullptr};
// Set by the first handler to arrive and not cleared again, not even by crUninstall.
std::atomic<bool> g_bReporting{false};
QString g_sLastError = QStringLiteral("Success.");
/// The signal stack of this thread (one block per thread, kept as long as the thread runs).
thread_local void* t_pAltStack = nullptr;

// Returns the error code so that callers can store the message and leave in one statement.
int Fail(const QString& sMessage)
{
    g_sLastError = sMessage;
    return 1;
}

// Async-signal-safe text: a fixed buffer filled without allocation or locale, then written
// with write(2).
class CRawText
{
public:
    void Text(const char* psz) { Bytes(psz, std::strlen(psz)); }
    void Bytes(const char* p, size_t n)
    {
        // Text beyond 4095 bytes is cut silently; the last byte is kept for the terminator that
        // c_str needs.
        const size_t nCopy = std::min(n, sizeof(m_buffer) - 1 - m_nUsed);
        std::memcpy(m_buffer + m_nUsed, p, nCopy);
        m_nUsed += nCopy;
        m_buffer[m_nUsed] = '\0';
    }
    // Digits come out lowest first, are padded with zeros and then copied backwards: Number(7, 10,
    // 2) gives "07". The 32 places hold any 64-bit value in base 10 or 16, the bases used here.
    void Number(unsigned long long n, unsigned nBase = 10, int nMinDigits = 1)
    {
        char digits[32];
        int i = 0;
        // The body runs once even for 0, which therefore prints as "0" and not as nothing.
        do
        {
            digits[i++] = "0123456789abcdef"[n % nBase];
            n /= nBase;
        } while (n > 0 && i < 32);
        while (i < nMinDigits && i < 32)
            digits[i++] = '0';
        while (i > 0)
            Bytes(&digits[--i], 1);
    }
    const char* c_str() const { return m_buffer; }
    size_t size() const { return m_nUsed; }

private:
    char m_buffer[4096] = {};
    size_t m_nUsed = 0;
};

void WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0)
    {
        // write may take fewer bytes than asked, so the loop continues from where it stopped.
        const ssize_t nDone = ::write(fd, p, n);
        if (nDone <= 0)
            return;
        p += nDone;
        n -= size_t(nDone);
    }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian), without the C library's time zone
// machinery, which is not safe in a signal handler.
void CivilFromDays(long long z, int& y, unsigned& m, unsigned& d)
{
    // Moves day 0 to 1 March of year 0. With years starting in March the leap day is the last day
    // of a year and needs no special case. Day 0 of the epoch becomes 719468, which is era 4, day
    // 135080 of the era, year 369 of it, day 306 of the year, and so 1 January 1970.
    z += 719468;
    // An era is 400 years or 146097 days. Division truncates toward zero, so negative days are
    // shifted first to round down.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0; 10 and 11 are January and February, which belong to the next
    // calendar year, hence the correction of y below.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yoe + era * 400 + (m <= 2));
}

// Writes one report; safe to call from a signal handler. pszDetail may be null.
void WriteReport(int nSignal, const char* pszSignal, int nExceptionType, const siginfo_t* pInfo,
                 const char* pszDetail)
{
    if (!g_pState)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long nSeconds = now.tv_sec;
    int nYear = 0;
    unsigned nMonth = 0, nDay = 0;
    CivilFromDays(nSeconds / 86400, nYear, nMonth, nDay);
    // Example: 90061 seconds are day 1 with 3661 seconds left, which prints as 01:01:01.
    const unsigned nSecondOfDay = unsigned(nSeconds % 86400);

    // crash-YYYYMMDD-HHMMSS-<pid>.txt
    CRawText path;
    path.Bytes(g_pState->sFolder.data(), g_pState->sFolder.size());
    path.Text("/crash-");
    path.Number(unsigned(nYear), 10, 4);
    path.Number(nMonth, 10, 2);
    path.Number(nDay, 10, 2);
    path.Text("-");
    path.Number(nSecondOfDay / 3600, 10, 2);
    path.Number(nSecondOfDay / 60 % 60, 10, 2);
    path.Number(nSecondOfDay % 60, 10, 2);
    path.Text("-");
    path.Number(unsigned(::getpid()));
    path.Text(".txt");
    // O_EXCL refuses an existing file, so an earlier report is not overwritten. Mode 0600 keeps
    // the report readable by its owner only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    CRawText out;
    // Written straight to the file and not through out, so long properties are not limited by the
    // fixed buffer.
    if (const std::string* pHeader = g_pHeader.load())
        WriteAll(fd, pHeader->data(), pHeader->size());
    out.Text("\nSignal: ");
    out.Number(unsigned(nSignal));
    out.Text(" (");
    out.Text(pszSignal);
    out.Text(")\nException type: ");
    out.Number(unsigned(nExceptionType));
    out.Text(" (");
    out.Text(kExceptionMeaning[nExceptionType]);
    out.Text(")\n");
    if (pInfo)
    {
        out.Text("Signal code: ");
        if (pInfo->si_code < 0)
        {
            // Negative codes mark signals sent by a process; Number takes unsigned values, so the
            // sign is written separately.
            out.Text("-");
            out.Number(unsigned(-pInfo->si_code));
        }
        else
            out.Number(unsigned(pInfo->si_code));
        out.Text("\nFault address: 0x");
        out.Number(reinterpret_cast<unsigned long long>(pInfo->si_addr), 16);
        out.Text("\n");
    }
    if (pszDetail)
    {
        out.Text("Detail: ");
        out.Text(pszDetail);
        out.Text("\n");
    }
    out.Text("Process: ");
    out.Number(unsigned(::getpid()));
    out.Text(", thread ");
    out.Number(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    out.Text("\nTime (UTC): ");
    out.Number(unsigned(nYear), 10, 4);
    out.Text("-");
    out.Number(nMonth, 10, 2);
    out.Text("-");
    out.Number(nDay, 10, 2);
    out.Text(" ");
    out.Number(nSecondOfDay / 3600, 10, 2);
    out.Text(":");
    out.Number(nSecondOfDay / 60 % 60, 10, 2);
    out.Text(":");
    out.Number(nSecondOfDay % 60, 10, 2);
    out.Text("\n\nBacktrace:\n");
    // Goes out before the stack is walked: if unwinding a damaged stack faults, the text so far is
    // already in the file.
    WriteAll(fd, out.c_str(), out.size());
    void* frames[128];
    const int nFrames = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, nFrames, fd);
    ::fsync(fd);
    ::close(fd);
}

// Ends the process with nSignal and its default action.
[[noreturn]] void DieWith(int nSignal)
{
    // The default action must be back before the raise, otherwise the signal would enter OnSignal
    // again.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(nSignal, &dfl, nullptr);
    // While its handler runs, the signal is blocked in this thread; without unblocking, the raise
    // would only leave it pending.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, nSignal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(nSignal);
    ::_exit(128 + nSignal); // only when the signal could not end the process
}

/// A termination or interrupt request from outside the process (kill, the session ending, the
/// terminal's interrupt key): no fault of the program. The same signal raised by the program
/// itself is reported as a crash.
bool IsRequestFromOutside(int nSignal, const siginfo_t* pInfo)
{
    // A signal the process raises itself carries its own pid, while the terminal's interrupt comes
    // from the kernel with pid 0. Without pInfo the signal counts as the program's own.
    return (nSignal == SIGTERM || nSignal == SIGINT) && pInfo && pInfo->si_pid != ::getpid();
}

void OnSignal(int nSignal, siginfo_t* pInfo, void*)
{
    // One report per process: a second crash (another thread, or the report itself) just ends.
    if (!IsRequestFromOutside(nSignal, pInfo) && !g_bReporting.exchange(true))
    {
        for (const SHandledSignal& s : kSignals)
            if (s.nSignal == nSignal)
                WriteReport(nSignal, s.pszName, s.nExceptionType, pInfo, nullptr);
    }
    DieWith(nSignal);
}

void OnTerminate()
{
    if (!g_bReporting.exchange(true))
    {
        // Not in a signal handler: the pending exception may be asked for its text.
        std::string sDetail = "std::terminate called";
        if (std::exception_ptr p = std::current_exception())
        {
            try
            {
                // An exception_ptr gives no direct access to its object; throwing it again is the
                // way to reach what().
                std::rethrow_exception(p);
            }
            catch (const std::exception& e)
            {
                sDetail += ", uncaught exception: ";
                sDetail += e.what();
            }
            catch (...)
            {
                sDetail += ", uncaught exception of unknown type";
            }
        }
        // Keeps the detail on its single report line.
        for (char& c : sDetail)
            if (c == '\n' || c == '\r')
                c = ' ';
        // Type 1 is the terminate call. There is no siginfo here, so the signal code and fault
        // address lines are left out.
        WriteReport(SIGABRT, "SIGABRT", 1, nullptr, sDetail.c_str());
    }
    DieWith(SIGABRT);
}

// "name: value", continuation lines of a value indented.
void AppendLine(std::string& sText, const QString& sName, const QString& sValue)
{
    QString sIndented = sValue;
    // Comes first so that no carriage return is left before the indentation: "a\r\nb" becomes "a",
    // then "    b" on its own line.
    sIndented.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    sIndented.replace(u'\n', QStringLiteral("\n    "));
    sText += (sName + QStringLiteral(": ") + sIndented + u'\n').toStdString();
}

// Needs g_pState to be set. The text is complete before its address is stored, and moving the
// unique_ptr afterwards does not change that address.
void PublishHeader()
{
    auto pHeader = std::make_unique<std::string>(g_pState->sHeaderBase);
    if (!g_pState->sProperties.empty())
        *pHeader += "\nProperties:\n" + g_pState->sProperties;
    g_pHeader.store(pHeader.get());
    g_pState->headers.push_back(std::move(pHeader)); // earlier ones stay: a handler may hold one
}
} // namespace

QString crExceptionTypeMeaning()
{
    QStringList lines;
    for (int i = 0; i < int(sizeof(kExceptionMeaning) / sizeof(kExceptionMeaning[0])); ++i)
        lines.append(QStringLiteral("%1 %2").arg(i).arg(QString::fromLatin1(kExceptionMeaning[i])));
    return lines.join(u'\n') + QStringLiteral(".;");
}

QString crCrashReportFolder()
{
    return NvtXdgBaseFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/ZelTrovik/CrashReports");
}

int crInstallToCurrentThread(unsigned)
{
    // A repeated call on the same thread succeeds without a second block. The mark outlives
    // crUninstall, so a later install reuses the stack.
    if (t_pAltStack)
        return 0;
    const long nMin = ::sysconf(_SC_SIGSTKSZ);
    // sysconf may answer -1 for an unknown limit; that counts as 0 and the 64 KB minimum applies.
    const size_t nSize = size_t(std::max<long>(nMin > 0 ? nMin : 0, 64 * 1024));
    // Lives as long as the thread may run; never freed, because the thread can still receive a
    // signal after any point at which we could free it.
    void* pStack = ::operator new(nSize, std::nothrow);
    if (!pStack)
        return Fail(QStringLiteral("Not enough memory for the signal stack."));
    stack_t stack{};
    stack.ss_sp = pStack;
    stack.ss_size = nSize;
    if (::sigaltstack(&stack, nullptr) != 0)
    {
        ::operator delete(pStack);
        return Fail(QStringLiteral("The signal stack could not be set: %1.").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Set only once the stack is in use, so a failed call can be repeated.
    t_pAltStack = pStack;
    return 0;
}

int crInstall(const CR_INSTALL_INFO* pInfo)
{
    if (!pInfo)
        return Fail(QStringLiteral("The install record is missing."));
    // Catches a caller whose idea of the record's layout differs, before any other field is read.
    if (pInfo->cb != sizeof(CR_INSTALL_INFO))
        return Fail(QStringLiteral("The install record has a wrong size (%1, expected %2).")
                        .arg(pInfo->cb)
                        .arg(sizeof(CR_INSTALL_INFO)));
    if (g_pState)
        return Fail(QStringLiteral("The crash reporter is already installed."));
    const QString sFolder = crCrashReportFolder();
    if (!QDir().mkpath(sFolder) || ::access(QFile::encodeName(sFolder).constData(), W_OK) != 0)
        return Fail(QStringLiteral("The crash report folder %1 cannot be written.").arg(sFolder));
    // The rest of the name takes 27 characters plus the pid, so 3900 leaves room; a longer path
    // would be cut by CRawText.
    if (QFile::encodeName(sFolder).size() > 3900) // the handler builds file names in 4 KB
        return Fail(QStringLiteral("The crash report folder path is too long: %1.").arg(sFolder));
    if (crInstallToCurrentThread(0) != 0)
        return 1;

    // Loads the unwinder now: its first use allocates, which a handler must not.
    void* frames[4];
    ::backtrace(frames, 4);

    auto pState = std::make_unique<SState>();
    pState->sFolder = QFile::encodeName(sFolder).toStdString();
    const QString sAppName = pInfo->sAppName.isEmpty() ? QCoreApplication::applicationName() : pInfo->sAppName;
    std::string& sBase = pState->sHeaderBase;
    sBase = "Crash report\n\n";
    AppendLine(sBase, QStringLiteral("Application"), sAppName);
    AppendLine(sBase, QStringLiteral("Version"), pInfo->sAppVersion);
    AppendLine(sBase, QStringLiteral("Subject"), pInfo->sEmailSubject);
    AppendLine(sBase, QStringLiteral("Recipient"), pInfo->sEmailTo);
    // From here crUninstall owns the state. It has to be in place before the loop below, because a
    // signal may arrive as soon as the first handler is registered.
    g_pState = pState.release();
    PublishHeader();

    // Only exactly 0 selects the default: a value with nothing but CR_INST_AUTO_THREAD_HANDLERS
    // set installs no handler.
    const unsigned dwFlags = pInfo->dwFlags == 0 ? CR_INST_ALL_POSSIBLE_HANDLERS : pInfo->dwFlags;
    for (int i = 0; i < kSignalCount; ++i)
    {
        if (!(dwFlags & kSignals[i].nFlag))
            continue;
        struct sigaction action{};
        action.sa_sigaction = &OnSignal;
        // SA_ONSTACK moves the handler to the alternate stack, without which it could not run
        // after a stack overflow; SA_SIGINFO supplies the code and address for the report.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (::sigaction(kSignals[i].nSignal, &action, &g_pState->previous[i]) != 0)
        {
            // The error text is taken before crUninstall, whose system calls may change errno.
            // Fail comes after it, because crUninstall resets the message to "Success.".
            const QString sError = QString::fromLocal8Bit(std::strerror(errno));
            crUninstall();
            return Fail(QStringLiteral("The %1 handler could not be installed: %2.")
                            .arg(QString::fromLatin1(kSignals[i].pszName), sError));
        }
        // Marked after success only, so a rollback restores just the handlers that were replaced.
        g_pState->installed[i] = true;
    }
    if (dwFlags & CR_INST_TERMINATE_HANDLER)
    {
        g_pState->previousTerminate = std::set_terminate(&OnTerminate);
        g_pState->bTerminate = true;
    }
    g_sLastError = QStringLiteral("Success.");
    return 0;
}

int crAddProperty(const QString& sName, const QString& sValue)
{
    if (!g_pState)
        return Fail(QStringLiteral("The crash reporter is not installed."));
    if (sName.trimmed().isEmpty())
        return Fail(QStringLiteral("A property needs a name."));
    // Names are not compared with earlier ones: adding the same name twice leaves both lines in
    // the report.
    AppendLine(g_pState->sProperties, sName, sValue);
    PublishHeader();
    g_sLastError = QStringLiteral("Success.");
    return 0;
}

int crUninstall()
{
    if (!g_pState)
        return Fail(QStringLiteral("The crash reporter is not installed."));
    // Handlers go back before the state is deleted, since OnSignal reaches it through g_pState.
    for (int i = 0; i < kSignalCount; ++i)
        if (g_pState->installed[i])
            ::sigaction(kSignals[i].nSignal, &g_pState->previous[i], nullptr);
    if (g_pState->bTerminate)
        std::set_terminate(g_pState->previousTerminate);
    g_pHeader.store(nullptr);
    delete g_pState;
    g_pState = nullptr;
    g_sLastError = QStringLiteral("Success.");
    return 0;
}

int crGetLastErrorMsg(QString& sOut, int nSize)
{
    return NvtCopyToBuffer(g_sLastError, sOut, nSize);
}
