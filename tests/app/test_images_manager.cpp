#include "app/ImagesManagerDlg.h"
#include "app/ImagesManagerModel.h"
#include "app/ZelTrovikDlg.h"
#include "app/SelectImageBandCompositionType.h"
#include "geometry/PQProjection.h"
#include "project/LogMessage.h"
#include "project/OverviewDrawing.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "support/TestData.h"

#include "ui/ButtonST.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"
#include "ui/ReportCtrl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace
{
/// A project folder and a folder holding copies of the three triplet images, named with the
/// panchromatic tag so that the folder scan takes them.
struct CFolders
{
    CFolders()
    {
        CPQProjection::FillDatumTable();
        sImages = dir.filePath("Images");
        QDir().mkpath(sImages);
        for (int i = 1; i <= 3; ++i)
            QFile::copy(TestDataPath(QString("pleiades-triplet/img_0%1.tif").arg(i)),
                        QDir(sImages).filePath(QString("Img_0%1_pan_.tif").arg(i)));
        state.m_strProjectFolder = dir.filePath("project") + "/";
        state.m_strProjectName = "triplet";
    }
    QString Image(int i) const { return QDir(sImages).filePath(QString("Img_0%1_pan_.tif").arg(i)); }
    QTemporaryDir dir;
    QString sImages;
    CProjectState state;
};

/// The log rows written while it lives.
struct CLogRows : CLogListener
{
    CLogRows() { AddLogListener(this); }
    ~CLogRows() override { RemoveLogListener(this); }
    void OnLogRow(const QString& sRow) override { rows << sRow; }
    bool Has(const QString& sText) const
    {
        return std::any_of(rows.begin(), rows.end(), [&](const QString& s) { return s.contains(sText); });
    }
    QStringList rows;
};

void Touch(const QString& sPath)
{
    QDir().mkpath(QFileInfo(sPath).path());
    QFile f(sPath);
    f.open(QIODevice::WriteOnly);
}
} // namespace

// The folder scan takes the picked folder and its immediate subfolders, TIL files alone where
// a folder has them, then XML, TIF and IMG; names keep their case; GDAL's side files are left out.
TEST(CImagesManagerModel, FolderScanOrderAndCase)
{
    QTemporaryDir dir;
    Touch(dir.filePath("Scene.TIL"));
    Touch(dir.filePath("scene.tif"));
    Touch(dir.filePath("other.tif"));
    Touch(dir.filePath("sub/B.img"));
    Touch(dir.filePath("sub/a.TIF"));
    Touch(dir.filePath("sub/c.xml"));
    Touch(dir.filePath("sub/a.TIF.aux.xml")); // GDAL's side file: not an image
    Touch(dir.filePath("sub/deeper/x.tif"));
    const QStringList paths = CImagesManagerModel::ScanFolder(dir.path());
    EXPECT_EQ(paths, (QStringList{dir.filePath("Scene.TIL"), dir.filePath("sub/c.xml"), dir.filePath("sub/a.TIF"),
                                  dir.filePath("sub/B.img")}));
}

// The proposed zone is the UTM zone of the corners that have a position; a NaN corner, the
// upper-left one included, is left out, and with no position there is no proposal.
TEST(CImagesManagerModel, ProposedZoneLeavesNanCornersOut)
{
    const double n = std::nan("");
    EXPECT_EQ(CImagesManagerModel::ProposedZone({{5.3, 43.2}, {5.4, 43.2}, {5.4, 43.1}, {5.3, 43.1}}), "31 N");
    EXPECT_EQ(CImagesManagerModel::ProposedZone({{n, n}, {-70.1, -33.4}, {-70.0, -33.4}, {n, 1.0}}), "19 S");
    EXPECT_EQ(CImagesManagerModel::ProposedZone({{n, n}, {n, n}, {n, n}, {n, n}}), "");
}

