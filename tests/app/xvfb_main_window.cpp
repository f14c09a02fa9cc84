// The main window on a real X server (run under xvfb-run by ctest): the program's own window
// as the operator sees it, with a screenshot of the screen kept as a test artefact.
#include "app/ZelTrovikDlg.h"

#include "support/TestData.h"
#include "ui/AppInit.h"
#include "ui/ButtonST.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace
{
QString ArtefactPath(const QString& sName)
{
    const QString sFolder = qEnvironmentVariable("ZT_ARTEFACT_DIR", QDir::tempPath());
    QDir().mkpath(sFolder);
    return sFolder + u'/' + sName;
}

/// The whole screen as the X server shows it (ImageMagick's import, as an operator would take
/// it); Qt's grab of the root window when import is missing.
QImage GrabScreen(const QString& sPath)
{
    QFile::remove(sPath);
    QProcess import;
    import.start(QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), sPath });
    if (!import.waitForFinished(30000) || import.exitCode() != 0 || !QFile::exists(sPath))
        QGuiApplication::primaryScreen()->grabWindow(0).save(sPath);
    return QImage(sPath);
}

class MainWindowOnXServer : public ::testing::Test
{
protected:
    CScriptedMessageBoxService m_boxes;
    CMessageBoxServiceGuard m_guard{ m_boxes };
};
} // namespace

TEST_F(MainWindowOnXServer, StartsMaximisedWithTitleLogAndOnlyTheCommandsWithoutAProject)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CZelTrovikDlg dlg;
    dlg.OnInitDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    QTest::qWait(300);

    EXPECT_TRUE(dlg.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(dlg.frameGeometry().united(dlg.geometry()).size(),
              dlg.screen()->availableGeometry().size());
    EXPECT_TRUE(dlg.windowTitle().startsWith(QStringLiteral("ZelTrovik ver. ")));
    EXPECT_TRUE(dlg.windowTitle().contains(QStringLiteral(" - Nerivo Software - ")));
    ASSERT_GE(dlg.m_listLog->count(), 1);
    EXPECT_TRUE(dlg.m_listLog->item(0)->text().contains(QStringLiteral("started")));

    std::vector<QString> enabled;
    for (QAbstractButton* pButton : dlg.CommandButtons())
        if (pButton->isEnabled())
            enabled.push_back(pButton->text());
    EXPECT_EQ(enabled, (std::vector<QString>{ "New", "Open", "Tutorial", "About", "Exit" }));
    for (CButtonST* pToggle : { dlg.m_btnShowTiePoints, dlg.m_btnShowGcp, dlg.m_btnShowCheckPoints, dlg.m_btnImagePreview })
        EXPECT_TRUE(pToggle->isChecked() && !pToggle->isEnabled()) << pToggle->text().toStdString();
    EXPECT_FALSE(dlg.m_btnQualityColors->isChecked());
    EXPECT_FALSE(dlg.m_btnFootPrints->isChecked());

    const QImage screen = GrabScreen(ArtefactPath(QStringLiteral("main_window_start.png")));
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen.size(), dlg.screen()->geometry().size());
    // The status line's light box past its text, the window's dark background in its corner.
    const QRect status = dlg.m_editProjectStatus->rect();
    const QColor statusBox = screen.pixelColor(
        dlg.m_editProjectStatus->mapToGlobal(QPoint(status.right() - 6, status.center().y())));
    EXPECT_GT(statusBox.lightness(), 200);
    const QColor background = screen.pixelColor(dlg.mapToGlobal(QPoint(dlg.width() - 2, dlg.height() - 2)));
    EXPECT_LT(background.lightness(), 120);

    m_boxes.QueueAnswer(EMsgResult::Yes);
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
    {
        std::fprintf(stderr, "No X display: run under xvfb-run.\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    UseTemporaryHome(home.path());

    QApplication app(argc, argv);
    UiInitApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
