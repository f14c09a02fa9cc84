/*
 * Drives the main window and a few of its dialogs in-process and checks what a user would see:
 * enabled buttons, icons, overview layers, message boxes and project files. Tests based on the
 * fixture get a window that has finished OnInitDialog, put project state straight into its
 * members, let the enable rules run again and compare the enabled buttons as sets of names.
 * Message boxes go to a scripted service that records them, so an answer has to be queued before
 * the action that asks. Modal dialogs block the call that opens them, so they are handled from a
 * zero timer or runner set up beforehand. The later tests build their own dialogs or windows,
 * because they change the environment first or check what destruction leaves on disk.
 */
#include "app/AboutDlg.h"
#include "app/ImagesManagerDlg.h"
#include "app/ButtonIcons.h"
#include "app/GeoProjectionDlg.h"
#include "app/NewProjectDlg.h"
#include "app/ProgressTimeToComplete.h"
#include "app/ZelBundleApp.h"
#include "app/ZelTrovikDlg.h"

#include "NewProjectScript.h"
#include "TripletOverview.h"

#include "measurement/InputValueDlg.h"
#include "nertools/Profile.h"
#include "project/GroundPt.h"
#include "project/LogMessage.h"
#include "project/OverviewDrawing.h"
#include "project/TRImage.h"
#include "ui/ButtonST.h"
#include "ui/DialogService.h"
#include "ui/DirTreeCtrl.h"
#include "ui/HyperLink.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <ossim/elevation/ossimElevManager.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <set>

namespace
{
using Names = std::set<QString>;

/// The command buttons by a name that tells the two "GCP" and "Check Points" buttons apart.
std::vector<std::pair<QString, QAbstractButton*>> NamedButtons(const CZelTrovikDlg& dlg)
{
    // The set comparisons below see just the buttons listed here, so a new command button has to
    // be added by hand. The job test expects the same number, 28, of saved enable states.
    return { { "New", dlg.m_btnNew },
             { "Open", dlg.m_btnOpen },
             { "Save", dlg.m_btnSave },
             { "Project Info", dlg.m_btnProjectInfo },
             { "Tutorial", dlg.m_btnTutorial },
             { "About", dlg.m_btnAbout },
             { "Exit", dlg.m_btnExit },
             { "Settings", dlg.m_btnSettings },
             { "Images Manager", dlg.m_btnImagesManager },
             { "Search Tie Points", dlg.m_btnSearchTiePoints },
             { "Add Tie Points", dlg.m_btnAddTiePoints },
             { "Remove Tie Points", dlg.m_btnRemoveTiePoints },
             { "TPs Manager", dlg.m_btnTpsManager },
             { "GCP manager", dlg.m_btnGcp },
             { "Check Points manager", dlg.m_btnCheckPoints },
             { "Add Ground Point", dlg.m_btnAddGroundPoint },
             { "Abort", dlg.m_btnAbort },
             { "Run Bundle", dlg.m_btnRunBundle },
             { "View Report", dlg.m_btnViewReport },
             { "Thresholds", dlg.m_btnThresholds },
             { "Quality Colors", dlg.m_btnQualityColors },
             { "Tie Points toggle", dlg.m_btnShowTiePoints },
             { "GCP toggle", dlg.m_btnShowGcp },
             { "Check Points toggle", dlg.m_btnShowCheckPoints },
             { "Foot Prints", dlg.m_btnFootPrints },
             { "Image Preview", dlg.m_btnImagePreview },
             { "Reset View", dlg.m_btnResetView },
             { "RPC geom to txt", dlg.m_btnRpcGeomToTxt } };
}

// Visibility plays no part: a hidden button that is enabled would be in the result and break the
// comparison. isEnabled() is also false for a button whose parent is disabled.
Names EnabledButtons(const CZelTrovikDlg& dlg)
{
    Names names;
    for (const auto& [sName, pButton] : NamedButtons(dlg))
        if (pButton->isEnabled())
            names.insert(sName);
    return names;
}

// Turns a set into text for failure messages. Names come out in sorted order, each followed by a
// separator: { "Open", "New" } gives "New; Open; ".
std::string Describe(const Names& names)
{
    std::string s;
    for (const QString& sName : names)
        s += sName.toStdString() + "; ";
    return s;
}

// Rendering at one size lets two icons be compared by their pixels, since QIcon has no comparison
// of its own. An icon without a picture gives a null image, which the start-up test looks for.
QImage IconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(24, 24)).toImage();
}

// Holds one window together with the scripted boxes and the temporary folder it works with. The
// folder belongs to the whole test, so files written for one window are still there for the next
// one that SetUp makes.
class MainWindowTest : public ::testing::Test
{
protected:
    // Tests also call this themselves to get a fresh window. The new window is built and assigned
    // before OnInitDialog runs, and the assignment destroys the old one, so references to the old
    // window are invalid afterwards.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_dlg = std::make_unique<CZelTrovikDlg>();
        m_dlg->OnInitDialog();
        // The start-up boxes are set aside and the record is emptied, so counts in the tests start
        // at zero and cover just the boxes their own actions raise.
        m_startUpBoxes = m_boxes.Shown();
        m_boxes.Clear();
    }

    /// A project folder of the given name with n images (records only: the rules count them).
    void OpenProject(int nImages)
    {
        // The folder string ends in a separator because paths are made by plain appending:
        // ".../p/" and "Bundle/p.trvout" give the report's path. That file name also has to match
        // the project name set next.
        m_dlg->m_strProjectFolder = m_folder.path() + QStringLiteral("/p/");
        m_dlg->m_strProjectName = QStringLiteral("p");
        QDir().mkpath(m_dlg->m_strProjectFolder);
        for (int i = 0; i < nImages; ++i)
            m_dlg->m_images.push_back(new CTRImage(m_dlg.get()));
        // The members above were written directly, without the New or Open command, so the buttons
        // follow the new state only after this call.
        m_dlg->EnableProjectCommands();
    }

    // The order of these members matters. The guard refers to m_boxes and so comes after it, and
    // members are destroyed in reverse, so the window goes first, while the guard, the scripted
    // boxes and the folder still exist.
    CScriptedMessageBoxService m_boxes;
    CMessageBoxServiceGuard m_guard{ m_boxes };
    QTemporaryDir m_folder;
    std::unique_ptr<CZelTrovikDlg> m_dlg;
    std::vector<SMessageBoxRequest> m_startUpBoxes; ///< the boxes OnInitDialog showed
};
} // namespace