// Adding the triplet by folder: the first image fixes the format and proposes UTM 31 N, which
// the operator confirms; a cancelled proposal adds nothing and leaves no transformation.
TEST(CImagesManagerModel, AddsTheTripletByFolderWithProposedUtm31North)
{
    for (bool bConfirm : {false, true})
    {
        SCOPED_TRACE(bConfirm ? "confirmed" : "cancelled");
        CFolders f;
        CImagesManagerModel model(f.state);
        int nAsked = 0;
        model.m_confirmSystem = [&] {
            ++nAsked;
            EXPECT_EQ(f.state.m_nProjectionType, 1);
            EXPECT_EQ(f.state.m_nZone, 31);
            EXPECT_EQ(CProjectState::DatumToString(f.state.m_datum), "World Geodetic System 1984");
            EXPECT_TRUE(f.state.m_pWgs84ToProject);
            return bConfirm;
        };
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        const int nAdded = model.AddFolder(f.sImages);
        EXPECT_EQ(nAsked, 1);
        EXPECT_TRUE(boxes.Shown().empty());
        if (!bConfirm)
        {
            EXPECT_EQ(nAdded, 0);
            EXPECT_TRUE(f.state.m_images.empty());
            EXPECT_FALSE(f.state.m_pWgs84ToProject);
            EXPECT_FALSE(f.state.m_pProjectToWgs84);
            continue;
        }
        ASSERT_EQ(nAdded, 3);
        ASSERT_EQ(f.state.m_images.size(), 3u);
        const QString sFirst = CImagesManagerModel::ScanFolder(f.sImages).front();
        EXPECT_EQ(f.state.m_images[0]->GetName(), QFileInfo(sFirst).completeBaseName());
        EXPECT_EQ(f.state.m_images[0]->GetPath(), sFirst);
        EXPECT_EQ(f.state.m_nBandCount, 1);
        EXPECT_EQ(f.state.m_bImagesChanged, 1);
        EXPECT_TRUE(f.state.m_pWgs84ToProject && f.state.m_pProjectToWgs84);
    }
}

// Add By Folder adds in the order of the scan (the picked folder, then its subfolders), not by
// name: an image in a subfolder comes after those of the picked folder.
TEST(CImagesManagerModel, FolderAddKeepsTheOrderOfTheScan)
{
    CFolders f;
    QDir(f.sImages).mkdir("a");
    ASSERT_TRUE(QFile::rename(f.Image(1), QDir(f.sImages).filePath("a/Img_01_pan_.tif")));
    QStringList scanned;
    for (const QString& sPath : CImagesManagerModel::ScanFolder(f.sImages))
        scanned << QFileInfo(sPath).completeBaseName();
    ASSERT_EQ(scanned.size(), 3);
    ASSERT_EQ(scanned.back(), "Img_01_pan_") << "a subfolder comes after the picked folder";
    CImagesManagerModel model(f.state);
    model.m_confirmSystem = [] { return true; };
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    ASSERT_EQ(model.AddFolder(f.sImages), 3);
    QStringList added;
    for (const CTRImage* pImage : f.state.m_images)
        added << pImage->GetName();
    EXPECT_EQ(added, scanned);
}

