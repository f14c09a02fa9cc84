/*
 * Pins the byte layout of CArchive by comparing what it writes with bytes spelled out by hand,
 * then reads those bytes back. Other inputs are built by hand to reach string forms and damaged
 * lengths that the writing tests do not produce. Once a read fails, the archive stays failed and
 * later reads deliver empty or zero values.
 */
#include "project/Archive.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// Takes ints because values above 0x7F would be narrowing errors in a braced list of signed chars;
// the cast keeps the low byte.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}
}

TEST(CArchive, StringLengthPrefixesRoundTripAtEveryBoundary)
{
    struct Case
    {
        qsizetype length;
        QByteArray prefix;
    };
    // One byte holds lengths up to 254; 0xFF announces 16 bits, and 0xFFFF there announces 32. The
    // 16-bit form stops at 65533, because 65534 would be written FF FE FF, the Unicode tag. 70000
    // is 0x00011170, hence 70 11 01 00.
    const Case cases[] = {
        {0, Bytes({0x00})},
        {254, Bytes({0xFE})},
        {255, Bytes({0xFF, 0xFF, 0x00})},
        {65533, Bytes({0xFF, 0xFD, 0xFF})},
        {65534, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {65535, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00})},
        {70000, Bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        QString s;
        // ASCII letters take one UTF-8 byte each, so the size check below can add the character
        // count directly.
        for (qsizetype i = 0; i < c.length; ++i)
            s += QChar('a' + static_cast<int>(i % 26));
        QByteArray data;
        {
            CArchive out(&data);
            // The number after the string exposes a reader that stops at the wrong byte.
            out << s << std::int32_t(7);
            ASSERT_TRUE(out.Ok());
        }
        EXPECT_EQ(data.left(c.prefix.size()), c.prefix);
        EXPECT_EQ(data.size(), c.prefix.size() + c.length + 4);
        CArchive in(data);
        QString back;
        std::int32_t n = 0;
        in >> back >> n;
        EXPECT_TRUE(in.Ok());
        EXPECT_EQ(back, s);
        EXPECT_EQ(n, 7);
        EXPECT_EQ(in.BytesLeft(), 0);
    }
}

TEST(CArchive, NumbersAreLittleEndianAndTextIsUtf8OnAFile)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("values.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    {
        CArchive out(&file, CArchive::store);
        out << std::int32_t(-2) << 1.5 << QString::fromUtf8("Bürgi");
        EXPECT_TRUE(out.Ok());
    }
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // 1.5 is 0x3FF8000000000000, stored low byte first. The length is 6 for five letters because
    // it counts UTF-8 bytes and "ü" takes two.
    EXPECT_EQ(raw, Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 6}) + QByteArray("B\xC3\xBCrgi"));
    // readAll left the position at the end of the file.
    file.seek(0);
    CArchive in(&file, CArchive::load);
    std::int32_t n = 0;
    double d = 0.0;
    QString s;
    in >> n >> d >> s;
    EXPECT_TRUE(in.Ok());
    EXPECT_EQ(n, -2);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(s, QString::fromUtf8("Bürgi"));
}

TEST(CArchive, ReadsUnicodeTaggedAndWindowsLatin1Strings)
{
    // Tag, one-byte length 3, UTF-16LE "Zoë"; tag, 16-bit length 2, "ab"; 8-bit "é" in Latin-1.
    const QByteArray data = Bytes({0xFF, 0xFE, 0xFF, 3, 'Z', 0, 'o', 0, 0xEB, 0,
                                   0xFF, 0xFE, 0xFF, 0xFF, 0x02, 0x00, 'a', 0, 'b', 0,
                                   3, 0xE9, 't', 0xE9});
    // Tagged lengths count UTF-16 units, so 3 covers six bytes. The last string's E9 74 E9 is not
    // valid UTF-8.
    CArchive in(data);
    QString a, b, c;
    in >> a >> b >> c;
    EXPECT_TRUE(in.Ok());
    EXPECT_EQ(a, QString::fromUtf8("Zoë"));
    EXPECT_EQ(b, "ab");
    EXPECT_EQ(c, QString::fromUtf8("été"));
}

TEST(CArchive, ShortOrLyingDataFailsAndStaysFailed)
{
    const struct
    {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"32-bit length beyond the data", Bytes({0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F, 'a', 'b'})},
        {"Unicode length beyond the data", Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 'a', 0})},
        {"16-bit length beyond the data", Bytes({0xFF, 0x00, 0x10, 'a'})},
        {"cut inside the prefix", Bytes({0xFF, 0xFF})},
        {"two Unicode tags", Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0})},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CArchive in(c.data);
        // A failed read must clear the old text, not keep it.
        QString s = "old";
        EXPECT_FALSE(in.Read(s));
        EXPECT_TRUE(s.isEmpty());
        EXPECT_TRUE(in.IsFailed());
        std::int32_t n = 5;
        EXPECT_FALSE(in.Read(n));
        EXPECT_EQ(n, 0);
    }

    // A count of items that the bytes left cannot hold, or a negative one.
    for (std::int32_t claimed : {std::int32_t(0x7FFFFFFF), std::int32_t(-1), std::int32_t(5)})
    {
        QByteArray data;
        {
            CArchive out(&data);
            // After the count, 4 bytes remain: two strings of a length byte and a letter. At one
            // byte an item, a count of 5 is just too many.
            out << claimed << QString("a") << QString("b");
        }
        CArchive in(data);
        std::int32_t n = 0;
        EXPECT_FALSE(in.ReadCount(n, 1)) << claimed;
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(in.IsFailed());
    }
    CArchive in(Bytes({2, 0, 0, 0, 1, 'a', 1, 'b'}));
    std::int32_t n = 0;
    EXPECT_TRUE(in.ReadCount(n, 1));
    EXPECT_EQ(n, 2);
}

TEST(CArchive, WrongDirectionOrClosedDeviceFails)
{
    QFile closed("/nonexistent/never");
    CArchive a(&closed, CArchive::load);
    EXPECT_TRUE(a.IsFailed());
    CArchive in(Bytes({1, 'x'}));
    in << std::int32_t(1);
    EXPECT_TRUE(in.IsFailed());
}
