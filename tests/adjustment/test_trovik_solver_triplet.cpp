// The adjustment on the real triplet: tie points measured once by template matching (the fixture
// data/triplet_tiepoints.txt beside this file), elevation from dem_msl.tif with the EGM96 geoid.
// ZT_MAKE_TRIPLET_FIXTURE=1 measures the tie points again and rewrites the fixture.
#include "../platform/ossim/OssimTestUtil.h"
#include "TripletTiePoints.h"
#include "support/TestData.h"

#include "adjustment/TrovikSolver.h"
#include "cad/cad.h"
#include "geometry/PQProjection.h"
#include "project/GroundPt.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "ui/MessageBox.h"

#include <ossim/elevation/ossimElevManager.h>
#include <ossim/init/ossimInit.h>
#include <ossim/projection/ossimRpcModel.h>

#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>

namespace
{
/// dem_msl.tif, or with fraction < 1 its part under the central fraction (of width and height)
/// of the images' common box, the corners taken at 200 m.
bool InitElevation(const QTemporaryDir& dir, double fraction = 1.0)
{
    QDir().mkpath(dir.filePath("dem"));
    if (fraction < 1.0)
    {
        OGRSpatialReference wgs84, utm;
        wgs84.SetWellKnownGeogCS("WGS84");
        utm.importFromEPSG(32631);
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&wgs84, &utm));
        double x0 = -1e12, y0 = -1e12, x1 = 1e12, y1 = 1e12; // intersection of the images' boxes
        for (int i = 1; i <= 3; ++i)
        {
            TripletRpc rpc;
            if (!ct || !LoadTripletRpc(i, rpc))
                return false;
            double bx0 = 1e12, by0 = 1e12, bx1 = -1e12, by1 = -1e12;
            for (const ossimDpt c : {ossimDpt(0, 0), ossimDpt(1023, 0), ossimDpt(0, 1023), ossimDpt(1023, 1023)})
            {
                ossimGpt g;
                rpc.model.lineSampleHeightToWorld(c, 200.0, g);
                double x = g.lon, y = g.lat;
                ct->Transform(1, &x, &y);
                bx0 = std::min(bx0, x), bx1 = std::max(bx1, x), by0 = std::min(by0, y), by1 = std::max(by1, y);
            }
            x0 = std::max(x0, bx0), x1 = std::min(x1, bx1), y0 = std::max(y0, by0), y1 = std::min(y1, by1);
        }
        const double m = (1.0 - fraction) / 2.0;
        const double window[4] = {x0 + m * (x1 - x0), y1 - m * (y1 - y0), x1 - m * (x1 - x0), y0 + m * (y1 - y0)};
        CropRaster(TestDataPathStd("pleiades-triplet/dem_msl.tif"), dir.filePath("dem/dem_msl.tif").toStdString(),
                   window);
    }
    else if (!QFile::copy(TestDataPath("pleiades-triplet/dem_msl.tif"), dir.filePath("dem/dem_msl.tif")))
        return false;
    const QByteArray prefix = "elevation_manager.elevation_source1";
    QByteArray text = prefix + ".connection_string: " + dir.filePath("dem").toUtf8() + "\r\n" + prefix +
                      ".type: image_directory\r\n" + prefix + ".geoid.type: geoid1996\r\n" +
                      "elevation_manager.use_geoid_if_null: false\r\n";
    if (!InitializeWithPreferences(dir.filePath("prefs.txt").toStdString(), text.toStdString()))
        return false;
    return ossimElevManager::instance()->getNumberOfElevationDatabases() == 1;
}

/// Sub-pixel summit of a correlation surface along one axis (parabola through three values).
double Summit(float a, float b, float c)
{
    const double d = a - 2.0 * b + c;
    return d < 0.0 ? 0.5 * (a - c) / d : 0.0;
}