// Adding a listed file again skips it with the summary; removing an image renumbers the later
// images' observations; it can be added again; switching it off and on.
TEST(CImagesManagerModel, RemoveReAddAndSwitch)
{
    CFolders f;
    CImagesManagerModel model(f.state);
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    ASSERT_EQ(3, model.AddFiles({f.Image(3), f.Image(1), f.Image(2)}, true));
    EXPECT_EQ(f.state.m_images[0]->GetName(), "Img_01_pan_");
    EXPECT_EQ(f.state.m_images[2]->GetName(), "Img_03_pan_");
    EXPECT_EQ(0, model.AddFiles({f.Image(2), f.dir.filePath("missing.tif")}, true));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].sText, "2 images skipped: invalid or already imported\n"
                                      "Img_02_pan_.tif: already imported\n"
                                      "missing.tif: cannot be opened or has no RPC model");

    auto* pPoint = new CTRPoint;
    pPoint->m_nId = 1;
    for (int j = 0; j < 3; ++j)
    {
        CTRColl c;
        c.m_nImage = j;
        c.m_pt = Wml::Point2<double>(10.0 * j, 5.0);
        pPoint->m_vecColl.push_back(c);
    }
    f.state.m_tiePoints.push_back(pPoint);
    model.Remove({1});
    ASSERT_EQ(f.state.m_images.size(), 2u);
    EXPECT_EQ(f.state.m_images[1]->GetName(), "Img_03_pan_");
    ASSERT_EQ(f.state.m_tiePoints.size(), 1u);
    ASSERT_EQ(f.state.m_tiePoints[0]->m_vecColl.size(), 2u);
    EXPECT_EQ(f.state.m_tiePoints[0]->m_vecColl[1].m_nImage, 1);
    EXPECT_EQ(f.state.m_tiePoints[0]->m_vecColl[1].m_pt.X(), 20.0);
    EXPECT_EQ(1, model.AddFiles({f.Image(2)}, true));
    EXPECT_EQ(f.state.m_images[2]->GetName(), "Img_02_pan_");

    const VDWG hDrawing = CadCreate();
    CadClearVertices();
    CadAddVertex(0, 0, 0);
    CadAddVertex(1, 0, 0);
    CadAddVertex(1, 1, 0);
    f.state.m_images[0]->m_hFootprint = CadAddPolyline(hDrawing, 0, 1);
    CadEntityPutFilled(f.state.m_images[0]->m_hFootprint, 1);
    model.SetUse({0}, 0, true);
    EXPECT_EQ(f.state.m_images[0]->m_bUse, 0);
    EXPECT_EQ(CadEntityGetFilled(f.state.m_images[0]->m_hFootprint), 0);
    model.SetUse({0}, 1, true);
    EXPECT_EQ(f.state.m_images[0]->m_bUse, 1);
    EXPECT_EQ(CadEntityGetFilled(f.state.m_images[0]->m_hFootprint), 1);
    f.state.m_images[0]->m_hFootprint = 0;
    CadDelete(hDrawing);
}

// A project without a coordinate system leaves its tie-point files unread; the system the
// Images Manager proposes for an image added then loads them.
TEST(CImagesManagerModel, ProposedSystemLoadsTheTiePointFilesLeftUnread)
{
    CFolders f;
    CImagesManagerModel model(f.state);
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    ASSERT_TRUE(QDir().mkpath(f.state.m_strProjectFolder));
    ASSERT_EQ(2, model.AddFiles({f.Image(1), f.Image(2)}, true));
    f.state.DeleteTransformations();
    f.state.m_nProjectionType = 0;
    CTRPoint point;
    point.m_nId = 4;
    point.m_pos = Wml::Point3<double>(5.37, 43.27, 100.0);
    for (int j = 0; j < 2; ++j)
    {
        CTRColl c;
        c.m_nImage = j;
        c.m_pt = Wml::Point2<double>(100.0, 100.0 + j);
        point.m_vecColl.push_back(c);
    }
    std::vector<CTRPoint*> points{&point};
    ASSERT_EQ(WriteTiePointsFile(&points, f.state.m_strProjectFolder + PointFiles::AutomaticTiePointsFile, nullptr), 1);
    ASSERT_EQ(f.state.LoadTiePointFiles(1, nullptr), 0);

    ASSERT_EQ(1, model.AddFiles({f.Image(3)}, true));
    EXPECT_EQ(f.state.m_nProjectionType, 1);
    ASSERT_EQ(f.state.m_tiePoints.size(), 1u);
    EXPECT_EQ(f.state.m_mapTiePointEnts.count(4), 1u);
    EXPECT_TRUE(boxes.Shown().empty());
}

