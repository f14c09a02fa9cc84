#include "adjustment/CrlfWriter.h"
#include "support/FileSizeLimit.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace
{
QByteArray ReadAll(const QString& sPath)
{
    QFile f(sPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}
} // namespace

// Lines of any length come out whole, each "\n" as CR LF, short and long ones in turn.
TEST(CrlfWriter, WritesFormattedLinesOfAnyLengthWithCrLf)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sPath = dir.filePath("out.txt");
    const std::string sLong(3000, 'x');
    const std::string sEdge(511, 'y'); // exactly fills a line-sized buffer with its terminator
    CCrlfWriter f;
    ASSERT_TRUE(f.Open(sPath));
    f.Printf("%16s %16.6lf\n", "P1", 698312.1234564);
    f.Printf("%s\n", sLong.c_str());
    f.Printf("%s", sEdge.c_str());
    f.Printf("%s|%d\n\n", sEdge.c_str(), 7);
    f.Write("a\nb");
    ASSERT_TRUE(f.Close());
    const std::string expected =
        "              P1    698312.123456\r\n" + sLong + "\r\n" + sEdge + sEdge + "|7\r\n\r\na\r\nb";
    EXPECT_EQ(ReadAll(sPath).toStdString(), expected);
}

// A report or check file that cannot be written keeps the previous one whole, and the operator
// is told which file and why (it used to be removed without a word).
TEST(CrlfWriter, AFileThatCannotBeWrittenKeepsThePreviousOneAndIsTold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sPath = dir.filePath("block.trvout");
    CCrlfWriter previous;
    ASSERT_TRUE(previous.Open(sPath));
    previous.Printf("%s\n", std::string(5000, 'p').c_str());
    ASSERT_TRUE(previous.Close());
    const QByteArray before = ReadAll(sPath);
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    for (long long nLimit : {0LL, 100LL, 4999LL})
    {
        SCOPED_TRACE(nLimit);
        const int nResult = RunWithFileSizeLimit(nLimit, [&] {
            CCrlfWriter f;
            f.Open(sPath);
            f.Printf("%s\n", std::string(6000, 'n').c_str());
            if (f.Close())
                return 1;
            return boxes.Shown().size() == 1 &&
                           boxes.Shown()[0].sText == "Unable to save " + sPath + "!\nFile too large"
                       ? 0
                       : 2;
        });
        EXPECT_EQ(nResult, 0);
        EXPECT_EQ(ReadAll(sPath), before);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"block.trvout"});
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.tpsreport")));
    CCrlfWriter f;
    f.Open(dir.filePath("folder.tpsreport"));
    f.Printf("x\n");
    EXPECT_FALSE(f.Close());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].sText, "Unable to save " + dir.filePath("folder.tpsreport") + "!\nIs a directory");
}

// A line put together field by field reads as printf writes it: widths, rounding at the last
// decimal (halves of the binary value included), signs of values that round to zero, numbers
// wider than their field, values that are not numbers, integers.
TEST(CLineBuilder, WritesAsPrintfWrites)
{
    const double values[] = {0.0,     -0.0,       1e-9,        -1e-9,        0.0000005,     0.0000015,
                             2.5e-7,  -0.0000025, 698312.1234564, -4.75e6,    1.0 / 3.0,     123456789012.5,
                             1e300,   -1e-300,    5e-324,      0.1 + 0.2,    1e16 + 1.0,    INFINITY,
                             -INFINITY, NAN,      -NAN,        47.1234565,   -0.5,          99999999999999999.0};
    for (double v : values)
        for (const auto& [nWidth, nPrecision] : {std::pair(16, 6), std::pair(12, 6), std::pair(4, 3), std::pair(0, 0)})
        {
            char expected[512];
            std::snprintf(expected, sizeof expected, "%*s %*.*lf|", 10, "P 1", nWidth, nPrecision, v);
            CLineBuilder line;
            line.Text("P 1", 10).Text(" ").Fixed(v, nWidth, nPrecision).Text("|");
            EXPECT_EQ(std::string(expected), line.Str()) << v << " %" << nWidth << "." << nPrecision << "lf";
        }
    for (int n : {0, 7, -12, 2147483647, -2147483647 - 1})
        EXPECT_EQ("[" + std::to_string(n) + "]", CLineBuilder().Text("[").Int(n).Text("]").Str());
    EXPECT_EQ("a-long-name", CLineBuilder().Text("a-long-name", 4).Str());
}