// Checks the window as OnInitDialog leaves it, before a project exists: five enabled commands, the
// initial toggles, the title, the first log rows and the elevation preferences file.
TEST_F(MainWindowTest, StartsWithOnlyTheCommandsUsableWithoutAProject)
{
    CZelTrovikDlg& dlg = *m_dlg;
    EXPECT_EQ(EnabledButtons(dlg), (Names{ "New", "Open", "Tutorial", "About", "Exit" }))
        << Describe(EnabledButtons(dlg));

    // The layer toggles start checked though disabled; the others unchecked.
    EXPECT_TRUE(dlg.m_btnShowTiePoints->isChecked());
    EXPECT_TRUE(dlg.m_btnShowGcp->isChecked());
    EXPECT_TRUE(dlg.m_btnShowCheckPoints->isChecked());
    EXPECT_TRUE(dlg.m_btnImagePreview->isChecked());
    EXPECT_FALSE(dlg.m_btnQualityColors->isChecked());
    EXPECT_FALSE(dlg.m_btnFootPrints->isChecked());
    EXPECT_FALSE(dlg.m_btnAddTiePoints->isChecked());
    EXPECT_FALSE(dlg.m_btnRemoveTiePoints->isChecked());
    // isHidden() tells that the button itself was hidden; isVisible() would also be false for a
    // normal button in a window not shown yet.
    EXPECT_TRUE(dlg.m_btnRpcGeomToTxt->isHidden());
    // Every command button finds its icon in the installed theme.
    for (const auto& [sName, pButton] : NamedButtons(dlg))
    {
        // The cast gives null for buttons of another class, which have no IconOut(), and those are
        // skipped.
        if (auto* pIconButton = qobject_cast<CButtonST*>(pButton))
        {
            EXPECT_FALSE(IconImage(pIconButton->IconOut()).isNull()) << sName.toStdString();
        }
    }

    EXPECT_TRUE(dlg.windowTitle().startsWith(QStringLiteral("ZelTrovik ver. ")));
    EXPECT_TRUE(dlg.windowTitle().endsWith(QStringLiteral(" - Nerivo Software - www.nerivo-software.example")))
        << dlg.windowTitle().toStdString();
    EXPECT_EQ(dlg.m_editProjectStatus->text(), QStringLiteral("Create a new project or open an existing one..."));
    EXPECT_TRUE(dlg.windowState() & Qt::WindowMaximized);
    // The whole panel fits a 1366 x 768 screen with a task bar.
    EXPECT_LE(dlg.minimumSizeHint().height(), 720);
    // The height limit of 720 keeps 48 of the 768 rows free, while the width may use the full 1366
    // columns.
    EXPECT_LE(dlg.minimumSizeHint().width(), 1366);
    // item() returns null for a row that does not exist, so the test stops here rather than read a
    // missing row. Further rows after the first two are allowed.
    ASSERT_GE(dlg.m_listLog->count(), 2);
    EXPECT_TRUE(dlg.m_listLog->item(0)->text().contains(QStringLiteral("started")));
    EXPECT_TRUE(dlg.m_listLog->item(1)->text().contains(QStringLiteral("Elevation preferences ")));

    // A fresh install starts without the support-data message: the program's own preferences
    // file is written in its configuration folder and the elevation probe answers.
    EXPECT_TRUE(m_startUpBoxes.empty()) << m_startUpBoxes.front().sText.toStdString();
    EXPECT_TRUE(QFile::exists(dlg.m_strOssimPrefsFile));
    // The expected prefix is read from the environment of the run, so the test depends on
    // XDG_CONFIG_HOME being set.
    EXPECT_TRUE(dlg.m_strOssimPrefsFile.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/ZelTrovik/"));
    EXPECT_NE(dlg.m_pOverview, nullptr);
}

// Runs the enable rules over a table of image count and report, with a new window for each case.
// The comparison is with the whole set, so a button that is enabled too much fails just as one
// that is missing.
TEST_F(MainWindowTest, EnableRulesFollowTheProjectState)
{
    const Names always{ "Save", "Project Info", "Tutorial", "About", "Exit", "Settings", "Images Manager",
                        "Thresholds", "Tie Points toggle", "GCP toggle", "Check Points toggle", "Foot Prints",
                        "Image Preview", "Reset View" };
    const Names oneImage{ "Add Tie Points", "Remove Tie Points", "TPs Manager", "GCP manager",
                          "Check Points manager", "Run Bundle", "Add Ground Point" };
    struct SCase
    {
        int nImages;
        bool bReport;
        Names extra;
    };
    // Each set extends the one before: 14 names are on with any open project, 7 more with one
    // image, Search Tie Points from two images, and 2 more with a report. The last case thus
    // expects 24 of 28, leaving out New, Open, Abort and RPC geom to txt.
    Names twoImages = oneImage;
    twoImages.insert("Search Tie Points");
    Names withReport = twoImages;
    withReport.insert({ "View Report", "Quality Colors" });
    const SCase cases[] = {
        { 0, false, {} },
        { 0, true, {} }, // a report without images: Run Bundle is off, so View Report stays off
        { 1, false, oneImage },
        { 2, false, twoImages },
        { 2, true, withReport },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nImages << " images, report " << c.bReport);
        SetUp();
        OpenProject(c.nImages);
        if (c.bReport)
        {
            // The report is recognised by its place and name; an empty file is enough here. It
            // appears after OpenProject has already set the buttons, hence the extra
            // UpdateControls below.
            QDir().mkpath(m_dlg->m_strProjectFolder + QStringLiteral("Bundle"));
            QFile report(m_dlg->m_strProjectFolder + QStringLiteral("Bundle/p.trvout"));
            ASSERT_TRUE(report.open(QIODevice::WriteOnly));
            report.close();
            m_dlg->UpdateControls();
        }
        Names expected = always;
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(EnabledButtons(*m_dlg), expected) << Describe(EnabledButtons(*m_dlg));
        // The next case uses the same folder. If it stayed, the report of the { 0, true } case
        // would still be found by { 1, false }, which is meant to run without one.
        QDir(m_dlg->m_strProjectFolder).removeRecursively();
    }
}