// Plain GeoTIFFs (no band tag in the name) are not taken by the folder scan: the box and the
// log name each with its composition, in a new project and in one that holds an image already.
TEST(CImagesManagerModel, FolderScanNamesTheFilesItSkips)
{
    for (bool bProjectHasImage : {false, true})
    {
        SCOPED_TRACE(bProjectHasImage ? "project with an image" : "new project");
        CFolders f;
        CImagesManagerModel model(f.state);
        model.m_confirmSystem = [] { return true; };
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        if (bProjectHasImage)
        {
            ASSERT_EQ(1, model.AddFiles({f.Image(1)}, true));
            boxes.Clear();
        }
        const QString sPlain = f.dir.filePath("plain");
        QDir().mkpath(sPlain);
        for (int i = 1; i <= 2; ++i)
            QFile::copy(TestDataPath(QString("pleiades-triplet/img_0%1.tif").arg(i)),
                        QDir(sPlain).filePath(QString("img_0%1.tif").arg(i)));
        QFile::copy(f.Image(3), QDir(sPlain).filePath("Img_03_pan_.tif"));
        Touch(QDir(sPlain).filePath("junk.tif")); // unreadable: UNDEF, a composition the scan groups
        Touch(QDir(sPlain).filePath("img_01.tif.aux.xml"));
        model.m_chooseComposition = [](const std::map<QString, int>& counts) {
            EXPECT_EQ(counts, (std::map<QString, int>{{"PAN", 1}, {"UNDEF", 1}}));
            return QString("PAN");
        };
        CLogRows log;
        EXPECT_EQ(model.AddFolder(sPlain), 1);
        ASSERT_EQ(f.state.m_images.size(), bProjectHasImage ? 2u : 1u);
        EXPECT_EQ(f.state.m_images.back()->GetName(), "Img_03_pan_");
        ASSERT_EQ(boxes.Shown().size(), 1u);
        const QString sText = boxes.Shown()[0].sText;
        EXPECT_TRUE(sText.startsWith("3 files skipped by the folder scan: ")) << sText.toStdString();
        for (const char* pszLine :
             {"\nimg_01.tif: band composition Gray", "\nimg_02.tif: band composition Gray"})
            EXPECT_TRUE(sText.contains(pszLine)) << sText.toStdString();
        EXPECT_TRUE(sText.contains("\njunk.tif: band composition UNDEF, the project's is PAN"))
            << sText.toStdString();
        EXPECT_FALSE(sText.contains("aux.xml"));
        EXPECT_TRUE(log.Has("Skipped " + QDir(sPlain).filePath("img_02.tif") + ": band composition Gray"));

        // Only plain files: nothing to add, and the box still says why.
        boxes.Clear();
        for (const char* pszName : {"Img_03_pan_.tif", "junk.tif"})
            QFile::remove(QDir(sPlain).filePath(pszName));
        EXPECT_EQ(model.AddFolder(sPlain), -1);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_TRUE(boxes.Shown()[0].sText.startsWith("2 files skipped by the folder scan: "));
    }
}

// The band-composition choice lists its rows in the order of their texts with their counts,
// and OK needs a selected row.
TEST(CSelectImageBandCompositionType, SortedRowsAndChoice)
{
    const std::map<QString, int> counts{{"RGB", 3}, {"PAN", 2}, {"MULTI", 1}};
    CSelectImageBandCompositionType dlg;
    dlg.m_pCounts = &counts;
    ASSERT_TRUE(dlg.Fill());
    ASSERT_EQ(dlg.m_list->GetItemCount(), 3);
    EXPECT_EQ(dlg.m_list->GetItemText(0, 0), "MULTI");
    EXPECT_EQ(dlg.m_list->GetItemText(1, 0), "PAN");
    EXPECT_EQ(dlg.m_list->GetItemText(1, 1), "2");
    EXPECT_EQ(dlg.m_list->GetItemText(2, 0), "RGB");
    EXPECT_EQ(dlg.m_list->GetItemText(2, 1), "3");
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    dlg.accept();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].sText, "Select image type");
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    dlg.m_list->SelectItem(2, true);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_strChoice, "RGB");
    CSelectImageBandCompositionType none;
    EXPECT_EQ(none.DoModal(), QDialog::Rejected);
}

