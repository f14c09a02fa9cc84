#pragma once

// A block of images with known truth for the adjustment's tests and benchmarks: true RPC models
// re-fitted from the triplet's models over the crops' ground, supplied models moved by a known
// image-space bias, a planar DEM in UTM 31N (heights above the ellipsoid, so bilinear sampling is
// exact), and tie, control and check points projected from known ground points with noise.

#include "../geometry/TripletModels.h"
#include "Utm31Transformation.h"
#include "../platform/ossim/OssimTestUtil.h"

#include "geometry/PQProjection.h"
#include "geometry/RpcSolverEx.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "cad/cad.h"

#include <ossim/base/ossimKeywordlist.h>
#include <ossim/elevation/ossimElevManager.h>
#include <ossim/imaging/ossimImageGeometry.h>
#include <ossim/init/ossimInit.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace synth
{
constexpr int kSize = 1024;               ///< every image is kSize x kSize pixels
constexpr double kX0 = 698300.0;          ///< UTM 31N centre of the block
constexpr double kY0 = 4792800.0;

/// The DEM plane, metres above the ellipsoid.
inline double PlaneHeight(double x, double y)
{
    return 300.0 + 0.03 * (x - kX0) - 0.02 * (y - kY0);
}

/// Image-space bias of a supplied model: x' = x + a0 + a1 x + a2 y, y' = y + b0 + b1 x + b2 y.
struct SBias
{
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0;
    ossimDpt Apply(const ossimDpt& p) const
    {
        return ossimDpt(p.x + a0 + a1 * p.x + a2 * p.y, p.y + b0 + b1 * p.x + b2 * p.y);
    }
};

struct SOptions
{
    int nImages = 3;
    int nTiePoints = 300;
    int nControlPoints = 6;
    int nCheckPoints = 50;
    double dNoise = 0.1;                  ///< standard deviation of the observations, pixels
    std::vector<SBias> biases;            ///< per image; default: a few pixels of shift
    bool bGeographic = false;             ///< project system WGS84 geographic instead of UTM 31N
    unsigned nSeed = 20261219;
};

/// A progress sink that sets the abort flag once the iteration reaches a position, as the Abort
/// button would while the run pumps events.
class CAbortAt : public CProgressSink
{
public:
    CAbortAt(CProjectState& state, int nPos) : m_state(state), m_nPos(nPos) {}
    void SetRange(int, int) override {}
    void SetPos(int nPos) override
    {
        if (nPos == m_nPos)
            m_state.m_bAbort = 1;
    }
    void ResetTimer() override {}
    void SetOperationText(const QString&) override {}

private:
    CProjectState& m_state;
    int m_nPos;
};

/// The known block and the project state that holds it.
class CBlock
{
public:
    explicit CBlock(const SOptions& options = SOptions()) : m_options(options) {}
    ~CBlock()
    {
        if (m_hDrawing)
            CadDelete(m_hDrawing);
    }

    /// Builds everything; false (with a message on stderr) when a piece cannot be made.
    bool Build()
    {
        if (!m_dir.isValid() || !WriteDem() || !InitElevation())
            return false;
        CPQProjection::FillDatumTable();
        m_state.m_strProjectFolder = m_dir.path() + "/project/";
        m_state.m_strProjectName = "block";
        QDir().mkpath(m_state.m_strProjectFolder);
        m_state.m_nProjectionType = m_options.bGeographic ? 5 : 1;
        m_state.SetDatum(CProjectState::FindDatumByName("World Geodetic System 1984"));
        m_state.m_nZone = m_options.bGeographic ? 0 : 31;
        if (!m_state.RebuildTransformations())
            return Fail("no transformations");
        m_toWgs84 = MakeUtm31Transformation(true);
        m_hDrawing = CadCreate();
        for (int i = 0; i < m_options.nImages; ++i)
            if (!AddImage(i))
                return false;
        std::mt19937 rng(m_options.nSeed);
        for (int j = 0; j < m_options.nTiePoints; ++j)
        {
            auto* p = new CTRPoint();
            p->m_nId = j + 1;
            p->SetName(("tp" + std::to_string(j + 1)).c_str());
            double x, y;
            RandomGround(rng, x, y);
            Observe(rng, x, y, p->m_vecColl);
            m_state.m_tiePoints.push_back(p);
            m_state.AddTiePointEntity(p, 0);
        }
        AddGroundPoints(rng, m_options.nControlPoints, "gcp", m_state.m_mapGcp, 1000);
        AddGroundPoints(rng, m_options.nCheckPoints, "cp", m_state.m_mapCheckPoints, 2000);
        return true;
    }

    CProjectState& State() { return m_state; }
    const ossimRpcModel& Truth(int i) const { return *m_truth[i]; }
    QString Dir() const { return m_dir.path(); }

    /// True (lon, lat, height) of a UTM position on the DEM.
    ossimGpt Ground(double x, double y) const
    {
        double lon = x, lat = y;
        m_toWgs84->Transform(1, &lon, &lat);
        return ossimGpt(lat, lon, PlaneHeight(x, y));
    }

    /// UTM positions of independent ground points seen by every image (fixed seed of their own).
    std::vector<std::pair<double, double>> IndependentPoints(int n, unsigned nSeed) const
    {
        std::mt19937 rng(nSeed);
        std::vector<std::pair<double, double>> points;
        while (static_cast<int>(points.size()) < n)
        {
            double x, y;
            RandomGround(rng, x, y);
            points.emplace_back(x, y);
        }
        return points;
    }

    static bool Fail(const char* what)
    {
        std::fprintf(stderr, "synthetic block: %s\n", what);
        return false;
    }

private:
    bool WriteDem()
    {
        GDALAllRegister();
        QDir().mkpath(m_dir.path() + "/dem");
        const std::string path = (m_dir.path() + "/dem/plane.tif").toStdString();
        GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
        const int n = 400; // 10 m cells, 4 km square around the block
        GDALDatasetUniquePtr ds(drv->Create(path.c_str(), n, n, 1, GDT_Float64, nullptr));
        if (!ds)
            return Fail("DEM not created");
        const double ox = kX0 - 2000.0, oy = kY0 + 2000.0;
        double gt[6] = {ox, 10.0, 0.0, oy, 0.0, -10.0};
        ds->SetGeoTransform(gt);
        OGRSpatialReference srs;
        srs.importFromEPSG(32631);
        ds->SetSpatialRef(&srs);
        std::vector<double> v(n * n);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                v[r * n + c] = PlaneHeight(ox + (c + 0.5) * 10.0, oy - (r + 0.5) * 10.0);
        return ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, n, n, v.data(), n, n, GDT_Float64, 0, 0, nullptr) ==
               CE_None;
    }

    bool InitElevation()
    {
        const QByteArray prefix = "elevation_manager.elevation_source1";
        QByteArray text;
        text += prefix + ".connection_string: " + (m_dir.path() + "/dem").toUtf8() + "\r\n";
        text += prefix + ".type: image_directory\r\n" + prefix + ".max_open_cells: 50\r\n";
        text += prefix + ".geoid.type: none\r\n";
        text += "elevation_manager.use_geoid_if_null: false\r\n";
        if (!InitializeWithPreferences(m_dir.filePath("prefs.txt").toStdString(), text.toStdString()))
            return Fail("prefs not written");
        return ossimElevManager::instance()->getNumberOfElevationDatabases() == 1 || Fail("no elevation source");
    }

    /// The true model of image i: a fit of triplet model (i mod 3) + 1 over the block's ground,
    /// shifted so that the block centre falls on pixel (512, 512) + a few pixels per image.
    bool AddImage(int i)
    {
        ossimRpcModel triplet;
        if (!LoadTripletModel(i % 3 + 1, triplet))
            return Fail("triplet model");
        ossimDpt centre;
        triplet.worldToLineSample(Ground(kX0, kY0), centre);
        const ossimDpt shift(kSize / 2.0 - centre.x + 7.0 * (i / 3), kSize / 2.0 - centre.y - 5.0 * (i / 3));
        std::vector<ossimDpt> img, biased;
        std::vector<ossimGpt> gnd;
        const SBias bias = i < static_cast<int>(m_options.biases.size())
                               ? m_options.biases[i]
                               : SBias{2.5 - 1.5 * (i % 3), 0.0, 0.0, -1.5 + 2.0 * (i % 3), 0.0, 0.0};
        for (int k = 0; k < 6; ++k)
            for (int a = 0; a <= 10; ++a)
                for (int b = 0; b <= 10; ++b)
                {
                    const double x = kX0 - 600.0 + 120.0 * a, y = kY0 - 600.0 + 120.0 * b;
                    ossimGpt g = Ground(x, y);
                    g.hgt = 100.0 + 80.0 * k;
                    ossimDpt p;
                    triplet.worldToLineSample(g, p);
                    p = ossimDpt(p.x + shift.x, p.y + shift.y);
                    img.push_back(p);
                    biased.push_back(bias.Apply(p));
                    gnd.push_back(g);
                }
        const std::vector<int> classes(img.size(), 0);
        ossimRpcSolverEx truthFit, suppliedFit;
        truthFit.SolveCoefficients(img, gnd, classes);
        suppliedFit.SolveCoefficients(biased, gnd, classes);
        std::unique_ptr<ossimRpcModel> truth(truthFit.createRpcModel());
        std::unique_ptr<ossimRpcModel> supplied(suppliedFit.createRpcModel());
        if (!truth || !supplied)
            return Fail("RPC fit");
        auto* pImage = new CTRImage(&m_state);
        pImage->m_strPath = m_dir.path() + QString("/images/img_%1.tif").arg(i + 1, 2, 10, QChar('0'));
        QDir().mkpath(m_dir.path() + "/images");
        pImage->m_strName = QString("img_%1").arg(i + 1, 2, 10, QChar('0'));
        supplied->setImageSize(ossimDpt(kSize, kSize));
        auto* pGeometry = new ossimImageGeometry(supplied.release());
        pGeometry->setImageSize(ossimIpt(kSize, kSize));
        pImage->m_pGeometry = pGeometry;
        pImage->m_nWidth = pImage->m_nHeight = kSize;
        pImage->m_rect = ossimIrect(0, 0, kSize - 1, kSize - 1);
        // The footprint in project coordinates from the corners on the plane.
        CadClearVertices();
        for (const auto& c : {ossimDpt(0, 0), ossimDpt(kSize - 1, 0), ossimDpt(kSize - 1, kSize - 1), ossimDpt(0, kSize - 1)})
        {
            ossimGpt g;
            truth->lineSampleToWorld(c, g);
            double x = g.lon, y = g.lat;
            m_state.m_pWgs84ToProject->Transform(1, &x, &y);
            CadAddVertex(x, y, 0.0);
        }
        pImage->m_hFootprint = CadAddPolyline(m_hDrawing, 0, 1);
        m_state.m_images.push_back(pImage);
        m_truth.push_back(std::move(truth));
        return true;
    }

    /// A UTM position seen by every image with a margin of 20 pixels.
    void RandomGround(std::mt19937& rng, double& x, double& y) const
    {
        std::uniform_real_distribution<double> u(-230.0, 230.0);
        for (;;)
        {
            x = kX0 + u(rng);
            y = kY0 + u(rng);
            bool bInside = true;
            for (const auto& truth : m_truth)
            {
                ossimDpt p;
                truth->worldToLineSample(Ground(x, y), p);
                bInside = bInside && p.x > 20 && p.y > 20 && p.x < kSize - 21 && p.y < kSize - 21;
            }
            if (bInside)
                return;
        }
    }

    void Observe(std::mt19937& rng, double x, double y, std::vector<CTRColl>& colls) const
    {
        std::normal_distribution<double> noise(0.0, m_options.dNoise);
        const ossimGpt g = Ground(x, y);
        for (size_t i = 0; i < m_truth.size(); ++i)
        {
            ossimDpt p;
            m_truth[i]->worldToLineSample(g, p);
            CTRColl c;
            c.m_nImage = static_cast<int>(i);
            c.m_pt = Wml::Point2<double>(p.x + noise(rng), p.y + noise(rng));
            colls.push_back(c);
        }
    }

    void AddGroundPoints(std::mt19937& rng, int n, const char* prefix, std::map<QString, CGroundPt*>& map, int nFirstId)
    {
        for (int j = 0; j < n; ++j)
        {
            auto* p = new CGroundPt();
            double x, y;
            RandomGround(rng, x, y);
            const ossimGpt g = Ground(x, y);
            p->m_dX = m_options.bGeographic ? g.lon : x;
            p->m_dY = m_options.bGeographic ? g.lat : y;
            p->m_dZ = PlaneHeight(x, y);
            p->m_bUsed = 1;
            p->m_point.m_nId = nFirstId + j;
            const std::string name = prefix + std::to_string(j + 1);
            p->m_point.SetName(name.c_str());
            Observe(rng, x, y, p->m_point.m_vecColl);
            map[QString::fromStdString(name)] = p;
        }
    }

    SOptions m_options;
    QTemporaryDir m_dir;
    CProjectState m_state;
    std::vector<std::unique_ptr<ossimRpcModel>> m_truth;
    std::unique_ptr<OGRCoordinateTransformation> m_toWgs84;
    VDWG m_hDrawing = 0;
};
} // namespace synth
