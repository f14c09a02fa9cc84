// Tie-point manager: rows and colours, removal by residual and by selection with both files
// saved, a point shown in the overview at the same scale, a point measured again, and the
// dialog's threshold prompt.
#include "CollimationFixture.h"

#include "measurement/CollimationLaunchers.h"
#include "measurement/InputValueDlg.h"
#include "measurement/TiePointsManagerDlg.h"
#include "measurement/TiePointsManagerModel.h"

#include "project/EntBundlePt.h"
#include "project/OverviewDrawing.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "project/TRPoint.h"
#include "ui/MessageBox.h"
#include "ui/ReportCtrl.h"

#include <ossim/base/ossimConstants.h>
#include <ossim/imaging/ossimImageGeometry.h>
#include <ossim/projection/ossimRpcModel.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <cmath>
#include <memory>

namespace
{
// Residuals of the points with ids 1 to 7.
const double kResiduals[7] = {-1.0, 0.0, 1.5, 2.5, 4.5, 5.0, 7.0};

// A project in a temporary folder with nPoints tie points, ids from 1 and one entity each. The
// folder is declared before the state, so it is removed after the state has been destroyed.
struct CTiePointProject
{
    QTemporaryDir dir;
    CProjectState state;
    explicit CTiePointProject(int nPoints = 7)
    {
        state.m_strProjectFolder = dir.path() + "/";
        for (int i = 0; i < nPoints; ++i)
        {
            auto* p = new CTRPoint;
            p->m_nId = i + 1;
            // The residuals repeat after seven points; a project of three has -1.0, 0.0 and 1.5.
            p->m_dStatus = kResiduals[i % 7];
            p->m_vecColl.resize(2);
            p->m_pos = Wml::Point3<double>(100.0 * (i + 1), 50.0 * (i + 1), 10.0);
            state.m_tiePoints.push_back(p);
            // The second argument alternates: 0 for odd ids, 1 for even ones.
            state.AddTiePointEntity(p, i % 2);
        }
    }
    // Tests that both files exist, not what they hold. Once a save has made them, this stays true,
    // so it proves a save only the first time it is asked in a project.
    bool Saved() const
    {
        return QFile::exists(dir.filePath(PointFiles::AutomaticTiePointsFile))
               && QFile::exists(dir.filePath(PointFiles::ManualTiePointsFile));
    }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (const CTRPoint* p : state.m_tiePoints)
            ids.push_back(p->m_nId);
        return ids;
    }
};

// Returns the ids in row order, so a comparison also catches rows that changed places.
std::vector<QString> RowIds(const CTiePointsManagerModel& model)
{
    std::vector<QString> ids;
    for (const auto& row : model.Rows())
        ids.push_back(row.sId);
    return ids;
}
} // namespace

TEST(TiePointsManagerModel, RowsShowResidualsInTheirQualityColour)
{
    CTiePointProject project;
    CTiePointsManagerModel model(project.state);
    model.Fill();
    ASSERT_EQ(model.Rows().size(), 7u);
    const UiColorRef high = 0x00BE00, middle = 0x00DCDC, low = 0x0000BE;
    // Rejected (-1) and unadjusted (0) points take the high colour like 1.5. Of the residuals
    // used, 2.5 alone is middle, and 4.5 and above are low.
    const UiColorRef colours[7] = {high, high, high, middle, low, low, low};
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(model.Rows()[i].sId, QString::number(i + 1));
        EXPECT_EQ(model.Rows()[i].sResidual, QString::asprintf("%.3lf", kResiduals[i]));
        EXPECT_EQ(model.Rows()[i].crBackground, colours[i]);
    }

    // Parsing takes the leading number, so "3abc" gives 3. Zero, negative numbers and text without
    // a number fail and leave the output at its starting -7.
    const struct
    {
        const char* pszText;
        bool bOk;
        double dValue;
    } thresholds[] = {{"5", true, 5.0}, {"5.0", true, 5.0}, {" 0.25 ", true, 0.25}, {"3abc", true, 3.0},
                      {"0", false, 0}, {"-1", false, 0}, {"abc", false, 0}, {"", false, 0}};
    for (const auto& t : thresholds)
    {
        SCOPED_TRACE(t.pszText);
        double d = -7;
        EXPECT_EQ(CTiePointsManagerModel::ParseThreshold(t.pszText, d), t.bOk);
        EXPECT_EQ(d, t.bOk ? t.dValue : -7);
    }
}