// Selecting an image centres the overview on its footprint at the current scale.
TEST(CImagesManagerModel, CentresTheOverviewOnTheFootprint)
{
    CFolders f;
    CImagesManagerModel model(f.state);
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    ASSERT_EQ(1, model.AddFiles({f.Image(1)}, true));
    EXPECT_FALSE(model.CentreOn(0)); // no overview yet
    COverviewDrawing overview;
    ASSERT_TRUE(overview.CreateDrawing(&f.state));
    QWidget host;
    host.resize(400, 300);
    ASSERT_TRUE(CadWndCreate(overview.m_hDrawing, &host, 0, 0, 0, 400, 300));
    CadClearVertices();
    for (const auto& [x, y] : {std::pair{1000.0, 2000.0}, {1100.0, 2000.0}, {1100.0, 2060.0}, {1000.0, 2060.0}})
        CadAddVertex(x, y, 0.0);
    f.state.m_images[0]->m_hFootprint = CadAddPolyline(overview.m_hDrawing, 0, 1);
    CadViewRect(overview.m_hDrawing, CadGetWindow(overview.m_hDrawing), 0.0, 300.0, 400.0, 0.0);
    double l0 = 0, t0 = 0, r0 = 0, b0 = 0;
    ASSERT_TRUE(CadGetWinRect(overview.m_hDrawing, &l0, &t0, &r0, &b0));
    ASSERT_TRUE(model.CentreOn(0));
    double l = 0, t = 0, r = 0, b = 0;
    ASSERT_TRUE(CadGetWinRect(overview.m_hDrawing, &l, &t, &r, &b));
    EXPECT_NEAR((l + r) / 2, 1050.0, 1e-6);
    EXPECT_NEAR((t + b) / 2, 2030.0, 1e-6);
    EXPECT_NEAR(std::abs(r - l), std::abs(r0 - l0), 1e-6);
    EXPECT_NEAR(std::abs(t - b), std::abs(t0 - b0), 1e-6);
}

// The window over the main window: Add By Folder fills the list; unchecking one of two selected
// rows unchecks and greys both and takes both images out; Remove deletes the selected row.
TEST(CImagesManagerDlg, AddByFolderSwitchAndRemove)
{
    CFolders f;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    CZelTrovikDlg wnd;
    wnd.OnInitDialog();
    wnd.m_strProjectFolder = f.state.m_strProjectFolder;
    wnd.m_strProjectName = f.state.m_strProjectName;
    CImagesManagerDlg mgr(&wnd);
    ASSERT_TRUE(mgr.OnInitDialog());
    EXPECT_EQ(mgr.m_list->GetItemCount(), 0);
    EXPECT_FALSE(mgr.m_btnRemove->isEnabled());
    CScriptedDialogService dialogs;
    CDialogServiceGuard dialogGuard(dialogs);
    dialogs.QueuePath(f.sImages);
    mgr.m_model.m_confirmSystem = [] { return true; };
    mgr.OnAddByFolder();
    ASSERT_EQ(mgr.m_list->GetItemCount(), 3);
    ASSERT_EQ(wnd.m_images.size(), 3u);
    EXPECT_EQ(wnd.m_nZone, 31);
    EXPECT_TRUE(mgr.m_btnRemove->isEnabled());
    const QStringList scanned = CImagesManagerModel::ScanFolder(f.sImages);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(mgr.m_list->GetItemText(r, 0), QFileInfo(scanned[r]).completeBaseName());

    mgr.m_list->SelectItem(0, true);
    mgr.m_list->SelectItem(1, true);
    mgr.m_list->SetCheck(1, false);
    QTest::qWait(300);
    for (int r : {0, 1})
    {
        EXPECT_FALSE(mgr.m_list->GetCheck(r));
        EXPECT_EQ(mgr.m_list->GetItemBkColor(r), 0x808080u);
        EXPECT_EQ(wnd.m_images[static_cast<size_t>(r)]->m_bUse, 0);
    }
    EXPECT_EQ(wnd.m_images[2]->m_bUse, 1);

    mgr.m_list->SelectAllItems(false);
    mgr.m_list->SelectItem(0, true);
    mgr.OnRemove();
    ASSERT_EQ(mgr.m_list->GetItemCount(), 2);
    EXPECT_EQ(wnd.m_images.size(), 2u);
    EXPECT_EQ(mgr.m_list->GetItemText(0, 0), QFileInfo(scanned[1]).completeBaseName());
}

