#include "adjustment/CrlfWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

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