// Clears just the folder and keeps the two images, so it shows that an empty folder string alone
// counts as no project, whatever records are still loaded.
TEST_F(MainWindowTest, UpdateControlsWithoutAProjectDisablesTheProjectCommands)
{
    OpenProject(2);
    m_dlg->m_strProjectFolder.clear();
    m_dlg->UpdateControls();
    const Names enabled = EnabledButtons(*m_dlg);
    for (const char* pszName : { "Settings", "Images Manager", "Search Tie Points", "Add Tie Points", "Run Bundle",
                                 "View Report", "Quality Colors", "GCP manager" })
        EXPECT_EQ(enabled.count(pszName), 0u) << pszName;
}

// Takes the icon with no GCP, with one and with none again, so the change is shown to work in both
// directions.
TEST_F(MainWindowTest, RunBundleIconTellsWhetherTheProjectHasAGcp)
{
    OpenProject(1);
    const QImage without = IconImage(m_dlg->m_btnRunBundle->IconOut());
    m_dlg->m_mapGcp[QStringLiteral("G1")] = nullptr; // only the count matters here
    m_dlg->UpdateControls();
    const QImage with = IconImage(m_dlg->m_btnRunBundle->IconOut());
    // Emptying the map brings back the first state and also takes the null record out before the
    // window is destroyed.
    m_dlg->m_mapGcp.clear();
    m_dlg->UpdateControls();
    EXPECT_NE(with, without);
    EXPECT_EQ(IconImage(m_dlg->m_btnRunBundle->IconOut()), without);
}

// With one image Search Tie Points is off while other commands are on, so the restore has to bring
// back both kinds of state; simply enabling everything after the job would fail the comparison
// with the set taken before.
TEST_F(MainWindowTest, JobBracketLeavesOnlyAbortAndRestoresEveryState)
{
    CZelTrovikDlg& dlg = *m_dlg;
    OpenProject(1);
    dlg.m_btnShowGcp->setChecked(false);
    const Names before = EnabledButtons(dlg);
    ASSERT_EQ(before.count("Search Tie Points"), 0u); // disabled before the job
    ASSERT_EQ(before.count("Abort"), 0u);

    dlg.DisableControlsForJob();
    EXPECT_TRUE(dlg.IsJobRunning());
    EXPECT_EQ(EnabledButtons(dlg), (Names{ "Abort" })) << Describe(EnabledButtons(dlg));
    // One saved state for each button NamedButtons lists; this number changes together with that
    // list.
    EXPECT_EQ(dlg.m_mapSavedEnable.size(), 28u);
    // The bar itself stays enabled and single menus are switched through their menuAction(),
    // because disabling the bar would take Help away during a job as well.
    EXPECT_TRUE(dlg.m_pMenuBar->isEnabled());
    EXPECT_FALSE(dlg.m_pMenuSettings->menuAction()->isEnabled()) << "coordinate system and DEM wait";
    EXPECT_TRUE(dlg.m_pMenuHelp->menuAction()->isEnabled());
    // A job that stops half-way (failed or aborted) leaves the bar as it was then.
    dlg.m_progress->SetRange(0, 8);
    // Position 3 of 0 to 8 and a text stand for a job cut short; the restore has to bring the bar
    // back to 0 and remove the text.
    dlg.m_progress->SetPos(3);
    dlg.m_progress->SetOperationText(QStringLiteral("(max extimated time)"));

    dlg.RestoreControlsAfterJob();
    EXPECT_FALSE(dlg.IsJobRunning());
    EXPECT_TRUE(dlg.m_pMenuSettings->menuAction()->isEnabled());
    EXPECT_EQ(EnabledButtons(dlg), before) << Describe(EnabledButtons(dlg));
    EXPECT_EQ(dlg.m_progress->value(), 0);
    EXPECT_EQ(dlg.m_progress->text(), QString());

    // Toggle icons follow the check state, not the enable state: an unchecked toggle shows the
    // greyed icon, a checked one (enabled or not) its own.
    EXPECT_EQ(IconImage(dlg.m_btnShowGcp->IconOut()), IconImage(GreyedIcon(ThemeIcon("mark-location"))));
    EXPECT_EQ(IconImage(dlg.m_btnShowTiePoints->IconOut()), IconImage(ThemeIcon("edit-select-all")));
    // Makes a toggle that is checked and disabled at once, then runs an empty job bracket so that
    // its icon is set again. An icon chosen by the enable state would come out greyed here.
    dlg.m_btnFootPrints->setEnabled(false);
    dlg.m_btnFootPrints->setChecked(true);
    dlg.DisableControlsForJob();
    dlg.RestoreControlsAfterJob();
    EXPECT_EQ(IconImage(dlg.m_btnFootPrints->IconOut()), IconImage(ThemeIcon("view-fullscreen")));
}

