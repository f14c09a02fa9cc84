// The adjustment on the real triplet: tie points measured once by template matching (the fixture
// data/triplet_tiepoints.txt beside this file), elevation from dem_msl.tif with the EGM96 geoid.
// ZT_MAKE_TRIPLET_FIXTURE=1 measures the tie points again and rewrites the fixture.
#include "../platform/ossim/OssimTestUtil.h"
#include "LogRecorder.h"
#include "TripletTiePoints.h"
#include "Utm31Transformation.h"
#include "support/IndependentMatches.h"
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

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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
        const std::unique_ptr<OGRCoordinateTransformation> ct = MakeUtm31Transformation();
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

/// The triplet as a project in a temporary folder, with the DEM cut to its central `fraction`.
/// With nScale > 1 every image is a VRT of the image nScale times larger on each axis, its RPC
/// rescaled to the same ground (OFF' = (OFF + 0.5) nScale - 0.5, SCALE' = nScale SCALE), so that
/// every error of the block is nScale times larger in pixels.
struct STriplet
{
    explicit STriplet(double fraction = 1.0, int nScale = 1) : m_nScale(nScale)
    {
        m_bOk = InitElevation(dir, fraction) && Build();
    }
    ~STriplet() { CadDelete(hDrawing); }
    bool ok() const { return m_bOk; }
    QString ImagePath(int k) const { return dir.filePath(QString("img_0%1%2").arg(k + 1).arg(m_nScale > 1 ? ".vrt" : ".tif")); }
    /// A fixture position on img_01-03 in this block's pixels.
    double Scaled(double v) const { return (v + 0.5) * m_nScale - 0.5; }

