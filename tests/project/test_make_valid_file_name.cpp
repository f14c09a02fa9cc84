// File names from operator text: the nine characters that file names may not hold.
#include "project/MakeValidFileName.h"

#include <gtest/gtest.h>

// Runs MakeValidFileName over pairs of input and expected name. One underscore replaces one
// forbidden character, so the length stays the same: "../B12" keeps both dots and becomes
// ".._B12". Accented letters, spaces and brackets pass unchanged, and an empty name stays empty.
TEST(MakeValidFileName, ReplacesTheNineCharactersAndKeepsEveryOther)
{
    const struct
    {
        QString sIn;
        QString sOut;
    } cases[] = {
        {QStringLiteral("a:b/c?d"), QStringLiteral("a_b_c_d")},
        {QStringLiteral("<>:\"/\\|?*"), QStringLiteral("_________")},
        {QStringLiteral("Gr\u00fcnd\u00e9 \u00e0"), QStringLiteral("Gr\u00fcnd\u00e9 \u00e0")},
        {QStringLiteral("../B12"), QStringLiteral(".._B12")},
        {QStringLiteral("x.y-z_1 (2)"), QStringLiteral("x.y-z_1 (2)")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sIn.toStdString());
        EXPECT_EQ(MakeValidFileName(c.sIn), c.sOut);
    }
}