namespace
{
// Global because the command is a plain function pointer and cannot carry captures. It has to be
// assigned before WaitingCommand runs, since calling an empty std::function throws, and the
// lambdas put in it refer to locals of the running test.
std::function<void()> g_whileCommandRuns;
int g_nCommandInputs = 0;

/// An overview command that waits for points until its input ends; meanwhile g_whileCommandRuns.
void WaitingCommand(VDWG)
{
    // The command marks itself as active, and clears the mark at its end; the tests read this flag
    // to see whether it has really finished.
    COverviewDrawing::Current()->m_bAddTpActive = 1;
    // A zero timer does not call at once but when the event loop next runs, so the callback
    // arrives while the loop below is waiting for input, that is, in the middle of the command.
    QTimer::singleShot(0, [] { g_whileCommandRuns(); });
    // Anything other than a point ends the loop, a cancel included. A count of 0 therefore means
    // the command was stopped before it received a single point.
    while (CadCmdUserInput() == CAD_INPUT_POINT)
        ++g_nCommandInputs;
    COverviewDrawing::Current()->m_bAddTpActive = 0;
}
} // namespace

TEST_F(MainWindowTest, ViewTogglesShowAndHideTheOverviewLayers)
{
    CZelTrovikDlg& dlg = *m_dlg;
    COverviewDrawing& overview = *dlg.m_pOverview;
    // The project comes first because the toggles are disabled without one, and click() does
    // nothing on a disabled button.
    OpenProject(1);
    // Looks the layer up by name at each call, so the answer reflects the drawing as it is at that
    // moment: 1 for visible, 0 for hidden.
    auto visible = [&](const char* pszLayer) {
        return CadLayerGetVisible(CadGetLayerByName(overview.m_hDrawing, QString::fromLatin1(pszLayer)));
    };

    dlg.m_btnShowTiePoints->click();
    EXPECT_FALSE(dlg.m_btnShowTiePoints->isChecked());
    EXPECT_EQ(visible("TP"), 0);
    dlg.m_btnShowGcp->click();
    EXPECT_EQ(visible("GCP"), 0);
    EXPECT_EQ(visible("GCP_Images"), 0);
    dlg.m_btnShowCheckPoints->click();
    EXPECT_EQ(visible("CP"), 0);
    EXPECT_EQ(visible("CP_Images"), 0);
    dlg.m_btnShowTiePoints->click();
    EXPECT_EQ(visible("TP"), 1);
    // Showing the tie points again must leave the GCP layer hidden, so each toggle acts on its own
    // layers.
    EXPECT_EQ(visible("GCP"), 0);

    // GCP needs both of its layers; without "GCP_Images" nothing changes.
    CadLayerDelete(CadGetLayerByName(overview.m_hDrawing, QStringLiteral("GCP_Images")));
    dlg.m_btnShowGcp->click();
    // The button and the layer now disagree on purpose: the click checks the toggle, but "GCP",
    // hidden by the earlier click, stays at 0.
    EXPECT_TRUE(dlg.m_btnShowGcp->isChecked());
    EXPECT_EQ(visible("GCP"), 0);
}