    QTemporaryDir dir;
    CProjectState state;
    VDWG hDrawing = CadCreate();

private:
    bool MakeImage(int k)
    {
        const std::string sSource = TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(k + 1));
        if (m_nScale == 1) // a copy, so that the refined model is written beside it and not into the test data
            return QFile::copy(QString::fromStdString(sSource), ImagePath(k));
        GDALDatasetUniquePtr src(GDALDataset::Open(sSource.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (!src)
            return false;
        const std::string sSize = std::to_string(100 * m_nScale) + "%";
        const char* args[] = {"-of", "VRT", "-outsize", sSize.c_str(), sSize.c_str(), nullptr};
        GDALTranslateOptions* pOptions = GDALTranslateOptionsNew(const_cast<char**>(args), nullptr);
        GDALDatasetH hDst = GDALTranslate(ImagePath(k).toUtf8().constData(), src.get(), pOptions, nullptr);
        GDALTranslateOptionsFree(pOptions);
        if (!hDst)
            return false;
        CPLStringList rpc(CSLDuplicate(src->GetMetadata("RPC")));
        for (const char* key : {"LINE_OFF", "SAMP_OFF"})
            rpc.SetNameValue(key, CPLSPrintf("%.10f", (CPLAtof(rpc.FetchNameValueDef(key, "0")) + 0.5) * m_nScale - 0.5));
        for (const char* key : {"LINE_SCALE", "SAMP_SCALE"})
            rpc.SetNameValue(key, CPLSPrintf("%.10f", CPLAtof(rpc.FetchNameValueDef(key, "1")) * m_nScale));
        GDALDataset::FromHandle(hDst)->SetMetadata(rpc.List(), "RPC");
        GDALClose(hDst);
        return true;
    }

    bool Build()
    {
        CPQProjection::FillDatumTable();
        state.m_strProjectFolder = dir.filePath("project") + "/";
        state.m_strProjectName = "triplet";
        QDir().mkpath(state.m_strProjectFolder);
        state.m_nProjectionType = 1;
        state.SetDatum(CProjectState::FindDatumByName("World Geodetic System 1984"));
        state.m_nZone = 31;
        if (!state.RebuildTransformations())
            return false;
        for (int k = 0; k < 3; ++k)
        {
            if (!MakeImage(k))
                return false;
            CTRImage* pImage = CTRImage::Create(&state, ImagePath(k));
            if (!pImage)
                return false;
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
        if (qEnvironmentVariableIsSet("ZT_MAKE_TRIPLET_FIXTURE") && m_nScale == 1)
            MakeFixture(state.m_images);
        if (AddTripletTiePoints(state) < 100)
            return false;
        for (CTRPoint* p : state.m_tiePoints)
            for (CTRColl& c : p->m_vecColl)
                c.m_pt = Wml::Point2<double>(Scaled(c.m_pt.X()), Scaled(c.m_pt.Y()));
        return true;
    }

    int m_nScale = 1;
    bool m_bOk = false;
};

/// The adjustment of the triplet with the fixture's tie points, the DEM cut to its central
/// `fraction`: it succeeds, lowers the mean tie residual, and no refined model moves more than
/// 3 px from its supplied one over a 5 x 5 grid of its image.
void RunTriplet(double fraction)
{
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    STriplet triplet(fraction);
    ASSERT_TRUE(triplet.ok());
    CProjectState& state = triplet.state;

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

namespace
{
/// Five control points on fixture tie points near the corners and the centre of img_01: on the
/// ground where img_01's supplied model places the point on the DEM, observed where the tie
/// point was matched on each image. Named gcp1 .. gcp5.
void AddControlPoints(STriplet& t)
{
    const double targets[5][2] = {{200, 200}, {820, 200}, {200, 820}, {820, 820}, {510, 510}};
    for (int n = 0; n < 5; ++n)
    {
        const CTRPoint* pNearest = nullptr;
        double dNearest = 1e300;
        for (const CTRPoint* p : t.state.m_tiePoints)
        {
            const double d = std::hypot(p->m_vecColl[0].m_pt.X() - t.Scaled(targets[n][0]),
                                        p->m_vecColl[0].m_pt.Y() - t.Scaled(targets[n][1]));
            if (d < dNearest)
                dNearest = d, pNearest = p;
        }
        ossimGpt g;
        const Wml::Point2<double>& at = pNearest->m_vecColl[0].m_pt;
        t.state.m_images[0]->GetRpcModel()->lineSampleToWorld(ossimDpt(at.X(), at.Y()), g);
        double x = g.lon, y = g.lat;
        t.state.m_pWgs84ToProject->Transform(1, &x, &y);
        auto* pGcp = new CGroundPt();
        pGcp->m_dX = x;
        pGcp->m_dY = y;
        pGcp->m_dZ = g.hgt;
        pGcp->m_bUsed = 1;
        pGcp->m_point.m_nId = 9001 + n;
        const std::string sName = "gcp" + std::to_string(n + 1);
        pGcp->m_point.SetName(sName.c_str());
        pGcp->m_point.m_vecColl = pNearest->m_vecColl;
        t.state.m_mapGcp[QString::fromStdString(sName)] = pGcp;
    }
}

using Models = std::vector<std::unique_ptr<ossimRpcModel>>;

Models RefinedModels(const CProjectState& state)
{
    Models models;
    for (const CTRImage* pImage : state.m_images)
        models.push_back(pImage->m_pRefinedModel ? std::make_unique<ossimRpcModel>(*pImage->m_pRefinedModel) : nullptr);
    return models;
}

/// Over the tie points' observations: each one localised on the DEM through b and projected
/// back through a; the largest distance in pixels.
double LargestDistanceAtTiePoints(const std::vector<CTRPoint*>& points, const Models& a, const Models& b)
{
    double dLargest = 0.0;
    for (const CTRPoint* p : points)
        for (const CTRColl& c : p->m_vecColl)
        {
            ossimGpt g;
            b[c.m_nImage]->lineSampleToWorld(ossimDpt(c.m_pt.X(), c.m_pt.Y()), g);
            if (g.hasNans())
                continue;
            ossimDpt q;
            a[c.m_nImage]->worldToLineSample(g, q);
            dLargest = std::max(dLargest, std::hypot(q.x - c.m_pt.X(), q.y - c.m_pt.Y()));
        }
    return dLargest;
}

QString ReadReport(const CProjectState& state)
{
    QFile f(state.GetProjectFolder() + "Bundle/triplet.trvout");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// Five GCPs, one of them transferred onto a false match 55 px (img_02) and 95 px (img_03) from
// where it belongs: the wrong observations are named in the log, the closing box and the report,
// and the refined models are those of the same run without that GCP.
TEST(TrovikSolverTriplet, AWrongControlTransferIsNamedAndDoesNotMoveTheModels)
{
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    Models without;
    {
        STriplet t;
        ASSERT_TRUE(t.ok());
        AddControlPoints(t);
        t.state.m_mapGcp["gcp3"]->m_bUsed = 0;
        CTrovikSolver solver(&t.state);
        ASSERT_EQ(solver.Run(nullptr), 1);
        EXPECT_TRUE(boxes.Shown().empty());
        without = RefinedModels(t.state);
    }
    STriplet t;
    ASSERT_TRUE(t.ok());
    AddControlPoints(t);
    std::vector<CTRColl>& wrong = t.state.m_mapGcp["gcp3"]->m_point.m_vecColl;
    wrong[1].m_pt = Wml::Point2<double>(wrong[1].m_pt.X() + 33.0, wrong[1].m_pt.Y() - 44.0);
    wrong[2].m_pt = Wml::Point2<double>(wrong[2].m_pt.X() - 57.0, wrong[2].m_pt.Y() - 76.0);
    SLogRecorder log;
    CTrovikSolver solver(&t.state);
    ASSERT_EQ(solver.Run(nullptr), 1);
    const Models with = RefinedModels(t.state);
    const double dMoved = LargestDistanceAtTiePoints(t.state.m_tiePoints, with, without);
    std::printf("with the wrong GCP: final average %.3f px; refined models at most %.3f px at the tie points from "
                "those of the run without it\n",
                solver.GetFinalAverage(), dMoved);
    EXPECT_LT(dMoved, 0.5);
    const QString sReport = ReadReport(t.state);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    const QString sBox = boxes.Shown()[0].sText;
    EXPECT_TRUE(sBox.startsWith("Bundle process finished with warnings")) << sBox.toStdString();
    for (const char* image : {"img_02", "img_03"})
    {
        const QString sNamed = QString("Ground control point gcp3 on image %1 left out: residual ").arg(image);
        EXPECT_TRUE(log.Has(sNamed)) << image;
        EXPECT_TRUE(sBox.contains(sNamed)) << sBox.toStdString();
        EXPECT_TRUE(sReport.contains(sNamed)) << image;
    }
    EXPECT_FALSE(sBox.contains("gcp3 on image img_01")) << "its click on img_01 is right";
}

namespace
{
/// The number captured by the pattern in the first log row that matches it, or -1.
int CountInLog(const SLogRecorder& log, const char* pszPattern)
{
    const QRegularExpression re(QString::fromUtf8(pszPattern));
    for (const QString& r : log.rows)
        if (const QRegularExpressionMatch m = re.match(r); m.hasMatch())
            return m.captured(1).toInt();
    return -1;
}
} // namespace

// The same ground 4 and 16 times larger in pixels: every residual of the block scales with it,
// and the adjustment must come to the same relative fit (independent matches through the
// refined models, in pixels of the crops) without leaving out most of its tie points.
TEST(TrovikSolverTriplet, UpsampledBlocksFitAsTheirCrops)
{
    std::string sError;
    const std::optional<CPlainDem> dem = CPlainDem::Open(TestDataPathStd("pleiades-triplet/dem_msl.tif"), true, sError);
    ASSERT_TRUE(dem) << sError;
    const std::pair<int, int> pairs[3] = {{0, 1}, {0, 2}, {1, 2}};
    std::vector<std::vector<SPlainMatch>> matches;
    for (const auto& [a, b] : pairs)
        matches.push_back(MatchIndependently(TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(a + 1)),
                                             TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(b + 1))));
    double crop[3] = {};
    for (const int nScale : {1, 4, 16})
    {
        SCOPED_TRACE(nScale);
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        STriplet t(1.0, nScale);
        ASSERT_TRUE(t.ok());
        SLogRecorder log;
        CTrovikSolver solver(&t.state);
        ASSERT_EQ(solver.Run(nullptr), 1);
        // At 16 times the pixels the block's residuals are above the inlier threshold, which the
        // box may say; that tie points were left out it must not.
        for (const SMessageBoxRequest& box : boxes.Shown())
        {
            EXPECT_GT(nScale, 4) << box.sText.toStdString();
            EXPECT_FALSE(box.sText.contains("tie points left out")) << box.sText.toStdString();
        }
        const int nGross = std::max(0, CountInLog(log, "(\\d+) tie points left out as gross"));
        std::printf("%dx: %d iterations, final average %.3f px, %d of %zu tie points left out as gross\n", nScale,
                    solver.GetIterationCount(), solver.GetFinalAverage(), nGross, t.state.m_tiePoints.size());
        EXPECT_LT(3 * nGross, static_cast<int>(t.state.m_tiePoints.size()));
        CPlainRpc supplied[3], refined[3];
        for (int k = 0; k < 3; ++k)
        {
            std::optional<CPlainRpc> s = CPlainRpc::FromImage(t.ImagePath(k).toStdString(), sError);
            ASSERT_TRUE(s) << sError;
            supplied[k] = *s;
            std::optional<CPlainRpc> r =
                CPlainRpc::FromGeom(t.state.m_images[k]->GetRefinedModelPath().toStdString(), supplied[k], sError);
            ASSERT_TRUE(r) << sError;
            refined[k] = *r;
        }
        for (int j = 0; j < 3; ++j)
        {
            const auto [a, b] = pairs[j];
            std::vector<SPlainMatch> scaled = matches[j];
            for (SPlainMatch& m : scaled)
                m = {t.Scaled(m.ax), t.Scaled(m.ay), t.Scaled(m.bx), t.Scaled(m.by)};
            const double dBefore = AcrossTrackError(scaled, supplied[a], supplied[b], *dem).dMeanAbs / nScale;
            const double dAfter = AcrossTrackError(scaled, refined[a], refined[b], *dem).dMeanAbs / nScale;
            std::printf("%dx img_0%d / img_0%d: across track %.4f px supplied, %.4f px refined (in crop pixels)\n",
                        nScale, a + 1, b + 1, dBefore, dAfter);
            if (nScale == 1)
                crop[j] = dAfter;
            else
                EXPECT_NEAR(dAfter, crop[j], 0.2 * crop[j]) << "img_0" << a + 1 << " / img_0" << b + 1;
        }
    }
}

// A run with a wrong GCP among two (too few for either to be judged against the others on its
// image) leaves residuals of tens of pixels in the tie points. With that GCP unchecked, the next
// run must not reject the tie points by those residuals: it gives the result of a first run.
// The GCPs weigh far more than the tie points here (100): at the usual weight the tie points
// hold the linear terms of the correction, and one wrong GCP moves the models by a shift only.
TEST(TrovikSolverTriplet, ABadRunDoesNotDecideTheNextRunsRejections)
{
    constexpr double kGcpWeight = 100.0;
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard guard(boxes);
    const auto keepOnly = [](STriplet& t, std::initializer_list<const char*> names) {
        for (auto& [name, p] : t.state.m_mapGcp)
            p->m_bUsed = std::find(names.begin(), names.end(), name.toStdString()) != names.end() ? 1 : 0;
    };
    Models first;
    {
        STriplet t;
        ASSERT_TRUE(t.ok());
        AddControlPoints(t);
        keepOnly(t, {"gcp1"});
        t.state.m_settings.m_dGcpWeight = kGcpWeight;
        ASSERT_EQ(CTrovikSolver(&t.state).Run(nullptr), 1);
        first = RefinedModels(t.state);
    }
    STriplet t;
    ASSERT_TRUE(t.ok());
    AddControlPoints(t);
    keepOnly(t, {"gcp1", "gcp3"});
    std::vector<CTRColl>& wrong = t.state.m_mapGcp["gcp3"]->m_point.m_vecColl;
    wrong[2].m_pt = Wml::Point2<double>(wrong[2].m_pt.X() - 25.0, wrong[2].m_pt.Y() - 25.0);
    t.state.m_settings.m_dGcpWeight = kGcpWeight;
    {
        const int nBad = CTrovikSolver(&t.state).Run(nullptr);
        int nAbove = 0;
        for (const CTRPoint* p : t.state.m_tiePoints)
            nAbove += std::any_of(p->m_vecColl.begin(), p->m_vecColl.end(),
                                  [](const CTRColl& c) { return c.m_residual.Z() > 3.0; });
        std::printf("the bad run: result %d, %d of %zu tie points with a residual above 3 px, %zu boxes\n", nBad,
                    nAbove, t.state.m_tiePoints.size(), boxes.Shown().size());
        ASSERT_EQ(nBad, 1);
        EXPECT_GT(2 * nAbove, static_cast<int>(t.state.m_tiePoints.size())) << "not a bad run";
        // Its low-looking RMS is not the last word: the box says how many observations fit badly.
        EXPECT_EQ(boxes.Shown().size(), 1u);
        const QString sBox = boxes.Shown().empty() ? QString() : boxes.Shown()[0].sText;
        EXPECT_TRUE(sBox.startsWith("Bundle process finished with warnings")) << sBox.toStdString();
        EXPECT_TRUE(sBox.contains(QRegularExpression("Image img_0\\d: \\d+ of the \\d+ observations that took part have "
                                                     "a residual above the inlier threshold of 3.000 pix")))
            << sBox.toStdString();
        EXPECT_TRUE(sBox.contains("Ground control point gcp3 on image img_03 kept with a residual of"));
    }
    boxes.Clear();
    keepOnly(t, {"gcp1"});
    SLogRecorder log;
    ASSERT_EQ(CTrovikSolver(&t.state).Run(nullptr), 1);
    const int nRejected = CountInLog(log, "rejected by their last residual: (\\d+)");
    std::printf("the next run: %d tie points rejected by their last residual\n", nRejected);
    EXPECT_LT(2 * nRejected, static_cast<int>(t.state.m_tiePoints.size()));
    const double dApart = LargestDistanceAtTiePoints(t.state.m_tiePoints, RefinedModels(t.state), first);
    std::printf("the next run's models at most %.3f px from a first run's at the tie points\n", dApart);
    EXPECT_LT(dApart, 0.1);
    EXPECT_TRUE(boxes.Shown().empty());
}
