// The main window on a real X server (run under xvfb-run by ctest): the program's own window
// as the operator sees it, with a screenshot of the screen kept as a test artefact.
#include "app/ZelTrovikDlg.h"

#include "NewProjectScript.h"
#include "XServerTest.h"
#include "project/GroundPt.h"
#include "project/PointFiles.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "support/TestData.h"
#include "ui/DialogService.h"

#include "support/TestData.h"
#include "ui/AppInit.h"
#include "ui/ButtonST.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <ogr_spatialref.h>
#include <ossim/init/ossimInit.h>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace
{
// Each test gets its own scripted message boxes: answers are queued before the action that asks,
// and the requests are read back through Shown() afterwards.
class MainWindowOnXServer : public ::testing::Test
{
protected:
    CScriptedMessageBoxService m_boxes;
    // Declared after m_boxes because it is built from it; members are destroyed in reverse order,
    // so the guard goes while the service still exists.
    CMessageBoxServiceGuard m_guard{ m_boxes };
};
} // namespace

TEST_F(MainWindowOnXServer, StartsMaximisedWithTitleLogAndOnlyTheCommandsWithoutAProject)
{
    // The window state, geometry and screen pixels checked below are only meaningful on a real X
    // server, so any other Qt platform plugin ends the test here.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CZelTrovikDlg dlg;
    dlg.OnInitDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    // Exposed means only that the window has reached the screen; this wait keeps events running so
    // that the resize and the painting can settle before anything is measured.
    QTest::qWait(300);

    EXPECT_TRUE(dlg.windowState() & Qt::WindowMaximized);
    // Only the sizes are compared, not the positions. The union with geometry() covers the
    // window's own area as well as its frame.
    EXPECT_EQ(dlg.frameGeometry().united(dlg.geometry()).size(),
              dlg.screen()->availableGeometry().size());
    EXPECT_TRUE(dlg.windowTitle().startsWith(QStringLiteral("ZelTrovik ver. ")));
    EXPECT_TRUE(dlg.windowTitle().contains(QStringLiteral(" - Nerivo Software - ")));
    ASSERT_GE(dlg.m_listLog->count(), 1);
    EXPECT_TRUE(dlg.m_listLog->item(0)->text().contains(QStringLiteral("started")));

    // Captions are collected in CommandButtons() order and compared as a vector, so a changed
    // order fails as well as a wrongly enabled button.
    std::vector<QString> enabled;
    for (QAbstractButton* pButton : dlg.CommandButtons())
        if (pButton->isEnabled())
            enabled.push_back(pButton->text());
    EXPECT_EQ(enabled, (std::vector<QString>{ "New", "Open", "Tutorial", "About", "Exit" }));
    // Both halves must hold: the display toggles already stand at their default, on, but cannot be
    // clicked while there is no project.
    for (CButtonST* pToggle : { dlg.m_btnShowTiePoints, dlg.m_btnShowGcp, dlg.m_btnShowCheckPoints, dlg.m_btnImagePreview })
        EXPECT_TRUE(pToggle->isChecked() && !pToggle->isEnabled()) << pToggle->text().toStdString();
    EXPECT_FALSE(dlg.m_btnQualityColors->isChecked());
    EXPECT_FALSE(dlg.m_btnFootPrints->isChecked());

    const QImage screen = GrabScreen(ArtefactPath(QStringLiteral("main_window_start.png")));
    ASSERT_FALSE(screen.isNull());
    // A picture exactly as large as the screen lets the global positions from mapToGlobal serve
    // directly as pixel positions below.
    EXPECT_EQ(screen.size(), dlg.screen()->geometry().size());
    // The status line's light box past its text, the window's dark background in its corner.
    const QRect status = dlg.m_editProjectStatus->rect();
    // QRect::right() is the last column inside the box, so in a box 300 wide it is 299 and the
    // sample is taken at column 293, clear of the border.
    const QColor statusBox = screen.pixelColor(
        dlg.m_editProjectStatus->mapToGlobal(QPoint(status.right() - 6, status.center().y())));
    EXPECT_GT(statusBox.lightness(), 200);
    // Two less than the size is one pixel in from the last: in a window 1280 wide the last column
    // is 1279 and the sample is at 1278.
    const QColor background = screen.pixelColor(dlg.mapToGlobal(QPoint(dlg.width() - 2, dlg.height() - 2)));
    EXPECT_LT(background.lightness(), 120);

    // Closing asks for confirmation inside the close() call itself, so the answer has to be
    // waiting before it.
    m_boxes.QueueAnswer(EMsgResult::Yes);
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
}