TEST_F(MainWindowTest, ThresholdsOpensTheThresholdsDialog)
{
    OpenProject(1);
    QString sShown;
    // Has to be set before the click, which does not return while the modal dialog is open. The
    // timer fires inside the dialog's own event loop, notes its class and closes it. If no dialog
    // opened, sShown would stay empty and the comparison would fail.
    QTimer::singleShot(0, [&sShown] {
        if (auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        {
            sShown = QString::fromLatin1(pDialog->metaObject()->className());
            pDialog->reject();
        }
    });
    m_dlg->m_btnThresholds->click();
    EXPECT_EQ(sShown, QStringLiteral("CSetupThresholdsDlg"));
}

// Opens each manager, closes it by its close box and then looks at Run Bundle to see whether the
// main window ran its enable rules again.
TEST_F(MainWindowTest, ManagerButtonsOpenTheirManagersAndTheCloseBoxRefreshesTheCommands)
{
    OpenProject(1);
    const struct
    {
        CButtonST* pButton;
        const char* szClass;
        const char* szTitle;
        bool bRefreshes;
    } cases[] = { { m_dlg->m_btnGcp, "CPointManagerDlg", "GCPs Manager", true },
                  { m_dlg->m_btnCheckPoints, "CPointManagerDlg", "Check-Points Manager", true },
                  { m_dlg->m_btnTpsManager, "CTiePointsManagerDlg", "Tie Points Manager", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szTitle);
        // Switched off by hand as a probe: with one image the rules would enable it. It comes back
        // after the two point managers and stays off after the Tie Points Manager, which does not
        // refresh.
        m_dlg->m_btnRunBundle->setEnabled(false); // the refresh enables it again (one image)
        QString sClass, sTitle;
        QTimer::singleShot(0, [&] {
            if (auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            {
                sClass = QString::fromLatin1(pDialog->metaObject()->className());
                sTitle = pDialog->windowTitle();
                pDialog->close(); // the close box
            }
        });
        c.pButton->click();
        EXPECT_EQ(sClass, c.szClass);
        EXPECT_EQ(sTitle, c.szTitle);
        EXPECT_EQ(m_dlg->m_btnRunBundle->isEnabled(), c.bRefreshes);
    }
}

// Clicks three times and expects shown, hidden, shown. The dialog object has to exist after each
// click, also when the window is hidden.
TEST_F(MainWindowTest, ImagesManagerTogglesItsWindowAndRestartsTheLogClock)
{
    OpenProject(1);
    for (bool bShown : { true, false, true })
    {
        // Moves the start of the log clock ten minutes, 600000 ms, into the past. An elapsed time
        // below 60000 ms after the click can then only come from a restart.
        g_startTicks = GetSteadyMilliseconds() - 600000;
        m_dlg->m_btnImagesManager->click();
        ASSERT_NE(m_dlg->m_pImagesManagerDlg, nullptr);
        EXPECT_EQ(m_dlg->m_pImagesManagerDlg->isVisible(), bShown);
        EXPECT_LT(GetSteadyMilliseconds() - g_startTicks, 60000);
    }
}

TEST_F(MainWindowTest, CommandTogglesFollowTheirCommandAndAJobCancelsIt)
{
    CZelTrovikDlg& dlg = *m_dlg;
    COverviewDrawing& overview = *dlg.m_pOverview;
    // Puts the test's own procedure in place of the ADDTP command, so that the button starts
    // WaitingCommand.
    overview.SetCommand(COverviewDrawing::CMD_ADDTP, &WaitingCommand);
    OpenProject(1);
    // Starts the job from inside the running command, which is the situation the cancel is for.
    g_whileCommandRuns = [&dlg] { dlg.DisableControlsForJob(); };
    g_nCommandInputs = 0;

    // Without its procedure REMOVETP does nothing: the toggle does not stay checked.
    overview.SetCommand(COverviewDrawing::CMD_REMOVETP, nullptr);
    dlg.m_btnRemoveTiePoints->click();
    EXPECT_FALSE(dlg.m_btnRemoveTiePoints->isChecked());

    // ADDTP runs until the job bracket cancels it; then the toggle shows it stopped.
    dlg.m_btnAddTiePoints->click();
    // click() returns only after the command has ended, so these checks see the state after the
    // cancel. The job itself goes on until RestoreControlsAfterJob.
    EXPECT_EQ(overview.m_bAddTpActive, 0);
    EXPECT_FALSE(dlg.m_btnAddTiePoints->isChecked());
    EXPECT_EQ(g_nCommandInputs, 0);
    EXPECT_TRUE(dlg.IsJobRunning());
    EXPECT_EQ(dlg.m_bJobRunning, 1);
    dlg.RestoreControlsAfterJob();
    EXPECT_EQ(dlg.m_bJobRunning, 0);

    // Exit and the close box answered Yes end a running command before the window ends.
    for (bool bCloseBox : { false, true })
    {
        SCOPED_TRACE(bCloseBox ? "close box" : "Exit");
        // The first pass ends with the window hidden, so the second needs it shown again before it
        // can test the close box.
        dlg.show();
        g_whileCommandRuns = [&] {
            // The answer is queued first because the question is asked within the close or exit
            // call that follows.
            m_boxes.QueueAnswer(EMsgResult::Yes);
            if (bCloseBox)
                dlg.close();
            else
                dlg.OnExit();
        };
        dlg.m_btnAddTiePoints->click();
        EXPECT_EQ(overview.m_bAddTpActive, 0);
        EXPECT_FALSE(dlg.isVisible());
    }
}

// Goes through both ways out, first answered No and then Yes. Each question uses up one queued
// answer, so one is queued before each call.
TEST_F(MainWindowTest, ExitAndCloseAskAndNoLeavesEverythingUntouched)
{
    CZelTrovikDlg& dlg = *m_dlg;
    OpenProject(2);
    const Names before = EnabledButtons(dlg);

    m_boxes.QueueAnswer(EMsgResult::No);
    dlg.OnExit();
    m_boxes.QueueAnswer(EMsgResult::No);
    dlg.close();
    ASSERT_EQ(m_boxes.Shown().size(), 2u);
    for (const SMessageBoxRequest& box : m_boxes.Shown())
    {
        EXPECT_EQ(box.sText, QStringLiteral("Do you really want to exit?"));
        EXPECT_EQ(box.eButtons, EMsgButtons::YesNo);
        EXPECT_EQ(box.eIcon, EMsgIcon::Question);
    }
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.m_images.size(), 2u);
    EXPECT_EQ(EnabledButtons(dlg), before);

    // Enter and Escape do nothing and ask nothing.
    for (int nKey : { Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter })
    {
        // The events are sent straight to the window, without needing focus. A plain QDialog would
        // reject itself on Escape and press its default button on Enter, so this shows the window
        // handles these keys differently.
        QKeyEvent press(QEvent::KeyPress, nKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &press);
    }
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(m_boxes.Shown().size(), 2u);

    m_boxes.QueueAnswer(EMsgResult::Yes);
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    // QDialog's own handling of a close ends in Rejected, so Accepted shows that the close box
    // takes the same way out as Exit.
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // A second window is needed for Exit because the first has already ended. This destroys the
    // window dlg refers to, so the rest goes through m_dlg.
    SetUp();
    m_boxes.QueueAnswer(EMsgResult::Yes);
    m_dlg->OnExit();
    EXPECT_FALSE(m_dlg->isVisible());
    EXPECT_EQ(m_dlg->result(), QDialog::Accepted);
}

TEST_F(MainWindowTest, MissingTutorialGivesTheWarning)
{
    // The warning is the answer to a missing file, so the test stops here if a tutorial exists at
    // that path.
    ASSERT_FALSE(QFile::exists(CZelTrovikDlg::TutorialPath()));
    EXPECT_TRUE(CZelTrovikDlg::TutorialPath().endsWith(QStringLiteral("/tutorial/test_main_window.chm")));
    m_dlg->OnTutorial();
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].sText,
              QStringLiteral("The tutorial was not present. Please contact Nerivo Software to get the tutorial."));
    EXPECT_EQ(m_boxes.Shown()[0].eIcon, EMsgIcon::Warning);
}

