// Search Tie Points from the main window on a real X server (run under xvfb-run by ctest), on a
// saved project of the real triplet with tie points: a search without elevation data keeps the
// tie points; the main window's Abort and its close box stop a running search. Built into
// the xvfb_main_window executable.
#include "app/ZelTrovikDlg.h"

#include "SavedTriplet.h"
#include "XCloseRequest.h"
#include "XServerTest.h"

#include "app/ProgressTimeToComplete.h"
#include "app/SearchTiePointDlg.h"
#include "project/PointFiles.h"
#include "ui/ButtonST.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace
{
/// Runs `act` once, as operator input arriving between the search's steps, as soon as the
/// search dialog is on screen and its bar has moved.
class CWhileSearching
{
public:
    explicit CWhileSearching(std::function<void()> act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* pWidget : QApplication::topLevelWidgets())
            {
                auto* pDlg = qobject_cast<CSearchTiePointDlg*>(pWidget);
                if (m_bDone || !pDlg || !pDlg->isVisible() || pDlg->m_progress->value() <= 0)
                    continue;
                m_bDone = true;
                m_timer.stop();
                m_act();
            }
        });
        m_timer.start(20);
    }
    bool Done() const { return m_bDone; }

private:
    std::function<void()> m_act;
    QTimer m_timer;
    bool m_bDone = false;
};
} // namespace

TEST(SearchOnXServer, WithoutElevationKeepsTheTiePointsAndTheMainWindowStopsARunningSearch)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard boxGuard(boxes);
    QTemporaryDir work;
    const QString sParent = QDir(work.path()).canonicalPath();
    const QString sProject = MakeSavedTripletProject(sParent, [](CZelTrovikDlg& dlg) {
        dlg.m_settings.SetValues(QStringLiteral("Tie Points spacing (m)"), {QStringLiteral("10")});
    });
    ASSERT_FALSE(sProject.isEmpty());

    CScriptedDialogService dialogs;
    CDialogServiceGuard dialogGuard(dialogs);
    CZelTrovikDlg dlg;
    ASSERT_NO_FATAL_FAILURE(OpenInShownWindow(dlg, dialogs, sProject));
    const size_t nTiePoints = dlg.m_tiePoints.size();
    const QString sTiePoints = dlg.m_strProjectFolder + PointFiles::AutomaticTiePointsFile;
    const QByteArray before = ReadAll(sTiePoints);
    boxes.Clear();

    // The external DEM off, as after a restart: no grid node has a height. The question is
    // asked and the project keeps its tie points, in memory, in the overview and in the file.
    boxes.QueueAnswer(EMsgResult::No);
    QTest::mouseClick(dlg.m_btnSearchTiePoints, Qt::LeftButton);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].sText.startsWith(QStringLiteral("Unable to find reference elevation model!")));
    EXPECT_EQ(dlg.m_tiePoints.size(), nTiePoints);
    EXPECT_EQ(dlg.m_mapTiePointEnts.size(), nTiePoints);
    EXPECT_EQ(ReadAll(sTiePoints), before);
    EXPECT_TRUE(LogText(dlg).contains(QStringLiteral("have elevation data")) ||
                LogText(dlg).contains(QStringLiteral("has elevation data")));

    // The main window's Abort stops the search at once, without a question; the log says so.
    UseTripletDem(dlg, sParent);
    boxes.Clear();
    dlg.m_listLog->clear();
    {
        CWhileSearching abort([&dlg] {
            GrabScreen(ArtefactPath(QStringLiteral("search_main_window_abort.png")));
            // Through the window system, as the operator's click arrives.
            QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {},
                              dlg.m_btnAbort->mapTo(&dlg, dlg.m_btnAbort->rect().center()));
        });
        QTest::mouseClick(dlg.m_btnSearchTiePoints, Qt::LeftButton);
        EXPECT_TRUE(abort.Done());
    }
    EXPECT_TRUE(LogText(dlg).contains(QStringLiteral("Search aborted"))) << LogText(dlg).toStdString();
    EXPECT_FALSE(dlg.IsJobRunning());
    EXPECT_EQ(dlg.m_bAbort, 0);
    for (const SMessageBoxRequest& box : boxes.Shown())
        ADD_FAILURE() << box.sText.toStdString();

    // The close box during a search asks; Yes stops the search and then ends the window. (The
    // first Yes answers "If you proceed previous results will be deleted." when it is asked.)
    boxes.Clear();
    dlg.m_listLog->clear();
    {
        CWhileSearching close([&dlg, &boxes] {
            boxes.QueueAnswer(EMsgResult::Yes);
            EXPECT_TRUE(SendCloseRequest(dlg));
        });
        boxes.QueueAnswer(EMsgResult::Yes);
        QTest::mouseClick(dlg.m_btnSearchTiePoints, Qt::LeftButton);
        EXPECT_TRUE(close.Done());
    }
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ(boxes.Shown().back().sText, QStringLiteral("Do you really want to exit?"));
    EXPECT_TRUE(LogText(dlg).contains(QStringLiteral("Search aborted"))) << LogText(dlg).toStdString();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}
