#include "app/ImagesManagerModel.h"
#include "app/SelectImageBandCompositionType.h"
#include "geometry/PQProjection.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "support/TestData.h"

#include "ui/MessageBox.h"
#include "ui/ReportCtrl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

void Touch(const QString& sPath)
{
    QDir().mkpath(QFileInfo(sPath).path());
    QFile f(sPath);
    f.open(QIODevice::WriteOnly);
}
} // namespace

// The folder scan takes the picked folder and its immediate subfolders, TIL files alone where
// a folder has them, then XML, TIF and IMG; names keep their case.
TEST(CImagesManagerModel, FolderScanOrderAndCase)
{
    QTemporaryDir dir;
    Touch(dir.filePath("Scene.TIL"));
    Touch(dir.filePath("scene.tif"));
    Touch(dir.filePath("other.tif"));
    Touch(dir.filePath("sub/B.img"));
    Touch(dir.filePath("sub/a.TIF"));
    Touch(dir.filePath("sub/c.xml"));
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
        EXPECT_EQ(f.state.m_images[0]->GetName(), "Img_01_pan_");
        EXPECT_EQ(f.state.m_images[0]->GetPath(), f.Image(1));
        EXPECT_EQ(f.state.m_nBandCount, 1);
        EXPECT_EQ(f.state.m_bImagesChanged, 1);
        EXPECT_TRUE(f.state.m_pWgs84ToProject && f.state.m_pProjectToWgs84);
    }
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
    EXPECT_EQ(0, model.AddFiles({f.Image(2)}, true));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].sText, "1 images skipped: invalid or already imported");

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