TEST(NewProjectDialog, NameRulesPathAndRememberedFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The canonical path has symbolic links resolved. Temporary folders may be reached through a
    // link, and the comparisons below are plain string comparisons.
    const QString sStart = QDir(folder.path()).canonicalPath();
    QDir().mkpath(sStart + QStringLiteral("/work"));
    // Stores the remembered folder before the dialog is made, so the dialog starts in a known
    // place and not where an earlier run left off.
    ASSERT_NE(NVT_WriteUserProfileString(QStringLiteral("NewProject"), QStringLiteral("CurrentFolder"), sStart), 0);

    CNewProjectDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Select new project folder and name"));
    EXPECT_EQ(dlg.GetFolder(), sStart);
    EXPECT_FALSE(dlg.m_btnOk->isEnabled());

    // A name must be one real folder name: empty names, either kind of slash, "." and ".." are
    // refused. Two points inside a longer name are harmless, so "a..b" is valid.
    const std::pair<const char*, bool> names[] = {
        { "block_a", true }, { "", false },      { "a/b", false },   { "a\\b", false }, { "..", false },
        { ".", false },      { "../x", false },  { "a..b", true },   { "Block 7", true },
    };
    for (const auto& [pszName, bValid] : names)
    {
        SCOPED_TRACE(pszName);
        dlg.m_editName->setText(QString::fromUtf8(pszName));
        EXPECT_EQ(dlg.m_btnOk->isEnabled(), bValid);
        EXPECT_EQ(CProjectState::IsValidProjectName(QString::fromUtf8(pszName)), bValid);
        // The path field simply joins folder, separator and name, for refused names too: ".."
        // shows the start folder followed by "/..".
        EXPECT_EQ(dlg.m_editPath->text(), sStart + u'/' + QString::fromUtf8(pszName));
    }

    // Typing a name and deleting it again disables OK; the path shows the folder and a separator.
    dlg.m_editName->setText(QStringLiteral("x"));
    dlg.m_editName->clear();
    EXPECT_FALSE(dlg.m_btnOk->isEnabled());
    EXPECT_EQ(dlg.m_editPath->text(), sStart + u'/');

    dlg.m_treeFolders->SetSelPath(sStart + QStringLiteral("/work"));
    dlg.m_editName->setText(QStringLiteral("block_a"));
    // Accepting stores the selected folder, without the project name. The second dialog below is
    // new and can know "/work" only from that stored value.
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.GetFolder(), sStart + QStringLiteral("/work"));
    EXPECT_EQ(dlg.GetName(), QStringLiteral("block_a"));

    CNewProjectDlg next;
    EXPECT_EQ(next.GetFolder(), sStart + QStringLiteral("/work"));
}

