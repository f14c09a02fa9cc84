// The launchers on images with an exact affine RPC model and a scripted dialog: the images
// offered, the observations after OK, Cancel, the tie point that loses its observations, failed
// writes and images that cannot be opened.

#include "CollimationFixture.h"

#include "measurement/CollimationLaunchers.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/LogMessage.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimConstants.h>
#include <ossim/imaging/ossimImageGeometry.h>
#include <ossim/projection/ossimRpcModel.h>

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>

#include <cstring>

namespace
{
const Wml::Point2<double> kNone(NOT_MEASURED, NOT_MEASURED);

/// sample = 1024 x longitude, line = -1024 x latitude: exact in binary for the test's values.
ossimRpcModel* AffineModel()
{
    // All 20 terms start at zero, so with the constant 1 set in both denominators each ratio is
    // just its one linear numerator term.
    std::vector<double> sn(20, 0.0), sd(20, 0.0), ln(20, 0.0), ld(20, 0.0);
    sn[1] = 1.0;   // L
    ln[2] = -1.0;  // P
    sd[0] = ld[0] = 1.0;
    auto* p = new ossimRpcModel;
    EXPECT_TRUE(p->setAttributes(0, 0, 1024, 1024, 0, 0, 0, 1, 1, 100, sn, sd, ln, ld, ossimRpcModel::B, false));
    return p;
}

struct CLogRecorder : CLogListener
{
    QStringList rows;
    void OnLogRow(const QString& s) override { rows << s; }
};

// Puts a scripted runner in the place of the dialog, so that a launcher runs from the choice of
// images to the file writes without a window. A test fills state, sets answer and calls a
// launcher; the runner records the request in seen, lets answer edit the arrays as an operator
// would, and hands its dialog code back to the launcher.
struct LaunchersTest : ::testing::Test
{
    QTemporaryDir dir;
    CProjectState state;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard{boxes};
    CLogRecorder log;
    /// What each dialog was given (copies: the arrays live only while the call runs).
    struct SSeen
    {
        QString sFolder, sName, sTitle;
        std::vector<CTRImage*> images;
        std::vector<Wml::Point2<double>> initial, result;
    };
    // One entry for each dialog run, pushed before answer is called, so result shows what the
    // launcher offered and not the scripted edits.
    std::vector<SSeen> seen;
    std::function<int(SCollimationRequest&)> answer = [](SCollimationRequest&) { return int(QDialog::Rejected); };

    void SetUp() override
    {
        state.m_strProjectFolder = dir.path() + "/";
        AddLogListener(&log);
        SetCollimationDialogRunner([this](CProjectState*, SCollimationRequest& r) {
            seen.push_back({r.sFolder, r.sName, r.sTitle, *r.arrays.pImages, *r.arrays.pInitial, *r.arrays.pResult});
            return answer(r);
        });
    }
    void TearDown() override
    {
        // The runner captures this fixture, so it is unset before the fixture is destroyed; a
        // later launcher call would otherwise run on a dead object.
        SetCollimationDialogRunner(nullptr);
        RemoveLogListener(&log);
    }
    /// A project image over a GeoTIFF with the affine model; rect moves its pixel rectangle.
    CTRImage* AddImage(const QString& sName, int nLeft = 0, bool bModel = true)
    {
        const QString s = dir.filePath(sName);
        EXPECT_TRUE(WriteTestImage(s, 64, 64, GDT_Byte, [](int c, int) { return c; }));
        auto* p = new CTRImage(&state);
        p->m_strPath = s;
        p->m_dGsd = 1.0;
        p->m_nScalarType = OSSIM_UINT8;
        p->m_vecBandNames = p->m_vecDisplayBands = {"B1"};
        // The rectangle is set by hand and does not follow the 64 x 64 file. Its corners are
        // inclusive: nLeft 1 gives columns 1 to 1024.
        p->m_rect = ossimIrect(nLeft, 0, nLeft + 1023, 1023);
        if (bModel)
            p->m_pGeometry = new ossimImageGeometry(AffineModel());
        // The position in this list is the number that CTRColl::m_nImage holds, so the order of
        // the AddImage calls fixes the image numbers in each test.
        state.m_images.push_back(p);
        return p;
    }
    std::vector<QString> OfferedNames(size_t k = 0) const
    {
        std::vector<QString> names;
        for (CTRImage* p : seen[k].images)
            names.push_back(QFileInfo(p->GetPath()).fileName());
        return names;
    }
    CEntGCP* AddGcp(const char* szName, double dLon, double dLat)
    {
        auto* gp = new CGroundPt;
        gp->m_dX = dLon;
        gp->m_dY = dLat;
        gp->m_point.SetName(szName);
        // Read before the point enters the map, so ids run 0, 1, 2 as long as the names differ.
        gp->m_point.m_nId = int(state.m_mapGcp.size());
        state.m_mapGcp[szName] = gp;
        auto* pEnt = new CEntGCP;
        pEnt->m_nId = gp->m_point.m_nId;
        pEnt->m_pGroundPt = gp;
        state.m_mapGcpEnts[pEnt->m_nId] = pEnt;
        return pEnt;
    }
};
}

