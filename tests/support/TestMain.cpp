// Common main of the test executables: the QApplication on the offscreen platform, set up by
// the programs' own start-up code, and a temporary home so that no test touches the user's
// profile or configuration.
#include "support/TestData.h"
#include "ui/AppInit.h"

#include <ossim/init/ossimInit.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    UseTemporaryHome(home.path());

    QApplication app(argc, argv);
    UiInitApplication();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ossimInit::instance()->finalize();
    return result;
}
