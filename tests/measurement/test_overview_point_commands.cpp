// The overview's point commands fed scripted CAD input on an offscreen view: ADDTP ids, beep,
// mean ground position and saving; REMOVETP polygons and rubber band; COLLIMATEGCP picks.
// Geographic project (EPSG 4326), two images whose RPC model is sample = 1024 x longitude,
// line = -1024 x latitude, and a DEM of height 100 over longitudes 0 to 0.5.

#include "CollimationFixture.h"

#include "measurement/CollimationLaunchers.h"
#include "measurement/OverviewPointCommands.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/OverviewDrawing.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "support/TimedScript.h"
#include "ui/Beep.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimConstants.h>
#include <ossim/elevation/ossimElevManager.h>
#include <ossim/imaging/ossimImageGeometry.h>
#include <ossim/init/ossimInit.h>
#include <ossim/projection/ossimRpcModel.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace
{
const Wml::Point2<double> kNone(NOT_MEASURED, NOT_MEASURED);

/// Steps played only while the overview's command waits for the operator.
struct CScript : CTimedScript
{
    // The base plays the steps, and the lambda tells it whether one may run now. The null check
    // comes first because there may be no current overview, and m_hDrawing is read only after it.
    explicit CScript(std::vector<std::function<void()>> steps)
        : CTimedScript(std::move(steps), [] {
              const COverviewDrawing* pOv = COverviewDrawing::Current();
              return pOv && CadCmdIsWaiting(pOv->m_hDrawing);
          })
    {
    }
};

// Counts only beeps of frequency 200 and duration 500, so a test that expects one beep checks the
// tone as well as the number of calls.
struct CBeeps : IBeepService
{
    int n = 0;
    void Beep(unsigned f, unsigned ms) override { n += (f == 200 && ms == 500) ? 1 : 0; }
};

ossimRpcModel* AffineModel()
{
    std::vector<double> sn(20, 0.0), sd(20, 0.0), ln(20, 0.0), ld(20, 0.0);
    sn[1] = 1.0;
    ln[2] = -1.0;
    sd[0] = ld[0] = 1.0;
    auto* p = new ossimRpcModel;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and compile only
    // in void functions.
    EXPECT_TRUE(p->setAttributes(0, 0, 1024, 1024, 0, 0, 0, 1, 1, 100, sn, sd, ln, ld, ossimRpcModel::B, false));
    return p;
}

// Members are destroyed in reverse order, so each guard ends before the service it refers to, and
// the host window goes before the drawing and the project state. Keep that order when adding
// members.
struct PointCommandsTest : ::testing::Test
{
    QTemporaryDir dir;
    CProjectState state;
    COverviewDrawing ov;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    VHWND w = nullptr;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard boxGuard{boxes};
    CBeeps beeps;
    CBeepServiceGuard beepGuard{beeps};
    // The test's reply to an opened measuring dialog: it may fill the request's results and
    // returns a dialog code. Left empty, every dialog counts as cancelled.
    std::function<int(SCollimationRequest&)> answer;
    QStringList measured;  // names the dialog was opened for

    void SetUp() override
    {
        state.m_strProjectFolder = dir.path() + "/";
        QString sMessage;
        ASSERT_EQ(state.ImportUserEpsg(4326, sMessage), 1) << sMessage.toStdString();
        for (int k = 0; k < 2; ++k) {
            const QString s = dir.filePath(QString("img%1.tif").arg(k));
            // The raster has only 16 x 16 pixels; the extent the commands work with is the 1024 x
            // 1024 rectangle set below.
            ASSERT_TRUE(WriteTestImage(s, 16, 16, GDT_Byte, [](int, int) { return 1.0; }));
            auto* p = new CTRImage(&state);
            p->m_strPath = s;
            // ossimIrect corners are inclusive, so this is 1024 x 1024 pixels. Through the model
            // it covers longitudes from 0 to just under 1 and latitudes from 0 to just above -1,
            // for both images alike.
            p->m_rect = ossimIrect(0, 0, 1023, 1023);
            p->m_pGeometry = new ossimImageGeometry(AffineModel());
            state.m_images.push_back(p);
        }
        WriteDem();
        ASSERT_EQ(ov.CreateDrawing(&state), 1);
        InstallOverviewPointCommands(ov);
        host->resize(400, 440);
        w = CadWndCreate(ov.m_hDrawing, host.get(), 0, 0, 0, 400, 440);
        ASSERT_NE(w, nullptr);
        // The view shows the square of longitudes 0 to 1 and latitudes 0 to -1, in which all
        // scripted clicks lie.
        CadViewRect(ov.m_hDrawing, w, 0, 0, 1, -1);
        COverviewDrawing::InstallCallbacks();
        // The name is recorded before the answer is asked for, so cancelled dialogs appear in the
        // list too.
        SetCollimationDialogRunner([this](CProjectState*, SCollimationRequest& r) {
            measured << r.sName;
            return answer ? answer(r) : int(QDialog::Rejected);
        });
    }
    void TearDown() override
    {
        // The runner captured this fixture, so it must be dropped before the fixture is destroyed.
        SetCollimationDialogRunner(nullptr);
        // The elevation manager is one instance for the whole process; without this the next test
        // would still have the DEM of a temporary folder that is gone.
        ossimElevManager::instance()->clear();
    }
    /// Height 100 above the ellipsoid over longitudes 0 .. 0.5, latitudes -1 .. 0.
    void WriteDem()
    {
        QDir().mkpath(dir.filePath("dem"));
        const QString s = dir.filePath("dem/dem.tif");
        {
            // The inner block closes the dataset when ds goes out of scope. GDAL may write the
            // file out only then, so it has to happen before the folder is opened for elevations.
            GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
                s.toUtf8().constData(), 50, 100, 1, GDT_Float32, nullptr));
            // Origin at longitude 0, latitude 0 with cells of 0.01 degree: 50 columns reach
            // longitude 0.5 and 100 rows reach latitude -1.
            double gt[6] = {0.0, 0.01, 0, 0.0, 0, -0.01};
            ds->SetGeoTransform(gt);
            ds->SetProjection(SRS_WKT_WGS84_LAT_LONG);
            ds->GetRasterBand(1)->Fill(100.0);
        }
        ASSERT_TRUE(UseElevationFolder(dir, dir.filePath("dem")));
    }
    // Model coordinates to window pixels. The result is a whole pixel, so a click is only as exact
    // as the pixel grid at the current window size and view.
    QPointF Win(double x, double y) const
    {
        int wx = 0, wy = 0;
        CadCoordModelToWin(ov.m_hDrawing, x, y, &wx, &wy);
        return QPointF(wx, wy);
    }
    void Mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button) const
    {
        // Qt reports as held the buttons that are down after the event: the pressed button during
        // a press, none after its release.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent ev(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    }
    // Builds a step to be played later. Position and button are copied into it, but the window
    // position is computed when the step runs, with the view as it is then.
    std::function<void()> ClickAt(double x, double y, Qt::MouseButton b = Qt::LeftButton) const
    {
        return [=, this] {
            Mouse(QEvent::MouseButtonPress, Win(x, y), b);
            Mouse(QEvent::MouseButtonRelease, Win(x, y), b);
        };
    }
    std::function<void()> Escape() const
    {
        return [this] {
            QKeyEvent ev(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(w, &ev);
        };
    }
    // Adds a tie point at height 100 with one blank observation per image. The list in the project
    // state keeps the pointer; the returned one serves for comparisons. Without an entity the
    // point counts for ids but is not drawn.
    CTRPoint* AddTiePoint(int nId, double dLon, double dLat, bool bEntity)
    {
        auto* p = new CTRPoint;
        p->m_nId = nId;
        p->SetName(QByteArray::number(nId).constData());
        p->m_pos = Wml::Point3<double>(dLon, dLat, 100);
        for (int k = 0; k < 2; ++k) {
            CTRColl c;
            c.m_nImage = k;
            p->m_vecColl.push_back(c);
        }
        state.m_tiePoints.push_back(p);
        if (bEntity)
            state.AddTiePointEntity(p, 0);
        return p;
    }
    // Returns -1 when the file cannot be read, which keeps a missing file apart from a file with 0
    // points.
    static int PointsInFile(const QString& sPath)
    {
        std::vector<std::unique_ptr<CTRPoint>> points;
        QString sError;
        return ReadTiePointsFile(sPath, points, nullptr, sError) ? int(points.size()) : -1;
    }
};
}