TEST_F(LaunchersTest, OffersObservedImagesFirstAndThoseWithin500PixelsOfTheirRectangle)
{
    AddImage("in.tif");                 // column -500: exactly 500 outside
    AddImage("beyond.tif", 1);          // its rectangle starts at 1: 501 outside
    AddImage("unused.tif");
    AddImage("nomodel.tif", 0, false);
    AddImage("observed.tif", 100000);   // far away, but observed
    state.m_images[2]->m_bUse = 0;
    CEntGCP* pEnt = AddGcp("G1", -500.0 / 1024, -512.0 / 1024);
    CEntGCP* pFar = AddGcp("G2", -500.5 / 1024, -512.0 / 1024);
    CTRColl obs;
    obs.m_nImage = 4;
    obs.m_pt = Wml::Point2<double>(7.0, 8.0);
    pEnt->m_pGroundPt->m_point.m_vecColl.push_back(obs);

    CollimateGCP(&state, pEnt);
    ASSERT_EQ(seen.size(), 1u);
    // The observed image comes first and the others follow in project order. An image with m_bUse
    // 0 is still offered, but one without geometry is not, as no position can be predicted in it.
    EXPECT_EQ(OfferedNames(), (std::vector<QString>{"observed.tif", "in.tif", "unused.tif"}));
    // This reference holds only until the next launcher call, whose push_back can move the entries
    // of seen.
    const SSeen& r = seen[0];
    EXPECT_EQ(r.initial[0].X(), 7.0);
    EXPECT_EQ(r.result[0].Y(), 8.0);
    EXPECT_EQ(r.initial[1].X(), -500.0);
    EXPECT_EQ(r.initial[1].Y(), 512.0);
    EXPECT_EQ(r.result[1].X(), NOT_MEASURED);
    EXPECT_EQ(r.sName, "G1");
    EXPECT_TRUE(r.sTitle.startsWith("Nerivo Software - "));
    EXPECT_TRUE(r.sTitle.endsWith(" - GCP - G1"));
    EXPECT_EQ(r.sFolder, dir.filePath("GCP"));
    EXPECT_TRUE(QFileInfo(dir.filePath("GCP")).isDir());

    CollimateGCP(&state, pFar);  // column -500.5: nothing within reach
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(OfferedNames(1).empty());
    // Cancel: nothing changed, nothing written.
    EXPECT_EQ(pEnt->m_pGroundPt->m_point.m_vecColl.size(), 1u);
    EXPECT_FALSE(QFile::exists(dir.filePath("GCP.col")));
}