namespace
{
std::vector<QString> EnabledCaptions(const CZelTrovikDlg& dlg)
{
    std::vector<QString> enabled;
    for (QAbstractButton* pButton : dlg.CommandButtons())
        if (pButton->isEnabled())
            enabled.push_back(pButton->text());
    return enabled;
}

// The order is that of CommandButtons(). "GCP" and "Check Points" stand twice because a command
// and a display toggle share each caption; "New" and "Open" are absent, so they must be disabled
// while a project is open.
const std::vector<QString> kOpenProjectWithImages{
    "Save", "Project Info", "Tutorial", "About", "Exit", "Settings", "Images Manager", "Search Tie Points",
    "Add Tie Points", "Remove Tie Points", "TPs Manager", "GCP", "Check Points", "Add Ground Point",
    "Run Bundle", "Thresholds", "Tie Points", "GCP", "Check Points", "Foot Prints", "Image Preview",
    "Reset View" };
} // namespace

TEST_F(MainWindowOnXServer, NewAddSaveExitThenOpenBringsEveryImageAndPointBack)
{
    // Lives outside the three blocks below, since the project saved by the first window must still
    // be on disk for the second; the folder is deleted when the test ends.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // The paths below are compared as plain strings, so symbolic links in the temporary path are
    // resolved first.
    const QString sParent = QDir(work.path()).canonicalPath();
    const QString sFolder = sParent + QStringLiteral("/block/");
    std::vector<QString> imagePaths;
    double dGcpY = 0.0;
    {
        // The block destroys this window before the next one opens, so what the second window
        // shows has to come from the files.
        CZelTrovikDlg dlg;
        dlg.OnInitDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
        EXPECT_TRUE(m_boxes.Shown().empty());

        // The dialog's answer is arranged first because the click runs the whole New command
        // before it returns.
        AnswerNewProjectDialog(sParent, QStringLiteral("block"));
        QTest::mouseClick(dlg.m_btnNew, Qt::LeftButton);
        ASSERT_EQ(dlg.m_strProjectFolder, sFolder);
        EXPECT_EQ(dlg.m_editProjectStatus->text(), sFolder + QStringLiteral("block"));

        // The triplet through the core, as the Images Manager adds images; a GCP and a tie point.
        dlg.SetUserEpsg(32631);
        ASSERT_EQ(dlg.RebuildTransformations(), 1);
        for (const char* pszImage : { "img_01.tif", "img_02.tif", "img_03.tif" })
        {
            CTRImage* pImage = CTRImage::Create(&dlg, TestDataPath(QStringLiteral("pleiades-triplet/") + pszImage));
            ASSERT_NE(pImage, nullptr) << pszImage;
            dlg.AddImage(pImage);
            imagePaths.push_back(pImage->GetPath());
        }
        dlg.UpdateImageFootprints();
        dlg.UpdateControls();
        // Both points at the middle of the first footprint.
        const VHANDLE hFootprint = dlg.m_images[0]->m_hFootprint;
        double dX = (CadEntityGetLeft(hFootprint) + CadEntityGetRight(hFootprint)) / 2.0;
        double dY = (CadEntityGetBottom(hFootprint) + CadEntityGetTop(hFootprint)) / 2.0;
        // Transform overwrites its arguments, so the map position is kept here. Afterwards dMapX
        // and dMapY are in project coordinates, for the GCP, while dX and dY are longitude and
        // latitude, for the tie point.
        const double dMapX = dX, dMapY = dY;
        ASSERT_TRUE(dlg.m_pProjectToWgs84->Transform(1, &dX, &dY));
        auto* pGcp = new CGroundPt;
        pGcp->m_point.m_nId = 1;
        std::snprintf(pGcp->m_point.m_szName, CTRPoint::NameSize, "G1");
        pGcp->m_dX = dMapX;
        pGcp->m_dY = dMapY;
        dGcpY = dMapY;
        pGcp->m_bUsed = 1;
        // The key equals the name written into the point, and the second window looks the GCP up
        // under it after reading the file.
        dlg.m_mapGcp[QStringLiteral("G1")] = pGcp;
        ASSERT_EQ(SaveGroundPoints(sFolder + QStringLiteral("GCP.col"), &dlg.m_mapGcp), 1);
        dlg.RefreshGcpEntities(1);
        auto* pTie = new CTRPoint;
        pTie->m_nId = 7;
        pTie->m_pos = { dX, dY, 200.0 };
        // Two observations, (100, 200) in image 0 and (101, 201) in image 1; the reopened point
        // must have both.
        for (int i = 0; i < 2; ++i)
        {
            CTRColl coll;
            coll.m_nImage = i;
            coll.m_pt = { 100.0 + i, 200.0 + i };
            pTie->m_vecColl.push_back(coll);
        }
        dlg.m_tiePoints.push_back(pTie);
        dlg.AddTiePointEntity(pTie, 0);
        ASSERT_EQ(dlg.SaveAutomaticTiePoints(), 1);
        EXPECT_EQ(EnabledCaptions(dlg), kOpenProjectWithImages);

        const QDateTime before = QFileInfo(dlg.m_strProjectFile).lastModified();
        // The check below needs a strictly later file time, so the clock is given 20 ms to move on
        // from the previous write.
        QTest::qWait(20);
        QTest::mouseClick(dlg.m_btnSave, Qt::LeftButton);
        EXPECT_GT(QFileInfo(dlg.m_strProjectFile).lastModified(), before);
        // Foot Prints starts unchecked, so one click turns it on and every image's outline must
        // become visible.
        QTest::mouseClick(dlg.m_btnFootPrints, Qt::LeftButton);
        for (const CTRImage* pImage : dlg.m_images)
            EXPECT_EQ(CadEntityGetVisible(pImage->m_hFootprint), 1);
        QTest::mouseClick(dlg.m_btnResetView, Qt::LeftButton);
        QTest::qWait(300);
        GrabScreen(ArtefactPath(QStringLiteral("main_window_project.png")));

        m_boxes.QueueAnswer(EMsgResult::Yes);
        QTest::mouseClick(dlg.m_btnExit, Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    {
        // Forgets the first window's boxes, so the loop near the end of this block reports only
        // what opening the project raised.
        m_boxes.Clear();
        CZelTrovikDlg dlg;
        dlg.OnInitDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
        CScriptedDialogService dialogs;
        CDialogServiceGuard dialogGuard(dialogs);
        dialogs.QueuePath(sFolder + QStringLiteral("block.orvex"));
        QTest::mouseClick(dlg.m_btnOpen, Qt::LeftButton);
        ASSERT_EQ(dlg.m_images.size(), 3u);
        for (size_t i = 0; i < imagePaths.size(); ++i)
            EXPECT_EQ(dlg.m_images[i]->GetPath(), imagePaths[i]);
        EXPECT_EQ(dlg.m_nUserEpsg, 32631);
        ASSERT_EQ(dlg.m_mapGcp.count(QStringLiteral("G1")), 1u);
        // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the file has to keep the
        // coordinate at practically full precision.
        EXPECT_DOUBLE_EQ(dlg.m_mapGcp[QStringLiteral("G1")]->m_dY, dGcpY);
        ASSERT_EQ(dlg.m_tiePoints.size(), 1u);
        EXPECT_EQ(dlg.m_tiePoints[0]->m_nId, 7);
        EXPECT_EQ(dlg.m_tiePoints[0]->m_vecColl.size(), 2u);
        EXPECT_EQ(dlg.m_editProjectStatus->text(), sFolder + QStringLiteral("block"));
        EXPECT_EQ(EnabledCaptions(dlg), kOpenProjectWithImages);
        // Opening an intact project must raise no box. This runs before close(), whose own
        // question would otherwise be counted as a failure.
        for (const SMessageBoxRequest& box : m_boxes.Shown())
            ADD_FAILURE() << box.sText.toStdString();
        m_boxes.QueueAnswer(EMsgResult::Yes);
        dlg.close();
    }
    {
        // A damaged project file: "Unable to open project!", and the window goes on with New.
        QFile damaged(sParent + QStringLiteral("/damaged.orvex"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // The adjacent literals join into one hex string, so the whole file is just five bytes.
        damaged.write(QByteArray::fromHex("69000000" "ff"));
        damaged.close();
        m_boxes.Clear();
        CZelTrovikDlg dlg;
        dlg.OnInitDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
        CScriptedDialogService dialogs;
        CDialogServiceGuard dialogGuard(dialogs);
        dialogs.QueuePath(damaged.fileName());
        QTest::mouseClick(dlg.m_btnOpen, Qt::LeftButton);
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].sText, QStringLiteral("Unable to open project!"));
        // A failed open must leave the window as it was without a project: no folder, no images
        // and only the starting commands enabled.
        EXPECT_TRUE(dlg.m_strProjectFolder.isEmpty());
        EXPECT_TRUE(dlg.m_images.empty());
        EXPECT_EQ(EnabledCaptions(dlg), (std::vector<QString>{ "New", "Open", "Tutorial", "About", "Exit" }));
        AnswerNewProjectDialog(sParent, QStringLiteral("second"));
        QTest::mouseClick(dlg.m_btnNew, Qt::LeftButton);
        EXPECT_EQ(dlg.m_strProjectFolder, sParent + QStringLiteral("/second/"));
        m_boxes.QueueAnswer(EMsgResult::Yes);
        dlg.close();
    }
}

int main(int argc, char** argv)
{
    // Checked before QApplication exists, because Qt aborts the process when xcb finds no display.
    // The code 2 differs from the 0 or 1 that RUN_ALL_TESTS returns.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
    {
        std::fprintf(stderr, "No X display: run under xvfb-run.\n");
        return 2;
    }
    // Qt reads this variable while QApplication is constructed, so it must be set earlier; it
    // replaces any value from the environment.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Declared before the application, so the temporary home is removed only after the application
    // has been destroyed.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    UseTemporaryHome(home.path());

    QApplication app(argc, argv);
    UiInitApplication();
    ::testing::InitGoogleTest(&argc, argv);
    // The result is held so that ossim can be finalised after the last test, while the
    // QApplication still exists.
    const int result = RUN_ALL_TESTS();
    ossimInit::instance()->finalize();
    return result;
}

// A save that fails on the window says which file and why, and Exit then says the project is not
// saved before it asks.
TEST_F(MainWindowOnXServer, ExitAfterAFailedSaveSaysTheProjectIsNotSaved)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString sParent = QDir(work.path()).canonicalPath();
    CZelTrovikDlg dlg;
    dlg.OnInitDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 10000));
    AnswerNewProjectDialog(sParent, QStringLiteral("block"));
    QTest::mouseClick(dlg.m_btnNew, Qt::LeftButton);
    const QString sFolder = sParent + QStringLiteral("/block/");
    ASSERT_EQ(dlg.m_strProjectFolder, sFolder);
    dlg.SetUserEpsg(32631);
    ASSERT_EQ(dlg.RebuildTransformations(), 1);
    for (const char* pszImage : {"img_01.tif", "img_02.tif"})
        dlg.AddImage(CTRImage::Create(&dlg, TestDataPath(QStringLiteral("pleiades-triplet/") + pszImage)));
    dlg.UpdateImageFootprints();
    dlg.UpdateControls();
    QTest::mouseClick(dlg.m_btnSave, Qt::LeftButton);
    // An image removed: the save writes the point files with the project, and GCP.col is a folder.
    dlg.RemoveImage(1);
    // A folder under the file's own name makes opening it for writing fail for any user, root
    // included, which a read-only permission would not.
    ASSERT_TRUE(QDir().mkpath(sFolder + PointFiles::GcpFile));
    m_boxes.Clear();
    QTest::mouseClick(dlg.m_btnSave, Qt::LeftButton);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].sText,
              "Unable to save project!\n" + sFolder + PointFiles::GcpFile + ": Is a directory");
    GrabScreen(ArtefactPath(QStringLiteral("main_window_failed_save.png")));
    m_boxes.Clear();
    // "No" comes first to show that the question can still keep the window and its unsaved project
    // open.
    m_boxes.QueueAnswer(EMsgResult::No);
    QTest::mouseClick(dlg.m_btnExit, Qt::LeftButton);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    // Only the beginning is compared, because the question itself follows the reason for the
    // failed save.
    EXPECT_TRUE(m_boxes.Shown()[0].sText.startsWith("The project is not saved: its last save failed.\n" + sFolder +
                                                    PointFiles::GcpFile + ": Is a directory"))
        << m_boxes.Shown()[0].sText.toStdString();
    EXPECT_TRUE(dlg.isVisible());
    // Nothing was saved in between, so this second Exit shows that "Yes" closes the window even
    // with the save still failed.
    m_boxes.QueueAnswer(EMsgResult::Yes);
    QTest::mouseClick(dlg.m_btnExit, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
}