TEST_F(PointCommandsTest, AddTpTakesNewIdsBeepsWithoutHeightAndSavesEachPoint)
{
    // The largest id is not the last one's: the new ids follow the largest.
    AddTiePoint(5, 0.9, -0.9, false);
    AddTiePoint(9, 0.9, -0.9, false);
    AddTiePoint(8, 0.9, -0.9, false);
    // A value PointsInFile cannot return, so the final check also fails if the third dialog never
    // opens.
    int nFileAtSecond = -2;
    int nCall = 0;
    answer = [&](SCollimationRequest& r) {
        ++nCall;
        if (nCall == 2)
            return int(QDialog::Rejected);  // a cancelled point is dropped
        // When the third dialog opens only the first point has been accepted, so the file must
        // hold exactly one point already.
        if (nCall == 3)
            nFileAtSecond = PointsInFile(dir.filePath("ManualTiePoints.tps"));
        EXPECT_EQ(r.arrays.pImages->size(), 2u);
        // Both images have the same model, so the start position on image 0 serves for both
        // results. The offsets (-2, -4) and (+4, +8) average to (+1, +2) pixels, which tells the
        // mean apart from the click and from either single image.
        const Wml::Point2<double> p = (*r.arrays.pInitial)[0];
        (*r.arrays.pResult)[0] = Wml::Point2<double>(p.X() - 2, p.Y() - 4);
        (*r.arrays.pResult)[1] = Wml::Point2<double>(p.X() + 4, p.Y() + 8);
        return int(QDialog::Accepted);
    };
    // In order: a click that is accepted as 10, one at longitude 0.8 where the DEM has no height,
    // one whose dialog is cancelled as 11, one accepted as 11, and Escape to end the command.
    CScript script({ClickAt(0.25, -0.5), ClickAt(0.8, -0.5), ClickAt(0.3, -0.25), ClickAt(0.2, -0.7), Escape()});
    ASSERT_EQ(CadExecute(ov.m_hDrawing, w, COverviewDrawing::CMD_ADDTP), 1);
    EXPECT_EQ(ov.m_bAddTpActive, 0);
    EXPECT_EQ(beeps.n, 1);  // the click beyond the DEM
    // The click without height opens no dialog, and the cancelled 11 is offered again because its
    // id was not used up.
    EXPECT_EQ(measured, (QStringList{"10", "11", "11"}));
    ASSERT_EQ(state.m_tiePoints.size(), 5u);
    const CTRPoint* pNew = state.m_tiePoints[3];
    EXPECT_EQ(pNew->m_nId, 10);
    EXPECT_STREQ(pNew->m_szName, "10");
    EXPECT_EQ(state.m_tiePoints[4]->m_nId, 11);
    // The mean of the two images' ground points, not the click; the height from the DEM.
    const double dCol = 0.25 * 1024, dRow = 0.5 * 1024;
    // The click is at column 256, so the results are 254 and 260, mean 257, longitude 257 / 1024 =
    // 0.2509765625. The tolerance leaves no room for a click rounded to a neighbouring pixel, so a
    // changed window size or view rectangle can break this check.
    EXPECT_NEAR(pNew->m_pos.X(), (dCol - 2 + dCol + 4) / 2 / 1024, 1e-9);
    // Row 512 gives 508 and 520, mean 514, and latitude -514 / 1024.
    EXPECT_NEAR(pNew->m_pos.Y(), -(dRow - 4 + dRow + 8) / 2 / 1024, 1e-9);
    EXPECT_NEAR(pNew->m_pos.Z(), 100.0, 1e-6);
    // ASSERT, because the [] below would insert a null entity for a missing id and the next line
    // would read through it.
    ASSERT_EQ(state.m_mapTiePointEnts.count(10), 1u);
    const CEntTP* pEnt = state.m_mapTiePointEnts[10];
    EXPECT_EQ(pEnt->m_bManual, 1);
    EXPECT_NE(pEnt->m_hEnt, 0u);
    // The entity has to be found both ways: by point id in the project state and by drawing handle
    // in the overview.
    EXPECT_EQ(ov.m_mapTpByHandle.count(pEnt->m_hEnt), 1u);
    EXPECT_EQ(CadEntityGetLayerID(pEnt->m_hEnt), CadLayerGetID(ov.m_hLayerTp));
    EXPECT_NEAR(pEnt->m_dX, pNew->m_pos.X(), 1e-9);
    // Saved after each accepted point.
    EXPECT_EQ(nFileAtSecond, 1);
    EXPECT_EQ(PointsInFile(dir.filePath("ManualTiePoints.tps")), 2);
}