TEST_F(LaunchersTest, OkTurnsResultsIntoObservationsAndCancelChangesNothing)
{
    AddImage("a.tif");
    AddImage("b.tif");
    AddImage("c.tif");
    CEntGCP* pEnt = AddGcp("G1", 100.0 / 1024, -200.0 / 1024);
    CGroundPt& gp = *pEnt->m_pGroundPt;
    CTRColl obs;
    obs.m_nImage = 1;
    obs.m_pt = Wml::Point2<double>(90, 190);
    obs.m_dWeight = 0.5;
    gp.m_point.m_vecColl.push_back(obs);

    // b.tif is image 1 and observed, so it takes entry 0; a.tif and c.tif follow as entries 1 and
    // 2. Array positions are therefore not image numbers, and the launcher has to map them back.
    answer = [](SCollimationRequest& r) {
        (*r.arrays.pResult)[1] = Wml::Point2<double>(101.5, 201.5);  // image 0 measured
        (*r.arrays.pResult)[0] = Wml::Point2<double>(91, 191);       // the observation moves
        return int(QDialog::Rejected);
    };
    // The edits land in the request's arrays, which are separate from the point; they may reach
    // m_vecColl only after OK.
    CollimateGCP(&state, pEnt);
    EXPECT_EQ(gp.m_point.m_vecColl.size(), 1u);
    EXPECT_EQ(gp.m_point.m_vecColl[0].m_pt.X(), 90.0);
    EXPECT_EQ(gp.m_bUsed, 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("GCP.col")));

    answer = [](SCollimationRequest& r) {
        (*r.arrays.pResult)[1] = Wml::Point2<double>(101.5, 201.5);
        (*r.arrays.pResult)[0] = Wml::Point2<double>(91, 191);
        return int(QDialog::Accepted);
    };
    CollimateGCP(&state, pEnt);
    // The old observation is updated in place and keeps its weight 0.5, and a.tif is appended with
    // weight 1. c.tif was left NOT_MEASURED and adds nothing, hence two entries and not three.
    ASSERT_EQ(gp.m_point.m_vecColl.size(), 2u);
    EXPECT_EQ(gp.m_point.m_vecColl[0].m_nImage, 1);
    EXPECT_EQ(gp.m_point.m_vecColl[0].m_pt.X(), 91.0);
    EXPECT_EQ(gp.m_point.m_vecColl[0].m_dWeight, 0.5);
    EXPECT_EQ(gp.m_point.m_vecColl[1].m_nImage, 0);
    EXPECT_EQ(gp.m_point.m_vecColl[1].m_pt.Y(), 201.5);
    EXPECT_EQ(gp.m_point.m_vecColl[1].m_dWeight, 1.0);
    EXPECT_EQ(gp.m_bUsed, 1);
    std::map<QString, CGroundPt*> back;
    ASSERT_EQ(LoadGroundPoints(dir.filePath("GCP.col"), &back), 1);
    EXPECT_EQ(back["G1"]->m_point.m_vecColl.size(), 2u);
    for (auto& kv : back)
        delete kv.second;

    // Every image un-measured: the point stays, unused, and the file is still written.
    answer = [](SCollimationRequest& r) {
        for (auto& p : *r.arrays.pResult)
            p = kNone;
        return int(QDialog::Accepted);
    };
    // The file from the former OK is removed so that finding it again proves a new write.
    QFile::remove(dir.filePath("GCP.col"));
    CollimateGCP(&state, pEnt);
    EXPECT_TRUE(gp.m_point.m_vecColl.empty());
    EXPECT_EQ(gp.m_bUsed, 0);
    EXPECT_EQ(state.m_mapGcp.count("G1"), 1u);
    EXPECT_TRUE(QFile::exists(dir.filePath("GCP.col")));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(LaunchersTest, FailedWriteIsReportedAndUnopenableImageIsLoggedAndKept)
{
    AddImage("a.tif");
    // Column 5000 is far from the point at column 10, so only its observation could bring this
    // image in. Its file is then deleted while the project keeps the entry.
    CTRImage* pGone = AddImage("gone.tif", 5000);
    QFile::remove(pGone->GetPath());
    auto* gp = new CGroundPt;
    gp->m_point.SetName("C1");
    gp->m_dX = 10.0 / 1024;
    gp->m_dY = -10.0 / 1024;
    CTRColl obs;
    obs.m_nImage = 1;
    obs.m_pt = Wml::Point2<double>(3, 4);
    gp->m_point.m_vecColl.push_back(obs);
    obs.m_nImage = 42;  // outside the project: left alone
    gp->m_point.m_vecColl.push_back(obs);
    state.m_mapCheckPoints["C1"] = gp;
    CEntCP ent;
    ent.m_pGroundPt = gp;
    state.m_strProjectFolder = dir.filePath("missing/deeper/");
    QFile blocker(dir.filePath("missing"));
    // A plain file in the path stops the folder from being made, whatever rights the account has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    answer = [](SCollimationRequest& r) {
        (*r.arrays.pResult)[0] = Wml::Point2<double>(10, 10);
        return int(QDialog::Accepted);
    };
    CollimateCP(&state, &ent);
    EXPECT_EQ(OfferedNames(), std::vector<QString>{"a.tif"});
    EXPECT_TRUE(seen[0].sTitle.endsWith(" - CP - C1"));
    EXPECT_TRUE(log.rows.filter("gone.tif").size() == 1);
    // No result came back for images 1 and 42, which must not be taken for un-measured: their
    // observations stay. a.tif is appended as the third.
    ASSERT_EQ(gp->m_point.m_vecColl.size(), 3u);
    EXPECT_EQ(gp->m_point.m_vecColl[0].m_pt.X(), 3.0);
    EXPECT_EQ(gp->m_point.m_vecColl[1].m_nImage, 42);
    EXPECT_EQ(gp->m_point.m_vecColl[2].m_nImage, 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].sText.contains("CP.col"));
}

