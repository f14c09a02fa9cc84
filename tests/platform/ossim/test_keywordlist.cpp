/*
 * Checks that keyword lists survive a trip through text: what is read, written and read again must
 * give the same map. Small files are written byte for byte into temporary folders, so line ends,
 * quotes and cut-off lines reach the parser as typed. Other cases cover input and values that must
 * be refused, where the list has to report a reason and leave neither partial entries nor a
 * partial file behind.
 */
#include "support/TestData.h"

#include <ossim/base/ossimKeywordlist.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
// EXPECT is used because ASSERT cannot stand in a function that returns a value. The file closes
// on return, so its bytes are on disk before the caller parses them.
std::string writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path.toStdString();
}
}

TEST(ossimKeywordlist, ReadsTheReferenceGeomUnchangedAndWritesItBack)
{
    const std::string path = TestDataPathStd("geom/phr_gizeh_img2.geom");
    ossimKeywordlist kwl(path, ':');
    ASSERT_FALSE(kwl.getErrorStatus()) << kwl.getErrorMessage();
    EXPECT_EQ(kwl.getSize(), 151u);
    EXPECT_STREQ(kwl.find("type"), "ossimRpcModel");
    // Values are kept as text, so every digit of the file must still be there.
    EXPECT_STREQ(kwl.find("line_den_coeff_01"), "-0.00302100649283181");
    // A key with an empty value gives an empty string; only an absent key gives null, as checked
    // below.
    EXPECT_STREQ(kwl.find("image_id"), "");
    // The prefix and key are joined: this finds "adjustment_0.adj_param_4.units".
    EXPECT_STREQ(kwl.find("adjustment_0.", "adj_param_4.units"), "degrees");
    EXPECT_EQ(kwl.find("no_such_key"), nullptr);

    QTemporaryDir dir;
    const std::string out = dir.filePath("copy.geom").toStdString();
    ASSERT_TRUE(kwl.write(out));
    ossimKeywordlist back(out, ':');
    ASSERT_FALSE(back.getErrorStatus()) << back.getErrorMessage();
    // The maps are compared, not the bytes, so the layout of the written file may differ.
    EXPECT_EQ(back.getMap(), kwl.getMap());
    // No temporary file is left beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(ossimKeywordlist, AcceptsCrLfCommentsAndBlankLines)
{
    QTemporaryDir dir;
    const std::string path =
        writeFile(dir, "prefs.txt", "// comment\r\na.b:  one two \r\n\r\nc:0\r\nd: $(X)/y\r\nc: 1\r\n");
    ossimKeywordlist kwl(path, ':');
    ASSERT_FALSE(kwl.getErrorStatus()) << kwl.getErrorMessage();
    // Spaces around the value are dropped and the one inside it stays.
    EXPECT_EQ(kwl.findKey("a.b"), "one two");
    EXPECT_EQ(kwl.findKey("c"), "1"); // a repeated key: the last value holds
    // The list leaves "$(X)" as it stands and does not expand it.
    EXPECT_EQ(kwl.findKey("d"), "$(X)/y");
    EXPECT_EQ(kwl.getSize(), 3u);
}

TEST(ossimKeywordlist, TripleQuotedValuesLoseTheirQuotesAndMaySpanLines)
{
    QTemporaryDir dir;
    const std::string path = writeFile(dir, "quoted.geom",
                                       "a: \"\"\"one\"\"\"\r\nb:  \"\"\"two\r\nthree: 3\r\n\"\"\"\r\nc: \"plain\"\r\n");
    ossimKeywordlist kwl(path, ':');
    ASSERT_FALSE(kwl.getErrorStatus()) << kwl.getErrorMessage();
    EXPECT_EQ(kwl.findKey("a"), "one");
    // The CRLF inside the value stays, but the one just before the closing quotes is dropped.
    // "three: 3" is part of the value and not a key, so the list holds three entries.
    EXPECT_EQ(kwl.findKey("b"), "two\r\nthree: 3");
    // Single quote marks have no special meaning and remain.
    EXPECT_EQ(kwl.findKey("c"), "\"plain\"");
    EXPECT_EQ(kwl.getSize(), 3u);

    ossimKeywordlist open(writeFile(dir, "open.geom", "a: 1\nb: \"\"\"never\nends\n"), ':');
    EXPECT_TRUE(open.getErrorStatus());
    // The error names the line where the quotes open, not the end of the file. The good first line
    // is not kept either.
    EXPECT_NE(open.getErrorMessage().find("line 2"), std::string::npos) << open.getErrorMessage();
    EXPECT_EQ(open.getSize(), 0u);
}

TEST(ossimKeywordlist, DamagedFilesFailWithTheirReasonAndAddNothing)
{
    QTemporaryDir dir;
    // The binary case gives its length because the text holds a zero byte: 8 characters of "type:
    // x\n" plus 3 bytes make 11. Without it the array would end after 8 bytes and be a valid list.
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"truncated.geom", "line_off: 1\nline_scale: 2\nsamp_num_coe", "line 3"},
        {"binary.geom", QByteArray("type: x\n\0\1\2", 11), "not a text file"},
        {"nokey.geom", "a: 1\n: 2\n", "line 2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ossimKeywordlist kwl(':');
        // An entry made beforehand shows that a failed file changes nothing: the truncated one has
        // two good lines before its third fails, yet the size stays 1.
        kwl.add("kept", "1");
        EXPECT_FALSE(kwl.addFile(writeFile(dir, c.name, c.bytes).c_str()));
        EXPECT_TRUE(kwl.getErrorStatus());
        EXPECT_NE(kwl.getErrorMessage().find(c.reason), std::string::npos) << kwl.getErrorMessage();
        EXPECT_EQ(kwl.getSize(), 1u);
    }
    ossimKeywordlist missing(':');
    EXPECT_FALSE(missing.addFile(dir.filePath("absent.geom").toStdString().c_str()));
}