TEST(TiePointsManagerModel, RemovalByResidualAndBySelection)
{
    {
        CTiePointProject project;
        CTiePointsManagerModel model(project.state);
        model.Fill();
        // The largest residual is 7.0, so nothing matches 7.5, and a removal that finds nothing
        // must not write the files.
        EXPECT_EQ(model.RemoveByResidual(7.5), 0);
        EXPECT_FALSE(QFile::exists(project.dir.filePath(PointFiles::AutomaticTiePointsFile)));
        EXPECT_FALSE(QFile::exists(project.dir.filePath(PointFiles::ManualTiePointsFile)));

        // 5.0 removes exactly 5.0 and above; rejected (-1) and unadjusted (0) points stay.
        EXPECT_EQ(model.RemoveByResidual(5.0), 2);
        EXPECT_EQ(project.Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(RowIds(model), (std::vector<QString>{"1", "2", "3", "4", "5"}));
        EXPECT_EQ(project.state.m_mapTiePointEnts.size(), 5u);
        EXPECT_TRUE(project.Saved());
        // A tiny positive threshold takes every point with a real residual, here 1.5, 2.5 and 4.5.
        // The points at -1 and 0 stay below it.
        EXPECT_EQ(model.RemoveByResidual(1e-9), 3);
        EXPECT_EQ(project.Ids(), (std::vector<int>{1, 2}));
    }
    {
        CTiePointProject project;
        CTiePointsManagerModel model(project.state);
        model.Fill();
        // The numbers are row indices as they stood before the call, in no order: rows 1, 5 and 3
        // are ids 2, 6 and 4. Removing them one by one as given would shift the rows, and index 5
        // would then hit id 7. Row 99 does not exist and is not counted.
        EXPECT_EQ(model.RemoveRows({1, 5, 3, 99}), 3);
        EXPECT_EQ(project.Ids(), (std::vector<int>{1, 3, 5, 7}));
        EXPECT_EQ(RowIds(model), (std::vector<QString>{"1", "3", "5", "7"}));
        EXPECT_EQ(project.state.m_mapTiePointEnts.count(2), 0u);
        EXPECT_TRUE(project.Saved());
    }
}

TEST(TiePointsManagerModel, ARowRemovesItsOwnPointWhenAnotherHasTheSameId)
{
    // A later point of id 2 without an entity (ids can repeat in tie-point files): the row of
    // id 2 removes the point its entity shows, not the last point of that id.
    CTiePointProject project(2);
    auto* pTwin = new CTRPoint;
    pTwin->m_nId = 2;
    // The twin goes into the point list without an entity. Rows come from entities, so Fill still
    // gives two rows for three points.
    project.state.m_tiePoints.push_back(pTwin);
    CTiePointsManagerModel model(project.state);
    model.Fill();
    ASSERT_EQ(model.Rows().size(), 2u);
    // Kept to compare addresses; it is not dereferenced after the removal. A search by id could
    // not tell the two points apart, so the row has to use its entity's pointer.
    const CTRPoint* pListed = model.Rows()[1].pEnt->m_pPoint;
    EXPECT_EQ(model.RemoveRows({1}), 1);
    ASSERT_EQ(project.state.m_tiePoints.size(), 2u);
    EXPECT_EQ(project.state.m_tiePoints[1], pTwin);
    EXPECT_NE(project.state.m_tiePoints[0], pListed);
}

TEST(TiePointsManagerModel, ARowWhoseEntityIsNoLongerRegisteredIsSkippedAndNotCounted)
{
    CTiePointProject project;
    CTiePointsManagerModel model(project.state);
    model.Fill();
    // The entity of point 2 leaves the map (another command took it); the test keeps it alive.
    auto& ents = project.state.m_mapTiePointEnts;
    const auto it = ents.find(2);
    ASSERT_NE(it, ents.end());
    // Erasing the map entry drops just the pointer, while the model's row still refers to the
    // entity. The unique_ptr keeps it valid for the calls below and deletes it at the end.
    std::unique_ptr<CEntTP> pGone(it->second);
    ents.erase(it);
    // Row 1 is id 2, whose entity has left the map, so its row and its point both stay. Row 2 is
    // id 3 and is removed, which makes the count 1.
    EXPECT_EQ(model.RemoveRows({1, 2}), 1);
    EXPECT_EQ(RowIds(model), (std::vector<QString>{"1", "2", "4", "5", "6", "7"}));
    EXPECT_EQ(project.Ids(), (std::vector<int>{1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(model.RemoveByResidual(1e-9), 4);   // the residual rows of 4..7; row 2 stays
    EXPECT_EQ(RowIds(model), (std::vector<QString>{"1", "2"}));
}

TEST(TiePointsManagerModel, ShowsAPointAtTheSameScaleWithOneCircle)
{
    CTiePointProject project;
    COverviewDrawing overview;
    ASSERT_EQ(overview.CreateDrawing(&project.state), 1);
    // The fixture added its entities before the overview had a drawing, so they are cleared and
    // added again now that it exists.
    project.state.ClearTiePointEntities();
    for (CTRPoint* p : project.state.m_tiePoints)
        project.state.AddTiePointEntity(p, 0);
    QWidget host;
    host.resize(400, 300);
    ASSERT_NE(CadWndCreate(overview.m_hDrawing, &host, 0, 0, 0, 400, 300), nullptr);
    // The y axis points up, so top is 300 and bottom 0. The view starts centred on (200, 150) at
    // one unit a pixel, and showing point 3 has to move it.
    CadViewRect(overview.m_hDrawing, CadGetWindow(overview.m_hDrawing), 0, 300, 400, 0);
    double l0, t0, r0, b0;
    // The rectangle is read back, and the size checks below compare with it rather than with the
    // requested 400 by 300.
    CadGetWinRect(overview.m_hDrawing, &l0, &t0, &r0, &b0);

    CTiePointsManagerModel model(project.state);
    model.Fill();
    ASSERT_TRUE(model.ShowRow(2));   // point 3 at (300, 150)
    const VHANDLE hCircle = project.state.m_highlightCircle.m_hHighlightEnt;
    ASSERT_NE(hCircle, 0u);
    EXPECT_EQ(CadEntityGetVisible(hCircle), 1);
    EXPECT_EQ(project.state.m_highlightCircle.m_ptCenter.X(), 300.0);
    double l, t, r, b;
    CadGetWinRect(overview.m_hDrawing, &l, &t, &r, &b);
    // The centre moves to the point while width and height stay equal to those before: the view
    // pans and does not zoom.
    EXPECT_NEAR((l + r) / 2, 300.0, 1e-6);
    EXPECT_NEAR((t + b) / 2, 150.0, 1e-6);
    EXPECT_NEAR(r - l, r0 - l0, 1e-6);
    EXPECT_NEAR(t - b, t0 - b0, 1e-6);
    ASSERT_TRUE(model.ShowRow(0));
    // The same handle shows that the second call moved the existing circle, here to point 1 at x
    // 100, instead of adding another.
    EXPECT_EQ(project.state.m_highlightCircle.m_hHighlightEnt, hCircle);
    EXPECT_EQ(project.state.m_highlightCircle.m_ptCenter.X(), 100.0);
    model.HideHighlight();
    EXPECT_EQ(CadEntityGetVisible(hCircle), 0);
    // Seven rows have indices 0 to 6, so 7 is the first one past the end.
    EXPECT_FALSE(model.ShowRow(7));
    // Called by hand because host is declared after overview and is destroyed first; this way the
    // drawing goes while its window's parent still exists.
    overview.DestroyDrawing();
}

TEST(TiePointsManagerModel, APointMeasuredDownToOneObservationLosesItsRow)
{
    CTiePointProject project(3);
    CTiePointsManagerModel model(project.state);
    model.Fill();
    // As the measurement does: a point left with one observation is deleted everywhere.
    auto deleteIt = [](CProjectState& state, CEntTP** ppEnt) {
        // The point is fetched first, because the entity can no longer be used once it has been
        // removed from the state. The point then leaves the list before it is deleted, so the list
        // never holds a dangling pointer.
        CTRPoint* p = (*ppEnt)->m_pPoint;
        state.RemoveTiePointEntity(p->m_nId);
        state.m_tiePoints.erase(std::find(state.m_tiePoints.begin(), state.m_tiePoints.end(), p));
        delete p;
        *ppEnt = nullptr;
    };
    // Leaves the entity pointer set, which tells the model that the point survived. deleteIt sets
    // it to null, and that makes the model drop the row.
    auto keepIt = [](CProjectState&, CEntTP** ppEnt) { (*ppEnt)->m_bManual = 1; };
    // The return value says whether the row was dropped, not whether the measurement ran.
    EXPECT_FALSE(model.CollimateRow(0, keepIt));
    EXPECT_EQ(model.Rows().size(), 3u);
    EXPECT_EQ(model.Rows()[0].sResidual, "-1.000");   // the row keeps its old residual
    EXPECT_TRUE(model.CollimateRow(1, deleteIt));
    EXPECT_EQ(RowIds(model), (std::vector<QString>{"1", "3"}));
    // Two rows are left, so index 5 is out of range and gives false, the same answer as for a row
    // that was kept.
    EXPECT_FALSE(model.CollimateRow(5, deleteIt));
}

TEST(TiePointsManagerDialog, ThresholdPromptAsksAgainUntilItIsPositive)
{
    CTiePointProject project;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    QStringList answers{"0", "abc", "5"};
    QStringList shown;
    // The runner stands in for the modal prompt. It holds references to the local lists, so it
    // must be reset before they go out of scope.
    CInputValueDlg::SetRunner([&](CInputValueDlg& prompt) {
        shown << prompt.windowTitle() + "|" + prompt.Edit()->text();
        // With no answers left the prompt is cancelled, so a dialog that asks too often fails the
        // count below instead of looping for ever.
        if (answers.isEmpty())
            return int(QDialog::Rejected);
        prompt.m_strValue = answers.takeFirst();
        return int(QDialog::Accepted);
    });
    {
        CTiePointsManagerDlg dialog(&project.state);
        EXPECT_EQ(dialog.windowTitle(), "Tie Points Manager");
        ASSERT_EQ(dialog.List()->GetItemCount(), 7);
        dialog.OnRemoveByResidual();
        // "0" and "abc" each cost a prompt and a warning, and "5" is accepted. That makes three
        // prompts and three boxes, the last of which reports the removal.
        ASSERT_EQ(shown.size(), 3);
        EXPECT_EQ(shown[0], "Input residuals threshold (pix)|5.000000");
        ASSERT_EQ(boxes.Shown().size(), 3u);
        EXPECT_EQ(boxes.Shown()[0].sText, "Invalid threshold value!");
        EXPECT_EQ(boxes.Shown()[0].eIcon, EMsgIcon::Exclamation);
        EXPECT_EQ(boxes.Shown()[2].sText, "2 points removed");
        EXPECT_EQ(dialog.List()->GetItemCount(), 5);

        // A selection goes from its highest row; both files are saved.
        dialog.List()->SelectItem(0, true);
        // Rows 0 and 3 hold ids 1 and 4. Taking row 0 first would move id 5 into row 3 and remove
        // the wrong point.
        dialog.List()->SelectItem(3, true);
        dialog.OnRemoveSelected();
        EXPECT_EQ(project.Ids(), (std::vector<int>{2, 3, 5}));
        EXPECT_EQ(dialog.List()->GetItemText(0, 0), "2");

        answers = QStringList{"100"};
        dialog.OnRemoveByResidual();
        // Finding nothing to remove is still reported, and with no invalid threshold warning,
        // since 100 is a valid value.
        EXPECT_EQ(boxes.Shown().back().sText, "0 points removed");
    }
    CInputValueDlg::SetRunner(nullptr);
    // Without a project DoModal has to return at once; no runner or timer here would close an open
    // dialog.
    CTiePointsManagerDlg none(nullptr);
    EXPECT_EQ(none.DoModal(), QDialog::Rejected);
}

TEST(TiePointsManagerDialog, ColumnsShareTheListWidthOnceShown)
{
    CTiePointProject project;
    CTiePointsManagerDlg dialog(&project.state);
    dialog.show();
    // Each column gets half of the client width less 18 pixels, in whole pixels: a width of 418
    // would give 200. The check against 100 makes sure that the list has a real width, so that the
    // comparison means something.
    const int nExpected = (dialog.List()->GetClientWidth() - 18) / 2;
    EXPECT_GT(nExpected, 100);
    EXPECT_EQ(dialog.List()->columnWidth(0), nExpected);
    EXPECT_EQ(dialog.List()->columnWidth(1), nExpected);
}

TEST(TiePointsManagerDialog, CollimateSelectedMeasuresThroughTheLauncherAndDropsARowLeftWithOneObservation)
{
    CTiePointProject project(0);
    CProjectState& state = project.state;
    // Two images with sample = 1024 x longitude, line = -1024 x latitude.
    for (const char* pszName : {"a.tif", "b.tif"})
    {
        const QString sPath = project.dir.filePath(pszName);
        ASSERT_TRUE(WriteTestImage(sPath, 64, 64, GDT_Byte, [](int c, int) { return c; }));
        std::vector<double> sn(20, 0.0), sd(20, 0.0), ln(20, 0.0), ld(20, 0.0);
        // In the 20 coefficients index 1 multiplies longitude and index 2 latitude; the
        // denominators are the constant 1. With offsets of 0 and image scales of 1024 this gives
        // the mapping above.
        sn[1] = 1.0;
        ln[2] = -1.0;
        sd[0] = ld[0] = 1.0;
        auto* pModel = new ossimRpcModel;
        pModel->setAttributes(0, 0, 1024, 1024, 0, 0, 0, 1, 1, 100, sn, sd, ln, ld, ossimRpcModel::B, false);
        auto* pImage = new CTRImage(&state);
        pImage->m_strPath = sPath;
        pImage->m_dGsd = 1.0;
        pImage->m_nScalarType = OSSIM_UINT8;
        pImage->m_vecBandNames = pImage->m_vecDisplayBands = {"B1"};
        pImage->m_rect = ossimIrect(0, 0, 1023, 1023);
        pImage->m_pGeometry = new ossimImageGeometry(pModel);
        state.m_images.push_back(pImage);
    }
    for (int nId : {7, 8})
    {
        auto* p = new CTRPoint;
        p->m_nId = nId;
        // The runner below recognises the point by its name, so the name has to match the id.
        p->SetName(std::to_string(nId).c_str());
        p->m_dStatus = 3.0;
        // Projects to sample 1024 x 10/1024 = 10 and line -1024 x -20/1024 = 20, which is exactly
        // where both observations are placed.
        p->m_pos = Wml::Point3<double>(10.0 / 1024, -20.0 / 1024, 0.0);
        for (int k = 0; k < 2; ++k)
        {
            CTRColl c;
            // An index into state.m_images, so each point is observed once in each of the two
            // images.
            c.m_nImage = k;
            c.m_pt = Wml::Point2<double>(10, 20);
            p->m_vecColl.push_back(c);
        }
        state.m_tiePoints.push_back(p);
        state.AddTiePointEntity(p, 0);
    }
    int nDialogs = 0;
    // Replaces the measurement dialog and accepts each time. For point 7 it marks the second
    // observation as not measured, which leaves one; for point 8 the result stays as it was passed
    // in.
    SetCollimationDialogRunner([&](CProjectState*, SCollimationRequest& r) {
        ++nDialogs;
        if (r.sName == "7")
            (*r.arrays.pResult)[1] = Wml::Point2<double>(NOT_MEASURED, NOT_MEASURED);
        return int(QDialog::Accepted);
    });
    const auto ids = [](const CTiePointsManagerDlg& dialog) {
        QStringList list;
        for (int r = 0; r < dialog.List()->GetItemCount(); ++r)
            list << dialog.List()->GetItemText(r, 0);
        return list;
    };

    CTiePointsManagerDlg dialog(&state);
    dialog.List()->SelectAllItems(true);
    dialog.OnCollimateSelected();   // two rows selected: nothing
    EXPECT_EQ(nDialogs, 0);

    // The selection adds up, so it is cleared before one row is chosen; otherwise two rows would
    // still be selected and the command would do nothing.
    dialog.List()->SelectAllItems(false);
    dialog.List()->SelectItem(1, true);
    dialog.OnCollimateSelected();   // both observations kept: the row stays with its old residual
    EXPECT_EQ(nDialogs, 1);
    EXPECT_EQ(ids(dialog), (QStringList{"7", "8"}));
    EXPECT_EQ(dialog.List()->GetItemText(1, 1), "3.000");
    // Accepting the measurement marks the point as manual even though no observation changed.
    EXPECT_EQ(state.m_mapTiePointEnts.at(8)->m_bManual, 1);
    // Nothing has been removed so far, so both files must come from the measurement itself.
    EXPECT_TRUE(project.Saved());

    dialog.List()->SelectAllItems(false);
    dialog.List()->SelectItem(0, true);
    dialog.OnCollimateSelected();
    EXPECT_EQ(nDialogs, 2);
    EXPECT_EQ(ids(dialog), QStringList{"8"});
    // Point 7 has to go from the list, the entity map and the state's points together; a leftover
    // in one of them would refer to a deleted point.
    EXPECT_EQ(state.m_mapTiePointEnts.count(7), 0u);
    ASSERT_EQ(state.m_tiePoints.size(), 1u);
    EXPECT_EQ(state.m_tiePoints[0]->m_nId, 8);
    // The runner is set globally and refers to nDialogs, so it must not outlive this test.
    SetCollimationDialogRunner(nullptr);
}
