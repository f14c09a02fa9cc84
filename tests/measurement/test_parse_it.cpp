// The delimited text parser: how separators and spaces make fields, the field accessors, and
// files (zero bytes, encodings, empty and read-only files, a second file without Reset).
#include "measurement/ParseIt.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace
{
// Field numbers start at 1, so the loop includes the count itself.
QStringList Fields(const CParseIt& parser)
{
    QStringList fields;
    for (int n = 1; n <= parser.GetFieldCount(); ++n)
        fields << parser.GetField(n).Text();
    return fields;
}

// The file is flushed and closed when f goes out of scope, before the caller opens the path.
// WriteOnly truncates, so one name can be used again for several contents.
QString WriteFile(const QTemporaryDir& dir, const char* pszName, const QByteArray& bytes)
{
    const QString sPath = dir.filePath(pszName);
    QFile f(sPath);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return sPath;
}
} // namespace

TEST(ParseIt, SplitsTextsIntoFields)
{
    // The rules behind the table: a run of blanks is one separator, while every other separator
    // ends a field of its own. In "a, b" the comma ends "a" and the blank ends an empty field
    // before "b". Leading blanks give no field, but a separator at the end gives a last empty one.
    // Where blank is not a separator, blanks stay in the text.
    const struct
    {
        const char* pszName;
        QString sText;
        QString sSeparators;
        QStringList fields;
    } cases[] = {
        {"blank", "a b", ", ", {"a", "b"}},
        {"three blanks", "a   b", ", ", {"a", "b"}},
        {"leading blanks", "  a", ", ", {"a"}},
        {"two commas", "a,,b", ", ", {"a", "", "b"}},
        {"comma and blank", "a, b", ", ", {"a", "", "b"}},
        {"trailing blank", "a ", ", ", {"a", ""}},
        {"trailing separator", "a,b,", ",", {"a", "b", ""}},
        {"blank is no separator", " a b ", ",", {" a b "}},
        {"CR LF lines", "l1\r\nl2\r\n", "\n\r", {"l1", "", "l2", "", ""}},
        {"empty text", "", ", ", {""}},
        {"two tabs", "a\t\tb", ", \t", {"a", "", "b"}},
        {"tab then blanks", "a\t  b", ", \t", {"a", "", "b"}},
        {"no separators", "a,b", "", {"a,b"}},
        {"ten separators keep nine", "a9b8c", "0123456789", {"a9b", "c"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CParseIt parser;
        ASSERT_TRUE(parser.Parse(c.sText, c.sSeparators));
        EXPECT_EQ(Fields(parser), c.fields);
        // Only the first nine separators are kept. Of "0123456789" the 9 is dropped and becomes
        // plain text, so "a9b8c" splits at the 8 alone.
        EXPECT_EQ(parser.GetSeparators(), c.sSeparators.left(9));
    }
}

TEST(ParseIt, FieldAccessorsAndConversions)
{
    CParseIt parser;
    EXPECT_EQ(parser.GetSeparators(), ",");
    EXPECT_FALSE(parser.Parse());   // nothing held
    ASSERT_TRUE(parser.Parse(" 12abc,x,1.5e3,-7,h\u00e9llo", ","));
    ASSERT_EQ(parser.GetFieldCount(), 5);

    int n = -1;
    long l = -1;
    double d = -1;
    QString s = "untouched";
    // Numbers are read from the start of the field: the leading blank is skipped and the letters
    // after 12 are ignored.
    EXPECT_TRUE(parser.GetField(1, n));
    EXPECT_EQ(n, 12);
    // True means that the field exists, not that it holds a number; "x" reads as 0.
    EXPECT_TRUE(parser.GetField(2, l));
    EXPECT_EQ(l, 0);
    EXPECT_TRUE(parser.GetField(3, d));
    EXPECT_EQ(d, 1500.0);
    EXPECT_EQ(parser.GetField(4).AsInt(), -7);
    // AsString gives UTF-8, in which the accented letter takes two bytes.
    EXPECT_STREQ(parser.GetField(5).AsString(), "h\xc3\xa9llo");

    // Fields 0 and count + 1 are out of range.
    for (int nOut : {0, 6})
    {
        SCOPED_TRACE(nOut);
        n = l = -1;
        d = -1;
        EXPECT_FALSE(parser.GetField(nOut, n));
        EXPECT_FALSE(parser.GetField(nOut, l));
        EXPECT_FALSE(parser.GetField(nOut, d));
        EXPECT_EQ(n, -1);
        EXPECT_EQ(l, -1);
        EXPECT_EQ(d, -1);
        EXPECT_TRUE(parser.GetField(nOut).Text().isEmpty());
        s = "untouched";
        // Unlike the numeric overloads, which leave the variable alone, the text overload empties
        // it when the field is out of range.
        EXPECT_FALSE(parser.GetField(nOut, s));
        EXPECT_TRUE(s.isEmpty());
    }

    // A buffer gets at most its size, cut between characters.
    char buffer[8];
    // The filler makes a missing terminator visible in the comparisons below.
    std::memset(buffer, 'z', sizeof buffer);
    // Three bytes hold two plus the terminator. After "h" the two-byte letter no longer fits, and
    // half of it must not be written.
    EXPECT_TRUE(parser.GetField(5, buffer, 3));
    EXPECT_STREQ(buffer, "h");
    EXPECT_TRUE(parser.GetField(5, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "h\xc3\xa9llo");
    EXPECT_FALSE(parser.GetField(6, buffer, sizeof buffer));
    // A buffer of size 0 has no room even for the terminator, so the call fails although field 1
    // exists.
    EXPECT_FALSE(parser.GetField(1, buffer, 0));

    // A second text is refused until Reset.
    EXPECT_FALSE(parser.Parse("a;b", ";"));
    // The refused call must leave fields and separators as they were, unlike a refused ParseFile,
    // which replaces the separators.
    EXPECT_EQ(parser.GetFieldCount(), 5);
    EXPECT_EQ(parser.GetSeparators(), ",");
    parser.Reset();
    EXPECT_EQ(parser.GetFieldCount(), 0);
    EXPECT_EQ(parser.GetSeparators(), ",");
    EXPECT_TRUE(parser.Parse("a;b", ";"));
    EXPECT_EQ(Fields(parser), QStringList({"a", "b"}));

    CParseField field;
    field = "3.25";
    EXPECT_EQ(field.AsDouble(), 3.25);
    field = QString("9");
    CParseField copy;
    copy = field;
    EXPECT_EQ(copy.AsLong(), 9);
}

TEST(ParseIt, ReadsFiles)
{
    QTemporaryDir dir;
    const struct
    {
        // The explicit length 7 keeps the bytes after the zero, where a plain literal would stop.
        // The literals are split after the byte-order mark because a hex escape would swallow
        // following letters such as "ca". In the Latin-1 row the byte e9 is followed by a comma,
        // which is not valid UTF-8.
        const char* pszName;
        QByteArray bytes;
        bool bOk;
        QStringList fields;
    } cases[] = {
        {"zero byte ends the text", QByteArray("a,b\0c,d", 7), true, {"a", "b"}},
        {"UTF-8 with byte-order mark", "\xef\xbb\xbf" "caf\xc3\xa9,1", true, {"caf\u00e9", "1"}},
        {"two byte-order marks: one is dropped", "\xef\xbb\xbf\xef\xbb\xbf" "a,1", true,
         {QString(QChar(0xFEFF)) + "a", "1"}},
        {"Latin-1", "caf\xe9,1", true, {"caf\u00e9", "1"}},
        {"empty file", "", false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CParseIt parser;
        EXPECT_EQ(parser.ParseFile(WriteFile(dir, "f.txt", c.bytes), ","), c.bOk);
        EXPECT_EQ(Fields(parser), c.fields);
    }

    // An empty file is held all the same: a text is refused, a parse gives one empty field.
    CParseIt empty;
    EXPECT_FALSE(empty.ParseFile(WriteFile(dir, "empty.txt", ""), ";"));
    EXPECT_FALSE(empty.Parse("a", ","));
    EXPECT_TRUE(empty.Parse());
    EXPECT_EQ(Fields(empty), QStringList({""}));

    // A read-only file is read.
    const QString sReadOnly = WriteFile(dir, "ro.txt", "1 2 3");
    QFile::setPermissions(sReadOnly, QFileDevice::ReadOwner);
    CParseIt parser;
    EXPECT_TRUE(parser.ParseFile(sReadOnly, " "));
    EXPECT_EQ(Fields(parser), QStringList({"1", "2", "3"}));

    // A second file without Reset: refused, fields kept, but the separators already replaced.
    EXPECT_FALSE(parser.ParseFile(WriteFile(dir, "g.txt", "4;5"), ";"));
    EXPECT_EQ(Fields(parser), QStringList({"1", "2", "3"}));
    EXPECT_EQ(parser.GetSeparators(), ";");

    CParseIt missing;
    // A file that cannot be opened leaves nothing held, unlike an empty one, so a text is accepted
    // afterwards.
    EXPECT_FALSE(missing.ParseFile(dir.filePath("missing.txt"), ","));
    EXPECT_EQ(missing.GetFieldCount(), 0);
    EXPECT_TRUE(missing.Parse("x", ","));   // nothing was held
}