TEST_F(PointCommandsTest, AddTpWithoutCoordinateSystemDoesNothing)
{
    // Removes what ImportUserEpsg set up in SetUp; the click itself would be valid.
    state.DeleteTransformations();
    CScript script({ClickAt(0.25, -0.5), Escape()});
    CadExecute(ov.m_hDrawing, w, COverviewDrawing::CMD_ADDTP);
    EXPECT_EQ(ov.m_bAddTpActive, 0);
    EXPECT_TRUE(measured.isEmpty());
}

TEST_F(PointCommandsTest, RemoveTpEndsUnderThreeVerticesAndRemovesInsidePolygons)
{
    AddTiePoint(1, 0.2, -0.2, true);
    AddTiePoint(2, 0.25, -0.25, true);
    CTRPoint* pOutside = AddTiePoint(3, 0.7, -0.7, true);
    CTRPoint* pNoEntity = AddTiePoint(4, 0.22, -0.22, true);
    // The point lies inside the later polygon at (0.22, -0.22), so only the missing handle can
    // keep it.
    state.m_mapTiePointEnts[4]->m_hEnt = 0;  // never removed by a polygon
    CadRegen(ov.m_hDrawing);

    for (int nVertices : {0, 1, 2}) {
        SCOPED_TRACE(nVertices);
        std::vector<std::function<void()>> steps;
        for (int k = 0; k < nVertices; ++k)
            steps.push_back(ClickAt(0.1 + 0.1 * k, -0.1));
        // Zero and two vertices end with a right click, one vertex with Escape; all three must
        // leave the command without removing anything.
        steps.push_back(nVertices % 2 ? Escape() : ClickAt(0.5, -0.5, Qt::RightButton));
        CScript script(steps);
        ASSERT_EQ(CadExecute(ov.m_hDrawing, w, COverviewDrawing::CMD_REMOVETP), 1);
        EXPECT_EQ(ov.m_bRemoveTpActive, 0);
        // The vertices are kept outside the command's run, so leftovers would become part of the
        // next polygon.
        EXPECT_TRUE(RemoveTpVertices().empty());
        EXPECT_EQ(state.m_tiePoints.size(), 4u);
    }

    bool bBand = false;
    size_t nVerticesSeen = 0;
    // The square from (0.1, -0.1) to (0.4, -0.4) holds points 1, 2 and 4; point 3 at (0.7, -0.7)
    // is outside.
    CScript script({ClickAt(0.1, -0.1), ClickAt(0.4, -0.1), ClickAt(0.4, -0.4), ClickAt(0.1, -0.4),
                    [&] {
                        // The rubber band closes the polygon through the cursor.
                        nVerticesSeen = RemoveTpVertices().size();
                        // With the cursor on the fourth vertex, the closing edge runs along
                        // longitude 0.1 back to the first one, so its middle is at latitude -0.25.
                        // The background is sampled at longitude 0.05, outside the polygon.
                        Mouse(QEvent::MouseMove, Win(0.1, -0.4), Qt::NoButton);
                        const QImage shot = w->grab().toImage();
                        const QPoint mid = Win(0.1, -0.25).toPoint();
                        const QRgb background = shot.pixel(Win(0.05, -0.25).toPoint());
                        // One pixel to either side is accepted, as the line may be drawn next to
                        // the rounded position.
                        for (int dx = -1; dx <= 1; ++dx)
                            bBand = bBand || shot.pixel(mid + QPoint(dx, 0)) != background;
                    },
                    ClickAt(0.5, -0.5, Qt::RightButton),  // closes: 1 and 2 go, the command stays
                    [&] { EXPECT_EQ(ov.m_bRemoveTpActive, 1); }, Escape()});
    ASSERT_EQ(CadExecute(ov.m_hDrawing, w, COverviewDrawing::CMD_REMOVETP), 1);
    EXPECT_EQ(nVerticesSeen, 4u);
    EXPECT_TRUE(bBand);
    EXPECT_EQ(ov.m_bRemoveTpActive, 0);
    // The remaining points keep their order in the list.
    ASSERT_EQ(state.m_tiePoints.size(), 2u);
    EXPECT_EQ(state.m_tiePoints[0], pOutside);
    EXPECT_EQ(state.m_tiePoints[1], pNoEntity);
    EXPECT_EQ(state.m_mapTiePointEnts.count(1), 0u);
    EXPECT_EQ(state.m_mapTiePointEnts.count(2), 0u);
    // A removal writes both files, even though no manual point was ever added here. The two
    // remaining points are in the automatic one.
    EXPECT_TRUE(QFile::exists(dir.filePath("AutomaticTiePoints.tps")));
    EXPECT_TRUE(QFile::exists(dir.filePath("ManualTiePoints.tps")));
    EXPECT_EQ(PointsInFile(dir.filePath("AutomaticTiePoints.tps")), 2);
}