TEST(ossimKeywordlist, NumbersReadBackExactly)
{
    // Values that are easily lost in text: fractions without an exact binary form, very small
    // exponents, and 2 to the power 52, which needs 16 digits.
    const double values[] = {0.1, -1.0 / 3.0, 6.09420297977076e-06, 1e-300, 4503599627370496.0, 12345.678901234567};
    ossimKeywordlist kwl(':');
    for (int i = 0; i < 6; ++i)
        kwl.add("v.", std::to_string(i).c_str(), values[i]);
    QTemporaryDir dir;
    const std::string path = dir.filePath("n.kwl").toStdString();
    ASSERT_TRUE(kwl.write(path));
    ossimKeywordlist back(path, ':');
    // The comparison is exact, with no tolerance.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ossimString(back.findKey("v." + std::to_string(i))).toDouble(), values[i]);
}

TEST(ossimKeywordlist, FailedWriteLeavesNoFile)
{
    ossimKeywordlist kwl(':');
    kwl.add("a", "1");
    QTemporaryDir dir;
    // The folders are never created, so the file cannot be opened for writing.
    const std::string path = dir.filePath("missing/folder/x.geom").toStdString();
    EXPECT_FALSE(kwl.write(path));
    EXPECT_TRUE(kwl.getErrorStatus());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

// Values that a plain "key:  value" line would not give back: each is written so that the list
// reads back the same, whether it came from a file or was added.
TEST(ossimKeywordlist, ValuesOverLinesOrOpeningWithQuotesReadBackTheSame)
{
    ossimKeywordlist kwl(':');
    // Each value has its own trap. "y: z" on a second line looks like a key, a quote at the very
    // end would touch closing quotes, and "// not a comment" looks like one only at the start of a
    // line.
    const char* values[] = {"x\ny: z",
                            "PHR1A_P_2012\n  second line",
                            "two\r\nthree: 3",
                            "ends in\na \"",
                            "in\"\"\"side",
                            "\"plain\"",
                            "",
                            "// not a comment"};
    for (std::size_t i = 0; i < std::size(values); ++i)
        kwl.add(("k" + std::to_string(i)).c_str(), values[i]);
    ossimKeywordlist fromText(':');
    ASSERT_TRUE(fromText.parseString(kwl.toString())) << fromText.getErrorMessage();
    // The lists must agree in full, so a value that spilled over into an extra key would show as
    // well.
    EXPECT_EQ(fromText.getMap(), kwl.getMap());

    // The fuzz finding: one value over two lines, read and written back.
    ossimKeywordlist found(FuzzInputPath("geom-multiline-value-written-unquoted.geom").toStdString(), ':');
    ASSERT_FALSE(found.getErrorStatus()) << found.getErrorMessage();
    EXPECT_EQ(found.findKey("a"), "x\ny: z");
    QTemporaryDir dir;
    const std::string path = dir.filePath("back.geom").toStdString();
    ASSERT_TRUE(found.write(path)) << found.getErrorMessage();
    ossimKeywordlist back(path, ':');
    ASSERT_FALSE(back.getErrorStatus()) << back.getErrorMessage();
    EXPECT_EQ(back.getMap(), found.getMap());

    // Values holding the triple quote that no list can give back are refused, not written.
    for (const char* unwritable : {"\"\"\"opens", "over\nlines \"\"\" quoted"})
    {
        ossimKeywordlist bad(':');
        // Adding such a value is accepted; the refusal comes from write. The first value would
        // read as the start of a quoted one. The second needs quoting for its line break, and its
        // inner quotes would end it early.
        bad.add("a", unwritable);
        EXPECT_FALSE(bad.write(dir.filePath("bad.geom").toStdString())) << unwritable;
        EXPECT_NE(bad.getErrorMessage().find("a cannot be written"), std::string::npos)
            << bad.getErrorMessage();
        // Both rounds use the same file name, so nothing may be left from the first.
        EXPECT_FALSE(QFile::exists(dir.filePath("bad.geom")));
    }
}
