#include "ui/AppInit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

// Numbers in files use a decimal point whatever the user's locale.
TEST(AppInit, NumericLocaleIsCAfterStartUp)
{
    std::setlocale(LC_NUMERIC, "");
    UiInitApplication();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", 1.5);
    EXPECT_STREQ(buf, "1.50");
    EXPECT_DOUBLE_EQ(std::strtod("2.25", nullptr), 2.25);
}