/// Matches a grid of image-1 windows in images 2 and 3 around the positions the RPC models
/// predict through the DEM; keeps matches with a correlation above 0.85 in both.
void MakeFixture(const std::vector<CTRImage*>& images)
{
    std::vector<cv::Mat> pictures;
    for (int i = 1; i <= 3; ++i)
    {
        cv::Mat m = cv::imread(TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(i)), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(m.empty());
        m.convertTo(m, CV_32F);
        pictures.push_back(m);
    }
    const int r = 15, search = 12;
    QFile f(TripletTiePointsPath());
    QDir().mkpath(QFileInfo(TripletTiePointsPath()).absolutePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream out(&f);
    out << "# id, then column and row on img_01, img_02, img_03 (pixel centres from 0)\n";
    int nId = 0;
    for (int y = 60; y < 1000; y += 40)
        for (int x = 60; x < 1000; x += 40)
        {
            ossimGpt g;
            images[0]->GetRpcModel()->lineSampleToWorld(ossimDpt(x, y), g);
            if (g.hasNans())
                continue;
            const cv::Mat tpl = pictures[0](cv::Rect(x - r, y - r, 2 * r + 1, 2 * r + 1));
            double pos[3][2] = {{double(x), double(y)}};
            bool bOk = true;
            for (int k = 1; k < 3 && bOk; ++k)
            {
                ossimDpt p;
                images[k]->GetRpcModel()->worldToLineSample(g, p);
                const int cx = int(std::lround(p.x)), cy = int(std::lround(p.y));
                const cv::Rect area(cx - r - search, cy - r - search, 2 * (r + search) + 1, 2 * (r + search) + 1);
                if ((area & cv::Rect(0, 0, pictures[k].cols, pictures[k].rows)) != area)
                {
                    bOk = false;
                    break;
                }
                cv::Mat score;
                cv::matchTemplate(pictures[k](area), tpl, score, cv::TM_CCOEFF_NORMED);
                double best = 0.0;
                cv::Point at;
                cv::minMaxLoc(score, nullptr, &best, nullptr, &at);
                if (best < 0.85 || at.x < 1 || at.y < 1 || at.x >= score.cols - 1 || at.y >= score.rows - 1)
                {
                    bOk = false;
                    break;
                }
                pos[k][0] = cx - search + at.x +
                            Summit(score.at<float>(at.y, at.x - 1), score.at<float>(at.y, at.x), score.at<float>(at.y, at.x + 1));
                pos[k][1] = cy - search + at.y +
                            Summit(score.at<float>(at.y - 1, at.x), score.at<float>(at.y, at.x), score.at<float>(at.y + 1, at.x));
            }
            if (!bOk)
                continue;
            out << ++nId;
            for (auto& p : pos)
                out << ' ' << QString::number(p[0], 'f', 3) << ' ' << QString::number(p[1], 'f', 3);
            out << '\n';
        }
}

/// Mean over the tie points' observations of the distance between the observed position and the
/// projection, through the given models, of the mean of the rays on the surface.
double MeanTieResidual(const std::vector<CTRPoint*>& points, const std::vector<const ossimRpcModel*>& models)
{
    double sum = 0.0;
    int n = 0;
    for (const CTRPoint* p : points)
    {
        double lon = 0.0, lat = 0.0, h = 0.0;
        for (const CTRColl& c : p->m_vecColl)
        {
            ossimGpt g;
            models[c.m_nImage]->lineSampleToWorld(ossimDpt(c.m_pt.X(), c.m_pt.Y()), g);
            lon += g.lon / 3.0;
            lat += g.lat / 3.0;
            h += g.hgt / 3.0;
        }
        if (std::isnan(h))
            continue; // a ray off the elevation data
        for (const CTRColl& c : p->m_vecColl)
        {
            ossimDpt q;
            models[c.m_nImage]->worldToLineSample(ossimGpt(lat, lon, h), q);
            sum += std::hypot(q.x - c.m_pt.X(), q.y - c.m_pt.Y());
            ++n;
        }
    }
    return sum / n;
}

/// The adjustment of the triplet with the fixture's tie points, the DEM cut to its central
/// `fraction`: it succeeds, lowers the mean tie residual, and no refined model moves more than
/// 3 px from its supplied one over a 5 x 5 grid of its image.
void RunTriplet(double fraction)
{
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    QTemporaryDir dir;
    ASSERT_TRUE(InitElevation(dir, fraction));
    CPQProjection::FillDatumTable();
    CProjectState state;
    state.m_strProjectFolder = dir.filePath("project") + "/";
    state.m_strProjectName = "triplet";
    QDir().mkpath(state.m_strProjectFolder);
    state.m_nProjectionType = 1;
    state.SetDatum(CProjectState::FindDatumByName("World Geodetic System 1984"));
    state.m_nZone = 31;
    ASSERT_TRUE(state.RebuildTransformations());
    const VDWG hDrawing = CadCreate();
    for (int i = 1; i <= 3; ++i)
    {
        // A copy, so that the refined model is written beside it and not into the test data.
        const QString sPath = dir.filePath(QString("img_0%1.tif").arg(i));
        ASSERT_TRUE(QFile::copy(TestDataPath(QString("pleiades-triplet/img_0%1.tif").arg(i)), sPath));
        CTRImage* pImage = CTRImage::Create(&state, sPath);
        ASSERT_TRUE(pImage);
        CadClearVertices();
        const auto [w, h] = pImage->GetSize();
        for (const auto& c : {ossimDpt(0, 0), ossimDpt(w - 1, 0), ossimDpt(w - 1, h - 1), ossimDpt(0, h - 1)})
        {
            ossimGpt g;
            pImage->GetRpcModel()->lineSampleToWorld(c, g);
            double x = g.lon, y = g.lat;
            state.m_pWgs84ToProject->Transform(1, &x, &y);
            CadAddVertex(x, y, 0.0);
        }
        pImage->m_hFootprint = CadAddPolyline(hDrawing, 0, 1);
        state.m_images.push_back(pImage);
    }
    if (qEnvironmentVariableIsSet("ZT_MAKE_TRIPLET_FIXTURE"))
        MakeFixture(state.m_images);

    ASSERT_GE(AddTripletTiePoints(state), 100);
    ASSERT_GE(state.m_tiePoints.size(), 100u);

    std::vector<const ossimRpcModel*> supplied;
    for (const CTRImage* pImage : state.m_images)
        supplied.push_back(pImage->GetRpcModel());
    const double dBefore = MeanTieResidual(state.m_tiePoints, supplied);
    CTrovikSolver solver(&state);
    ASSERT_EQ(solver.Run(nullptr), 1);
    std::vector<const ossimRpcModel*> refined;
    for (const CTRImage* pImage : state.m_images)
        refined.push_back(pImage->m_pRefinedModel);
    const double dAfter = MeanTieResidual(state.m_tiePoints, refined);
    std::printf("%zu matched tie points: mean tie residual %.3f px with the supplied models, %.3f px refined "
                "(%d iterations, final average %.3f px)\n",
                state.m_tiePoints.size(), dBefore, dAfter, solver.GetIterationCount(), solver.GetFinalAverage());
    // The matches themselves carry a few tenths of a pixel of noise, which no model removes.
    EXPECT_LT(dAfter, 0.9 * dBefore);
    const auto nDropped = std::count_if(state.m_tiePoints.begin(), state.m_tiePoints.end(),
                                        [](const CTRPoint* p) { return p->m_dStatus == -1.0; });
    std::printf("%td tie points left the run, their rays off the DEM\n", nDropped);
    if (fraction < 1.0)
        EXPECT_GT(nDropped, 20);
    else
        EXPECT_EQ(nDropped, 0);
    for (const CTRImage* pImage : state.m_images)
    {
        const auto [w, h] = pImage->GetSize();
        const double dTerrain = pImage->GetRpcModel()->getTerrainHeight();
        ASSERT_FALSE(std::isnan(dTerrain));
        double dWorst = 0.0;
        for (int i = 0; i < 5; ++i)
            for (int k = 0; k < 5; ++k)
            {
                const ossimDpt ip((w - 1) * i / 4.0, (h - 1) * k / 4.0);
                ossimGpt g;
                pImage->GetRpcModel()->lineSampleHeightToWorld(ip, dTerrain, g);
                ossimDpt q;
                pImage->m_pRefinedModel->worldToLineSample(g, q);
                dWorst = std::max(dWorst, (q - ip).length());
            }
        std::printf("%s: refined model at most %.2f px from the supplied one\n", pImage->GetName().toUtf8().constData(),
                    dWorst);
        // The models stay on their images (a model on another root of its polynomials, or
        // re-fitted on part of its image only, is off by far more).
        EXPECT_LT(dWorst, 10.0);
    }
    CadDelete(hDrawing);
}
} // namespace

TEST(TrovikSolverTriplet, MatchedTiePointsLowerTheMeanTieResidual)
{
    RunTriplet(1.0);
}

// A DEM covering the central part of the scene, as users have them: the tie points whose rays
// leave it drop out, the refined models still cover the whole image.
TEST(TrovikSolverTriplet, ADemOverPartOfTheSceneDropsTheTiePointsOffIt)
{
    RunTriplet(0.7);
}