// The name column spans the list's client width less 6 pixels at every size; Check Mode makes
// the window 65 + 0.6 x its client width wide and 25 pixels higher, Input Mode 1.5 x (width +
// 30) wide again; the position stays.
TEST(CImagesManagerDlg, NameColumnFillsTheListAndTheModesResizeTheWindow)
{
    CFolders f;
    CZelTrovikDlg wnd;
    wnd.OnInitDialog();
    wnd.m_strProjectFolder = f.state.m_strProjectFolder;
    wnd.m_strProjectName = f.state.m_strProjectName;
    CImagesManagerDlg mgr(&wnd);
    ASSERT_TRUE(mgr.OnInitDialog());
    mgr.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mgr));
    for (const QSize& size : {QSize(500, 400), QSize(1400, 500)})
    {
        mgr.resize(size);
        QTest::qWait(50);
        EXPECT_EQ(mgr.m_list->columnWidth(0), mgr.m_list->GetClientWidth() - 6);
    }
    const QPoint position = mgr.pos();
    const QSize before = mgr.frameGeometry().size();
    const int nClientWidth = mgr.width(), nClientHeight = mgr.height();
    mgr.OnInputMode();
    EXPECT_EQ(mgr.m_btnInputMode->text(), "Check Mode");
    EXPECT_EQ(mgr.frameGeometry().width(), 65 + static_cast<int>(0.6 * nClientWidth));
    EXPECT_EQ(mgr.frameGeometry().height(), nClientHeight + 25);
    const int nCheckWidth = mgr.frameGeometry().width();
    mgr.OnInputMode();
    EXPECT_EQ(mgr.m_btnInputMode->text(), "Input Mode");
    EXPECT_EQ(mgr.frameGeometry().width(), static_cast<int>((nCheckWidth + 30) * 1.5));
    EXPECT_EQ(mgr.pos(), position);
    EXPECT_NE(mgr.frameGeometry().size(), before);
    QTest::qWait(50);
    EXPECT_EQ(mgr.m_list->columnWidth(0), mgr.m_list->GetClientWidth() - 6);
}

// An add is a job of the main window: Run Bundle, clicked while the add pumps events, does not
// run (it would delete the manager in the middle of its add), and the commands come back after.
TEST(CImagesManagerDlg, AddIsAJobOfTheMainWindow)
{
    CFolders f;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    CScriptedDialogService dialogs;
    CDialogServiceGuard dialogGuard(dialogs);
    CZelTrovikDlg wnd;
    wnd.OnInitDialog();
    wnd.m_strProjectFolder = f.state.m_strProjectFolder;
    wnd.m_strProjectName = f.state.m_strProjectName;
    wnd.OnImagesManager();
    ASSERT_TRUE(wnd.m_pImagesManagerDlg);
    CImagesManagerDlg* pManager = wnd.m_pImagesManagerDlg;
    pManager->m_model.m_confirmSystem = [] { return true; };
    dialogs.QueuePaths({f.Image(1), f.Image(2)});
    pManager->OnAdd();
    wnd.EnableProjectCommands();
    ASSERT_TRUE(wnd.m_btnRunBundle->isEnabled());

    bool bRunBundleEnabled = true;
    QTimer::singleShot(0, &wnd, [&] {
        bRunBundleEnabled = wnd.m_btnRunBundle->isEnabled();
        wnd.m_btnRunBundle->click();
    });
    dialogs.QueuePaths({f.Image(3)});
    pManager->OnAdd();
    EXPECT_FALSE(bRunBundleEnabled);
    ASSERT_EQ(wnd.m_pImagesManagerDlg, pManager);
    EXPECT_EQ(pManager->m_list->GetItemCount(), 3);
    EXPECT_EQ(wnd.m_images.size(), 3u);
    EXPECT_TRUE(wnd.m_btnRunBundle->isEnabled());
    EXPECT_FALSE(wnd.IsJobRunning());
}
