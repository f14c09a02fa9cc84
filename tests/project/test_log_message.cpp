// The log: row format, memory figures, the clock and appending to the log list.
#include "project/LogMessage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>

#include <memory>
#include <vector>
#include <ostream>

// Checks how log rows are built, how memory figures are parsed, how rows reach listeners and how
// the elapsed clock restarts. The row tests pass a fixed time, duration and memory to
// FormatLogRow, so whole strings can be compared. Rows from LogMessage carry the real time and
// memory, so the listener test matches them against kRowPattern instead. Listeners and
// g_startTicks are state shared by the whole process, so the listener test unregisters its local
// recorders at the end.
inline void PrintTo(const QString& s, std::ostream* pOut) { *pOut << '"' << s.toStdString() << '"'; }

namespace
{
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

// The day and month are both below 13 and differ, so "05/03/2026" shows that the day comes first.
const QDateTime kNoon(QDate(2026, 3, 5), QTime(7, 8, 9));

// The row format up to the text, for rows written now.
const QRegularExpression kRowPattern(QStringLiteral(
    R"(^\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d - \(elpsed time (\d{4,}):(\d\d)\) (.*) - physical RAM: (\d+)MB/(\d+)MB$)"));

struct RowCase
{
    const char* pszName;
    std::int64_t nElapsedMs;
    CPhysicalMemory memory;
    const char* pszExpected;
};
} // namespace

TEST(LogRow, FormatsTimeElapsedTextAndMemory)
{
    // The memory pair is total, then available, and the row shows used/total: 8 GiB with 3 GiB
    // available gives 5120MB/8192MB. With the odd bytes, used is 5 GiB - 1, which truncates to
    // 5119, while a total of 8 GiB + 1 rounds up to 8193. For the time, 600000000 ms is 600000 s,
    // or 10000 minutes, so the minutes field grows past four digits.
    const RowCase cases[] = {
        {"65 s: four-digit minutes", 65000, {8 * kGiB, 3 * kGiB},
         "05/03/2026 - 07:08:09 - (elpsed time 0001:05) Start - physical RAM: 5120MB/8192MB"},
        {"seconds truncated", 59999, {8 * kGiB, 3 * kGiB},
         "05/03/2026 - 07:08:09 - (elpsed time 0000:59) Start - physical RAM: 5120MB/8192MB"},
        {"more than four digits of minutes", 600000000, {8 * kGiB, 3 * kGiB},
         "05/03/2026 - 07:08:09 - (elpsed time 10000:00) Start - physical RAM: 5120MB/8192MB"},
        {"total rounded up, used rounded down", 0, {8 * kGiB + 1, 3 * kGiB + 2},
         "05/03/2026 - 07:08:09 - (elpsed time 0000:00) Start - physical RAM: 5119MB/8193MB"},
        {"beyond 32 bits", 0, {96 * kGiB, 32 * kGiB},
         "05/03/2026 - 07:08:09 - (elpsed time 0000:00) Start - physical RAM: 65536MB/98304MB"},
        {"memory unknown", 0, {0, 0},
         "05/03/2026 - 07:08:09 - (elpsed time 0000:00) Start - physical RAM: 0MB/0MB"},
    };
    for (const RowCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(FormatLogRow(QStringLiteral("Start"), kNoon, c.nElapsedMs, c.memory),
                  QString::fromLatin1(c.pszExpected));
    }
}

TEST(LogRow, EmptyTextGivesEmptyRowAndTextIsKeptAsGiven)
{
    // Without text the row stays empty, although the time and memory passed here are valid.
    EXPECT_EQ(FormatLogRow(QString(), kNoon, 65000, {kGiB, 0}), QString());
    // printf-like characters in the text are not interpreted, non-ASCII text survives.
    EXPECT_EQ(FormatLogRow(QStringLiteral("100% done %s – Ørsted"), kNoon, 0, {kGiB, kGiB}),
              QStringLiteral("05/03/2026 - 07:08:09 - (elpsed time 0000:00) 100% done %s – Ørsted - "
                             "physical RAM: 0MB/1024MB"));
}