TEST(AboutDialog, VersionWithPointsAndTheToolkitNotice)
{
    // Only the commas become points and the spaces stay, so "1, 2, 0, 5" turns into "1. 2. 0. 5".
    EXPECT_EQ(CAboutDlg::VersionLabelText(QStringLiteral("1, 2, 0, 5")), QStringLiteral("Ver. 1. 2. 0. 5"));
    CAboutDlg dlg;
    EXPECT_TRUE(dlg.m_staticVersion->text().startsWith(QStringLiteral("Ver. ")));
    EXPECT_FALSE(dlg.m_staticVersion->text().contains(u','));
    const QString sNotice = CAboutDlg::VtkNotice();
    EXPECT_TRUE(sNotice.startsWith(
        QStringLiteral("This software uses the Visualization Toolkit (VTK) which is open source.\n\nVTK-License:\n")));
    EXPECT_TRUE(sNotice.contains(QStringLiteral("Modified source versions must be plainly marked")));
    EXPECT_TRUE(sNotice.endsWith(QStringLiteral("EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.")));
    EXPECT_TRUE(dlg.m_linkMail->GetURL().startsWith(QStringLiteral("mailto:")));

    // Enter as the box opens is OK, not the mail link.
    dlg.show();
    dlg.activateWindow();
    // Without an active window the application has no focus widget, and the pointer read next
    // would be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QWidget* pFocus = QApplication::focusWidget();
    ASSERT_NE(pFocus, nullptr);
    EXPECT_NE(pFocus, dlg.m_linkMail);
    // The key goes to whichever widget got the focus on opening, as a real key press would, so the
    // result depends on the dialog's initial focus.
    QTest::keyClick(pFocus, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(ApplicationStartUp, CrashReportRecordAndProperties)
{
    // The application name is the last part of the program path, and the version text is passed
    // through with its commas, also into the mail subject.
    const CR_INSTALL_INFO info =
        CZelBundleApp::BuildCrashReportInstallInfo(QStringLiteral("/opt/zt/bin/ZelTrovik"), QStringLiteral("1, 0, 0, 7"));
    EXPECT_EQ(info.cb, sizeof(CR_INSTALL_INFO));
    EXPECT_EQ(info.sAppName, QStringLiteral("ZelTrovik"));
    EXPECT_EQ(info.sAppVersion, QStringLiteral("1, 0, 0, 7"));
    EXPECT_EQ(info.sEmailSubject, QStringLiteral("ZelTrovik (ver. 1, 0, 0, 7) Error report"));
    EXPECT_EQ(info.sEmailTo, QStringLiteral("support@nerivo-software.example"));
    EXPECT_EQ(info.aPriorities[CR_HTTP], 3);
    EXPECT_EQ(info.aPriorities[CR_SMTP], 2);
    EXPECT_EQ(info.aPriorities[CR_SMAPI], 1);
    EXPECT_EQ(info.dwFlags, 0x00F01FFFu);

    // Three adapters give three numbered properties after the five general ones, so adapter i is
    // at index 5 + i: index 6 holds card1. The third text has 2000 characters to show that a value
    // is cut to 1023.
    const auto properties = CZelBundleApp::CrashReportProperties(
        { QStringLiteral("card0: i915"), QStringLiteral("card1: amdgpu"), QString(2000, u'x') });
    std::vector<QString> names;
    for (const auto& property : properties)
        names.push_back(property.first);
    EXPECT_EQ(names, (std::vector<QString>{ "ExceptionTypeMeaning", "OS_Info", "Screen_Pixel_Depth",
                                            "Screen_Resolution", "RAM_Info", "Graphic_Adapter_0",
                                            "Graphic_Adapter_1", "Graphic_Adapter_2" }));
    EXPECT_TRUE(properties[0].second.endsWith(QStringLiteral(".;")));
    EXPECT_EQ(properties[6].second, QStringLiteral("card1: amdgpu"));
    EXPECT_EQ(properties[7].second.size(), 1023);
}

TEST(MainWindowStartUp, UnwritableConfigurationFolderGivesTheSupportMessageTwiceAndNewAndOpenWork)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A regular file where the configuration folder's parent should be: no one, root included,
    // can create the folder or write in it.
    QFile blocker(folder.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The variable belongs to the whole process, so its value is kept here and put back at the end
    // for the tests that follow.
    const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder.filePath("blocker/config").toLocal8Bit());
    ossimElevManager::instance()->clear(); // as a new process finds it

    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    CScriptedDialogService dialogs;
    CDialogServiceGuard dialogGuard(dialogs);
    const QString sSupport = QStringLiteral("Unable to find support data!\nPlease contact Nerivo Software support.");
    {
        CZelTrovikDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        ASSERT_EQ(boxes.Shown().size(), 2u);
        for (const SMessageBoxRequest& box : boxes.Shown())
        {
            EXPECT_EQ(box.sText, sSupport);
            EXPECT_EQ(box.eIcon, EMsgIcon::Warning);
        }
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.m_strOssimPrefsFile.isEmpty());

        // The answer is arranged before the click, because New opens a modal dialog and the click
        // returns only once that is done.
        AnswerNewProjectDialog(folder.path(), QStringLiteral("block"));
        dlg.m_btnNew->click();
        EXPECT_EQ(dlg.m_strProjectFolder, QDir(folder.path()).canonicalPath() + QStringLiteral("/block/"));
        EXPECT_TRUE(QFile::exists(dlg.m_strProjectFile));
        EXPECT_FALSE(dlg.m_btnNew->isEnabled());
        EXPECT_TRUE(dlg.m_btnSave->isEnabled());
        // Still the two boxes from the start: creating a project adds no further message, even
        // though the preferences file is missing.
        EXPECT_EQ(boxes.Shown().size(), 2u);
    }
    {
        // The first window is gone by now. Clearing the record makes the count of 2 belong to this
        // second start alone, and the project opened below is the one the first window created.
        boxes.Clear();
        CZelTrovikDlg dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(boxes.Shown().size(), 2u);
        dialogs.QueuePath(QDir(folder.path()).canonicalPath() + QStringLiteral("/block/block.orvex"));
        dlg.m_btnOpen->click();
        EXPECT_EQ(dlg.m_strProjectName, QStringLiteral("block"));
        EXPECT_TRUE(dlg.m_btnSettings->isEnabled());
        EXPECT_EQ(boxes.Shown().size(), 2u);
    }
    qputenv("XDG_CONFIG_HOME", configBefore);
}

