/*
 * Runs the desktop, dialog and system information helpers with their surroundings replaced where
 * that is possible. Requests to open a target go to a recording opener, folder prompts to a
 * scripted dialog service, and the memory and adapter functions get prepared text or a temporary
 * directory tree. Splash screen and screen size are compared with the running Qt application,
 * which must exist before these tests start. The opener is shared state, so the test that replaces
 * it also puts the previous one back.
 */
#include "nertools/Desktop.h"
#include "nertools/Dialogs.h"
#include "nertools/SystemInfo.h"
#include "ZtVersion.h"

#include "ui/DialogService.h"
#include "ui/UrlOpener.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace
{
// Looks through the application's top-level widgets, because NVT_ShowSplashScreen hands back a
// result code and not the widget.
int VisibleSplashScreens()
{
    int n = 0;
    for (QWidget* p : QApplication::topLevelWidgets())
        if (qobject_cast<QSplashScreen*>(p) && p->isVisible())
            ++n;
    return n;
}

void WriteFile(const QString& sPath, const QByteArray& bytes)
{
    // QFile creates the file but not its folders.
    QDir().mkpath(QFileInfo(sPath).absolutePath());
    QFile file(sPath);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

TEST(Desktop, ShellExecuteHandsTargetToTheDesktop)
{
    // The recording opener takes the requests instead of the desktop, so nothing is opened.
    QList<QUrl> urls;
    // The lambda refers to the local list, so it must not stay installed after this test.
    const UiUrlOpener previous = UiSetUrlOpener([&urls](const QUrl& url) {
        urls.append(url);
        return true;
    });

    QTemporaryDir dir;
    // The report is never created; only the request for it is looked at.
    const QString sReport = dir.filePath(QStringLiteral("Bundle/report.txt"));
    EXPECT_NE(NVT_ShellExecute(sReport, QStringLiteral("explorer"), QStringLiteral("open"), 1), 0);
    EXPECT_NE(NVT_ShellExecute(QStringLiteral("https://srtm.example.org/tiles"), QString(), QStringLiteral("open"), 3), 0);
    // Another verb than open and a blank target both give 0 and must not reach the opener, which
    // the count of 2 below confirms.
    EXPECT_EQ(NVT_ShellExecute(sReport, QString(), QStringLiteral("print"), 1), 0);
    EXPECT_EQ(NVT_ShellExecute(QStringLiteral("  "), QString(), QStringLiteral("open"), 1), 0);

    // Put back before the ASSERT, which could leave the test early.
    UiSetUrlOpener(previous);
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(sReport));
    EXPECT_EQ(urls[1], QUrl(QStringLiteral("https://srtm.example.org/tiles")));
}

TEST(Desktop, SplashScreenShownForTheTimeGiven)
{
    QPixmap bitmap(32, 16);
    bitmap.fill(Qt::blue);
    ASSERT_NE(NVT_ShowSplashScreen(bitmap, 100), 0);
    EXPECT_EQ(VisibleSplashScreens(), 1);
    // The call above returns while the splash is still up. Waiting here runs the event loop so
    // that it can close; 10 seconds for a 100 ms splash leaves room for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([] { return VisibleSplashScreens() == 0; }, 10000));
    EXPECT_EQ(NVT_ShowSplashScreen(QPixmap(), 100), 0);
}

TEST(Desktop, PickFolderGoesThroughTheDialogService)
{
    CScriptedDialogService dialogs;
    CDialogServiceGuard guard(dialogs);
    // Answers are used in the order they are queued: first the path, then the cancel.
    dialogs.QueuePath(QStringLiteral("/data/dems"));
    dialogs.QueueCancel();
    EXPECT_EQ(NVT_PickFolderPath(QStringLiteral("Select DEMs folder"), QStringLiteral("/data"), nullptr),
              QStringLiteral("/data/dems"));
    // A cancelled prompt comes back as an empty path, yet still counts among the requests.
    EXPECT_TRUE(NVT_PickFolderPath(QStringLiteral("Select images folder"), QString(), nullptr).isEmpty());
    ASSERT_EQ(dialogs.Requests().size(), 2u);
    EXPECT_EQ(dialogs.Requests()[0].eKind, CScriptedDialogService::EKind::PickFolder);
    EXPECT_EQ(dialogs.Requests()[0].sTitle, QStringLiteral("Select DEMs folder"));
    EXPECT_EQ(dialogs.Requests()[0].sStartPath, QStringLiteral("/data"));
}

TEST(SystemInfo, VersionAndScreen)
{
    QString sVersion;
    QString sSecond;
    ASSERT_NE(NVT_GetVersionInfo(QStringLiteral("ZelTrovik"), sVersion, sSecond), 0);
    EXPECT_EQ(sVersion, QStringLiteral(ZT_VERSION_TEXT));
    // The numbers, then the source revision when the build had one.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+, \\d+, \\d+, \\d+( \\([0-9a-f]+\\+?\\))?$"))
                    .match(sVersion).hasMatch()) << sVersion.toStdString();

    int nWidth = 1024;
    int nHeight = 768;
    ASSERT_NE(NVT_GetScreenSize(nWidth, nHeight), 0);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(QSize(nWidth, nHeight), screen);
    EXPECT_EQ(NVT_GetResolution(), QStringLiteral("%1 x %2 pixels").arg(screen.width()).arg(screen.height()));
}

TEST(SystemInfo, MemoryAndAdaptersFromSystemFiles)
{
    // kB are divided by 1024 and rounded down: 16316412 / 1024 is 15933.99 and gives 15933,
    // 9339484 / 1024 is 9120.6 and gives 9120.
    EXPECT_EQ(NvtRamInfoFromMeminfo("MemTotal:       16316412 kB\nMemFree:  100 kB\nMemAvailable:    9339484 kB\n"),
              QStringLiteral("Total: 15933 MB, available: 9120 MB"));
    // Without a MemAvailable line that part of the text is left out.
    EXPECT_EQ(NvtRamInfoFromMeminfo("MemTotal: 2048 kB\n"), QStringLiteral("Total: 2 MB"));
    EXPECT_EQ(NvtRamInfoFromMeminfo("garbage"), QStringLiteral("unknown"));

    QTemporaryDir sys;
    const QString sDrm = sys.filePath(QStringLiteral("class/drm"));
    // card10 is written first and must be listed last: the order follows the card number, while
    // plain text order would put card10 before card2.
    WriteFile(sDrm + QStringLiteral("/card10/device/uevent"), "DRIVER=nouveau\nPCI_ID=10DE:1C82\n");
    WriteFile(sDrm + QStringLiteral("/card1/device/uevent"), "DRIVER=amdgpu\nPCI_CLASS=30000\nPCI_ID=1002:67DF\n");
    // An empty uevent still counts as an adapter, with its driver unknown.
    WriteFile(sDrm + QStringLiteral("/card2/device/uevent"), "");
    // Connectors and render nodes share the folder with the cards but must not be listed.
    WriteFile(sDrm + QStringLiteral("/card1-HDMI-A-1/status"), "connected\n");
    WriteFile(sDrm + QStringLiteral("/renderD128/dev"), "226:128\n");
    EXPECT_EQ(NvtDisplayAdapters(sys.path()),
              (QStringList{QStringLiteral("card1: amdgpu, PCI 1002:67DF"), QStringLiteral("card2: unknown driver"),
                           QStringLiteral("card10: nouveau, PCI 10DE:1C82")}));
    EXPECT_TRUE(NvtDisplayAdapters(sys.filePath(QStringLiteral("none"))).isEmpty());
}

