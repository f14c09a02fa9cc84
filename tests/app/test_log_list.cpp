// The main window's log list as a log listener: rows appended and scrolled into view.
#include "app/LogList.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QRegularExpression>

#include <memory>

namespace
{
const QRegularExpression kRowPattern(QStringLiteral(
    R"(^\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d - \(elpsed time (\d{4,}):(\d\d)\) (.*) - physical RAM: (\d+)MB/(\d+)MB$)"));
} // namespace

TEST(LogList, AppendsRowsToTheLogList)
{
    InstallLogListListener();
    auto pList = std::make_unique<QListWidget>();
    pList->resize(400, 80);
    pList->show();
    g_pLogList = pList.get();
    ResetLogClock();

    LogMessage(static_cast<const char*>(nullptr));
    EXPECT_EQ(pList->count(), 0);

    LogMessage("");
    ASSERT_EQ(pList->count(), 1);
    EXPECT_EQ(pList->item(0)->text(), QString());

    LogMessage("Iteration nr. 3 - Average RMS: 0.412");
    ASSERT_EQ(pList->count(), 2);
    const QRegularExpressionMatch match = kRowPattern.match(pList->item(1)->text());
    ASSERT_TRUE(match.hasMatch()) << pList->item(1)->text().toStdString();
    EXPECT_EQ(match.captured(1), QStringLiteral("0000")); // the clock was just reset
    EXPECT_EQ(match.captured(2), QStringLiteral("00"));
    EXPECT_EQ(match.captured(3), QStringLiteral("Iteration nr. 3 - Average RMS: 0.412"));
    EXPECT_LE(match.captured(4).toULongLong(), match.captured(5).toULongLong());
    EXPECT_GT(match.captured(5).toULongLong(), 0u);

    // The newest row is scrolled fully into view (rows are wider than the list), however many
    // rows there are.
    for (int i = 0; i < 100; ++i)
        LogMessage(QStringLiteral("row %1").arg(i));
    ASSERT_EQ(pList->count(), 102);
    const QRect lastRow = pList->visualItemRect(pList->item(101));
    EXPECT_GE(lastRow.top(), 0);
    EXPECT_LE(lastRow.bottom(), pList->viewport()->rect().bottom());
    EXPECT_TRUE(pList->item(101)->text().contains(QStringLiteral(" row 99 - physical RAM: ")));

    // Once the window is gone the log no longer reaches the list.
    pList.reset();
    EXPECT_TRUE(g_pLogList.isNull());
    LogMessage("after the window");
}