// Compares the project file byte for byte before and after the window's life ends with unsaved
// changes in it.
TEST(MainWindowEnd, DestroyingTheWindowWithAnOpenProjectSavesNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    QString sProjectFile;
    QByteArray saved;
    {
        CZelTrovikDlg dlg;
        dlg.OnInitDialog();
        AnswerNewProjectDialog(folder.path(), QStringLiteral("block"));
        dlg.m_btnNew->click();
        sProjectFile = dlg.m_strProjectFile;
        QFile file(sProjectFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The bytes as New wrote them. They are read before the changes below, so a save during
        // destruction would show as a difference.
        saved = file.readAll();
        // Changes after the last save: a coordinate system and a GCP with its entity.
        dlg.SetUserEpsg(32631);
        ASSERT_EQ(dlg.RebuildTransformations(), 1);
        auto* pGcp = new CGroundPt;
        pGcp->m_point.m_nId = 1;
        dlg.m_mapGcp[QStringLiteral("G1")] = pGcp;
        dlg.RefreshGcpEntities(1);
        // Makes sure the unsaved GCP has really reached the drawing; otherwise an unchanged file
        // would prove nothing. The window is destroyed at the end of this block.
        ASSERT_EQ(dlg.m_mapGcpEnts.size(), 1u);
    }
    QFile file(sProjectFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved);
    EXPECT_FALSE(QFile::exists(QFileInfo(sProjectFile).path() + QStringLiteral("/GCP.col")));
    EXPECT_TRUE(boxes.Shown().empty());
}

// Set Coordinate System: an EPSG import applies at once, and Cancel keeps it; the footprints are
// then drawn in the system kept, not left in the one before.
TEST_F(MainWindowTest, FootprintsFollowAnImportKeptByCancel)
{
    CZelTrovikDlg& dlg = *m_dlg;
    QTemporaryDir dir;
    LoadTriplet(dlg, dir);
    dlg.UpdateImageFootprints();
    double x31 = 0.0, y31 = 0.0, z = 0.0;
    // The first vertex in the system before the import, kept as the input for the independent
    // conversion further down.
    ASSERT_TRUE(CadPlineGetVer(dlg.m_images[0]->m_hFootprint, 0, &x31, &y31, &z));

    // Stands in for the prompt that asks for the code: it fills in 32632 and accepts, without
    // showing a window. The runner is static, so it is reset after use to keep it from answering
    // prompts in other tests.
    CInputValueDlg::SetRunner([](CInputValueDlg& prompt) {
        prompt.m_strValue = QStringLiteral("32632");
        return static_cast<int>(QDialog::Accepted);
    });
    // Fires inside the modal coordinate system dialog, runs the import and then cancels. The
    // import has to come first, since the point is that the cancel does not undo it.
    QTimer::singleShot(0, &dlg, [] {
        auto* pSystem = qobject_cast<CGeoProjectionDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(pSystem, nullptr);
        pSystem->OnImportEpsg();
        pSystem->reject();
    });
    dlg.OnSetCoordinateSystem();
    CInputValueDlg::SetRunner(nullptr);
    ASSERT_EQ(dlg.m_nUserEpsg, 32632);

    OGRSpatialReference utm31, utm32;
    utm31.importFromEPSG(32631);
    utm32.importFromEPSG(32632);
    // Makes x the easting and y the northing in both systems, whatever axis order the EPSG entry
    // declares, so the values can be compared with the drawing's x and y.
    utm31.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    utm32.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&utm31, &utm32));
    ASSERT_TRUE(ct);
    // Transform() overwrites its arguments, so it works on copies of the first vertex.
    double x = x31, y = y31;
    ASSERT_TRUE(ct->Transform(1, &x, &y));
    double x32 = 0.0, y32 = 0.0;
    ASSERT_TRUE(CadPlineGetVer(dlg.m_images[0]->m_hFootprint, 0, &x32, &y32, &z));
    // The units are metres, so this allows one centimetre. Eastings in neighbouring UTM zones
    // differ far more than that, and a footprint left in zone 31 would fail clearly.
    EXPECT_NEAR(x32, x, 0.01);
    EXPECT_NEAR(y32, y, 0.01);
}

// After an add the overview shows the block, also with the footprints and thumbnails hidden:
// the view covers every footprint and is not much larger than the block.
TEST_F(MainWindowTest, TheViewShowsTheBlockAfterAnAddWithItsOutlinesHidden)
{
    CZelTrovikDlg& dlg = *m_dlg;
    dlg.show();
    // Waits until the window is really on screen, so that the view has its final size when the
    // block is fitted into it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTemporaryDir dir;
    LoadTriplet(dlg, dir);
    dlg.m_btnFootPrints->setChecked(false);
    dlg.m_btnImagePreview->setChecked(false);
    dlg.UpdateImageFootprints();
    const VDWG hDrawing = dlg.m_pOverview->m_hDrawing;
    double l = 0.0, t = 0.0, r = 0.0, b = 0.0;
    ASSERT_TRUE(CadGetWinRect(hDrawing, &l, &t, &r, &b));
    // The limits start inverted, so the first footprint replaces all four and the loop ends with
    // the rectangle around the whole block.
    double bl = 1e300, br = -1e300, bb = 1e300, bt = -1e300;
    for (const CTRImage* pImage : dlg.m_images)
    {
        // The outlines are switched off, but their entities have to exist all the same, because
        // the block's extent is taken from them.
        ASSERT_TRUE(pImage->m_hFootprint);
        bl = std::min(bl, CadEntityGetLeft(pImage->m_hFootprint));
        br = std::max(br, CadEntityGetRight(pImage->m_hFootprint));
        bb = std::min(bb, CadEntityGetBottom(pImage->m_hFootprint));
        bt = std::max(bt, CadEntityGetTop(pImage->m_hFootprint));
    }
    // A millionth of the block's width absorbs rounding: for a block 10000 units wide it is 0.01.
    const double dTol = 1e-6 * (br - bl);
    // The minimum and maximum are taken because the corners of the view may come in either order,
    // for instance with the top smaller than the bottom.
    EXPECT_LE(std::min(l, r), bl + dTol);
    EXPECT_GE(std::max(l, r), br - dTol);
    EXPECT_LE(std::min(t, b), bb + dTol);
    EXPECT_GE(std::max(t, b), bt - dTol);
    // Compares areas: a view twice as wide and twice as high as the block reaches exactly 4 and
    // already fails, so covering the block by zooming far out does not pass.
    EXPECT_LT(std::abs(r - l) * std::abs(t - b), 4.0 * (br - bl) * (bt - bb));
}