TEST_F(LaunchersTest, TiePointBecomesManualOrDisappearsWithOneObservation)
{
    AddImage("a.tif");
    AddImage("b.tif");
    const auto addTp = [&](int nId, int bManual) {
        auto* p = new CTRPoint;
        p->m_nId = nId;
        p->SetName(std::to_string(nId).c_str());
        for (int k = 0; k < 2; ++k) {
            CTRColl c;
            c.m_nImage = k;
            c.m_pt = Wml::Point2<double>(10 + k, 20);
            p->m_vecColl.push_back(c);
        }
        state.m_tiePoints.push_back(p);
        CEntTP* pEnt = state.AddTiePointEntity(p, bManual);
        pEnt->m_dX = 10.0 / 1024;
        pEnt->m_dY = -20.0 / 1024;
        return pEnt;
    };
    CEntTP* pAuto = addTp(5, 0);
    CEntTP* pKeep = addTp(6, 1);

    // Re-measured with OK and nothing changed: manual, both files written.
    answer = [](SCollimationRequest&) { return int(QDialog::Accepted); };
    // CollimateTP takes the address of the caller's pointer and may null it; passing a copy keeps
    // pAuto for the comparison.
    CEntTP* p = pAuto;
    CollimateTP(&state, &p, 1);
    // The title names the kind the point had when the dialog opened; the next run on the same
    // point says "Manual TiePoint".
    EXPECT_TRUE(seen.back().sTitle.endsWith(" - TiePoint - 5"));
    EXPECT_TRUE(seen.back().sFolder.isEmpty());
    ASSERT_EQ(p, pAuto);
    EXPECT_EQ(pAuto->m_bManual, 1);
    EXPECT_TRUE(QFile::exists(dir.filePath("ManualTiePoints.tps")));
    EXPECT_TRUE(QFile::exists(dir.filePath("AutomaticTiePoints.tps")));

    // One observation left: gone from the list and the map, the caller's pointer null.
    answer = [](SCollimationRequest& r) {
        (*r.arrays.pResult)[1] = kNone;
        return int(QDialog::Accepted);
    };
    CollimateTP(&state, &p, 1);
    EXPECT_TRUE(seen.back().sTitle.endsWith(" - Manual TiePoint - 5"));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(state.m_mapTiePointEnts.count(5), 0u);
    ASSERT_EQ(state.m_tiePoints.size(), 1u);
    EXPECT_EQ(state.m_tiePoints[0]->m_nId, 6);

    // An entity that is not the one mapped under its id leaves the map alone.
    auto* pStray = new CEntTP;
    auto* pStrayPoint = new CTRPoint(*pKeep->m_pPoint);
    pStray->m_pPoint = pStrayPoint;
    pStray->m_nId = 6;
    // answer still un-measures the second image, so the stray entity is removed too. It shares id
    // 6 with pKeep, so the removal has to compare pointers: going by the id would take pKeep out
    // of the map.
    CollimateTP(&state, &pStray, 0);
    EXPECT_EQ(pStray, nullptr);
    ASSERT_EQ(state.m_mapTiePointEnts.count(6), 1u);
    EXPECT_EQ(state.m_mapTiePointEnts[6], pKeep);
    EXPECT_EQ(state.m_tiePoints.size(), 1u);

    // Cancel: no change at all.
    answer = [](SCollimationRequest& r) {
        (*r.arrays.pResult)[0] = kNone;
        return int(QDialog::Rejected);
    };
    p = pKeep;
    CollimateTP(&state, &p, 1);
    EXPECT_EQ(p, pKeep);
    EXPECT_EQ(pKeep->m_pPoint->m_vecColl.size(), 2u);
}