TEST(LogRow, MeminfoParsing)
{
    // MemFree and MemAvailable differ, so the check fails if the parser takes the wrong line. The
    // kB figures count units of 1024 bytes.
    const CPhysicalMemory memory = NvtPhysicalMemoryFromMeminfo("MemTotal:       16314356 kB\n"
                                                             "MemFree:         1234567 kB\n"
                                                             "MemAvailable:    9339000 kB\n"
                                                             "Buffers:          123456 kB\n");
    EXPECT_EQ(memory.nTotalBytes, 16314356ull * 1024);
    EXPECT_EQ(memory.nAvailableBytes, 9339000ull * 1024);

    // A value that is no number and a value that is absent both leave 0, which the row shows as
    // 0MB.
    const CPhysicalMemory broken = NvtPhysicalMemoryFromMeminfo("MemTotal: lots kB\nMemAvailable:\n\n");
    EXPECT_EQ(broken.nTotalBytes, 0u);
    EXPECT_EQ(broken.nAvailableBytes, 0u);

    // The real figures vary by machine, so only their bounds can be checked.
    const CPhysicalMemory machine = NvtGetPhysicalMemory();
    EXPECT_GT(machine.nTotalBytes, 0u);
    EXPECT_LE(machine.nAvailableBytes, machine.nTotalBytes);
}

TEST(LogMessage, HandsRowsToEveryListenerInOrder)
{
    struct CRecorder : CLogListener
    {
        // Both recorders append to the same vector, so the order across listeners can be seen.
        std::vector<QString>* pRows;
        QString sTag;
        void OnLogRow(const QString& sRow) override { pRows->push_back(sTag + sRow); }
    };
    std::vector<QString> rows;
    CRecorder first, second;
    first.pRows = second.pRows = &rows;
    first.sTag = QStringLiteral("1:");
    second.sTag = QStringLiteral("2:");
    AddLogListener(&first);
    AddLogListener(&second);
    AddLogListener(&first); // twice: still once

    LogMessage(static_cast<const char*>(nullptr));
    EXPECT_TRUE(rows.empty());
    LogMessage("Start");
    // A second registration of the first recorder would make this three rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("1:")));
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("2:")));
    // The pattern is anchored at the start, so the two-character tag has to be cut off first.
    EXPECT_TRUE(kRowPattern.match(rows[0].mid(2)).hasMatch()) << rows[0].toStdString();

    RemoveLogListener(&first);
    LogMessage("Next");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("2:")));
    RemoveLogListener(&second);
    LogMessage("Nobody");
    EXPECT_EQ(rows.size(), 3u);
}

TEST(LogMessage, PumpsPendingEventsWithAndWithoutList)
{
    for (const char* pszText : {static_cast<const char*>(nullptr), "", "text"})
    {
        SCOPED_TRACE(pszText ? pszText : "null");
        bool bRan = false;
        // A queued call runs only when the event loop processes events, so bRan can be true below
        // only if LogMessage did that before returning, even for null or empty text. This needs an
        // existing QCoreApplication.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&bRan] { bRan = true; }, Qt::QueuedConnection);
        LogMessage(pszText);
        EXPECT_TRUE(bRan);
    }
}

TEST(LogClock, ResetRestartsTheElapsedTimeOnTheSteadyClock)
{
    // Starting one hour back (3600000 ms) makes a reset that does nothing fail the first check.
    g_startTicks = GetSteadyMilliseconds() - 3'600'000;
    const std::int64_t nBefore = GetSteadyMilliseconds();
    ResetLogClock();
    EXPECT_GE(g_startTicks, nBefore);
    EXPECT_LE(g_startTicks, GetSteadyMilliseconds());
}
