/*
 * Runs the NVT_ number and text helpers over tables of inputs and checks both what they return and
 * what they leave in the output argument. The output is filled with a known value before a call
 * where the test must tell an untouched result from a written one. Each loop names its input
 * through SCOPED_TRACE, so a failing row can be found without a debugger.
 */
#include "nertools/Dialogs.h"
#include "nertools/Text.h"

#include <gtest/gtest.h>

TEST(Numbers, ParseWholeTextOrLeaveOutputUnchanged)
{
    struct SCase { const char* text; bool bParses; double dValue; };
    // Blanks around the number are accepted, but the rest must be one complete finite decimal
    // number: "1.5x" is not cut to 1.5, and "1e999" is refused because it overflows a double.
    const SCase cases[] = {
        {"12.5", true, 12.5},   {"  -3 ", true, -3.0},  {"+4", true, 4.0},     {"1e-3", true, 1e-3},
        {".5", true, 0.5},      {"7.", true, 7.0},      {"\t2.25\r\n", true, 2.25},
        {"", false, 0},         {"   ", false, 0},      {"abc", false, 0},     {"12,5", false, 0},
        {"1.5x", false, 0},     {"- 1", false, 0},      {"+-1", false, 0},     {"nan", false, 0},
        {"inf", false, 0},      {"1e999", false, 0},    {"0x10", false, 0},    {"1 2", false, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // No row expects 42, so an output that was overwritten with 0 on failure shows up.
        double dOut = 42.0;
        EXPECT_EQ(NVT_StringToDouble(QString::fromUtf8(c.text), dOut) != 0, c.bParses);
        EXPECT_EQ(dOut, c.bParses ? c.dValue : 42.0);
    }
}

TEST(Numbers, ParseIntegersOrLeaveOutputUnchanged)
{
    struct SCase { const char* text; bool bParses; int nValue; };
    // 2147483647 is the largest 32-bit int; one more must be refused and not wrap to a negative
    // number. "1e3" is a valid double but no integer here.
    const SCase cases[] = {
        {"42", true, 42},          {" -7 ", true, -7},          {"+3", true, 3},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},  {"1.5", false, 0},           {"12abc", false, 0},
        {"", false, 0},            {"0x10", false, 0},          {"1e3", false, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        int nOut = -99;
        EXPECT_EQ(NVT_StringToInt(QString::fromUtf8(c.text), nOut) != 0, c.bParses);
        EXPECT_EQ(nOut, c.bParses ? c.nValue : -99);
    }
}

TEST(Numbers, DoubleToStringWithDecimalsAndBuffer)
{
    struct SCase { double dValue; int nDecimals; int nSize; const char* expected; };
    // A negative count of decimals acts as 0, so 0.75 with -3 gives "1". The size leaves room for
    // a terminator: size 3 cuts "2.00" to the two characters "2.".
    const SCase cases[] = {
        {1.23456, 4, 64, "1.2346"}, {2.0, 2, 64, "2.00"},  {-1234.5, 1, 64, "-1234.5"},
        {0.75, -3, 64, "1"},        {2.0, 2, 3, "2."},    {2.0, 2, 0, ""},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.expected);
        QString sOut;
        // The return value is the length after the cut, 2 for "2.", not the 4 of the full text.
        EXPECT_EQ(NVT_DoubleToString(c.dValue, c.nDecimals, sOut, c.nSize), int(qstrlen(c.expected)));
        EXPECT_EQ(sOut, QString::fromUtf8(c.expected));
    }
}

TEST(Text, ParseStringKeepsPiecesInOrder)
{
    struct SCase { const char* text; QStringList pieces; };
    // Empty pieces count, also after a trailing separator, and blanks are kept; only an empty text
    // gives no piece at all.
    const SCase cases[] = {
        {"3:5:7", {"3", "5", "7"}},
        {"", {}},
        {"single", {"single"}},
        {"a::b", {"a", "", "b"}},
        {"a:", {"a", ""}},
        {" x : y ", {" x ", " y "}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The old entry must be gone afterwards, even when the text yields no pieces.
        QStringList pieces{QStringLiteral("left over")};
        EXPECT_EQ(NVT_ParseString(QString::fromUtf8(c.text), u':', pieces), c.pieces.size());
        EXPECT_EQ(pieces, c.pieces);
    }
}

TEST(Text, MakeFilterPairGivesQtFilter)
{
    QString sFilter;
    EXPECT_GT(NVT_MakeFilterPair(QStringLiteral("TIFF Image (*.tif)|*.tif||"), 256, sFilter), 0);
    EXPECT_EQ(sFilter, QStringLiteral("TIFF Image (*.tif)"));
    // The semicolons between patterns become blanks, the separator Qt expects inside the
    // parentheses.
    EXPECT_GT(NVT_MakeFilterPair(QStringLiteral("DEM File (*.gtif;*.tif;*.img)|*.gtif;*.tif;*.img||"), 256, sFilter), 0);
    EXPECT_EQ(sFilter, QStringLiteral("DEM File (*.gtif *.tif *.img)"));

    // A filter that does not fit is refused whole, never cut.
    EXPECT_EQ(NVT_MakeFilterPair(QStringLiteral("TIFF Image (*.tif)|*.tif||"), 10, sFilter), 0);
    // sFilter still held the DEM filter, so a refusal has to clear it.
    EXPECT_TRUE(sFilter.isEmpty());
    EXPECT_EQ(NVT_MakeFilterPair(QStringLiteral("||"), 256, sFilter), 0);
}
