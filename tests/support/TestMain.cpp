// Common main of the test executables: the QApplication on the offscreen platform, set up by
// the programs' own start-up code, and a temporary home so that no test touches the user's
// profile or configuration.
#include "support/TestData.h"
#include "ui/AppInit.h"

#include <ossim/init/ossimInit.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    UseTemporaryHome(home.path());

#if defined(__SANITIZE_THREAD__)
    // OpenCV's own pool runs on TBB, which is not built for ThreadSanitizer, so the hand-over of
    // OpenCV's buffers between its threads is invisible to it: OpenCV works on the calling thread.
    cv::setNumThreads(0);
#endif
    QApplication app(argc, argv);
    UiInitApplication();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ossimInit::instance()->finalize();
    return result;
}