TEST_F(PointCommandsTest, CollimateGcpMeasuresEveryPickedGcpUntilTheSelectionEnds)
{
    CadExecute(ov.m_hDrawing, w, COverviewDrawing::CMD_COLLIMATEGCP);  // no GCP: returns at once
    for (const auto& [name, x] : {std::pair<const char*, double>{"G1", 0.2}, {"G2", 0.6}}) {
        auto* gp = new CGroundPt;
        gp->m_point.SetName(name);
        // The size is read before the insertion below, so the ids are 0 and 1.
        gp->m_point.m_nId = int(state.m_mapGcp.size());
        gp->m_dX = x;
        gp->m_dY = -0.5;
        state.m_mapGcp[name] = gp;
    }
    state.RefreshGcpEntities(1);
    ASSERT_EQ(CadLayerCountEntities(ov.m_hLayerGcp), 2);
    CCollimationActions actions(&state);
    ov.SetActions(&actions);  // a pick must not measure a second time through the overview's clicks
    // The first click hits no GCP and must neither measure nor end the selection; the right click
    // ends it.
    CScript script({ClickAt(0.4, -0.8), ClickAt(0.2, -0.5), ClickAt(0.6, -0.5), ClickAt(0.4, -0.8, Qt::RightButton)});
    ASSERT_EQ(CadExecute(ov.m_hDrawing, w, COverviewDrawing::CMD_COLLIMATEGCP), 1);
    EXPECT_EQ(measured, (QStringList{"G1", "G2"}));
    // The command leaves the GCP layer locked and the selection empty, whatever it needed while
    // picking.
    EXPECT_EQ(CadLayerGetLock(ov.m_hLayerGcp), 1);
    EXPECT_EQ(CadSelCount(ov.m_hDrawing), 0);
    EXPECT_EQ(ov.GetActions(), &actions);
}
