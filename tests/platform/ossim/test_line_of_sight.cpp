// Image to ground on the real triplet, judged by GDAL's own RPC transformer over the same
// elevation data, and by the ground the models were fitted on.

#include "OssimTestUtil.h"
#include "geometry/RpcSolverEx.h"
#include "support/TestData.h"

#include <ossim/base/ossimEcefPoint.h>
#include <ossim/base/ossimKeywordlist.h>
#include <ossim/elevation/ossimElevManager.h>
#include <ossim/projection/ossimRpcModel.h>
#include <ossim/projection/ossimRpcSolver.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
// Pixels measured on img_01, img_02 and img_03 (tie points found once by template matching).
std::vector<std::vector<ossimDpt>> tripletTiePoints()
{
    std::vector<std::vector<ossimDpt>> byImage(3);
    QFile f(QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + "/../../adjustment/data/triplet_tiepoints.txt");
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    QTextStream in(&f);
    while (!in.atEnd())
    {
        const QStringList fields = in.readLine().split(u' ', Qt::SkipEmptyParts);
        if (fields.size() != 7 || fields[0].startsWith(u'#'))
            continue;
        for (int k = 0; k < 3; ++k)
            byImage[k].emplace_back(fields[1 + 2 * k].toDouble(), fields[2 + 2 * k].toDouble());
    }
    return byImage;
}

// The image's corners and edge midpoints, its centre, and its tie points.
std::vector<ossimDpt> probePixels(const std::vector<ossimDpt>& tiePoints)
{
    std::vector<ossimDpt> pixels;
    for (double y : {0.0, 511.5, 1023.0})
        for (double x : {0.0, 511.5, 1023.0})
            pixels.emplace_back(x, y);
    pixels.insert(pixels.end(), tiePoints.begin(), tiePoints.end());
    return pixels;
}

// GDAL's RPC transformer intersecting with a DEM whose heights it takes as ellipsoidal.
class GdalDemTransformer
{
public:
    GdalDemTransformer(const GDALRPCInfoV2& info, const std::string& dem)
    {
        const std::string option = "RPC_DEM=" + dem;
        char* options[] = {const_cast<char*>(option.c_str()), const_cast<char*>("RPC_DEM_INTERPOLATION=bilinear"),
                           nullptr};
        m_handle = GDALCreateRPCTransformerV2(&info, FALSE, 0.0, options);
    }
    ~GdalDemTransformer()
    {
        if (m_handle)
            GDALDestroyRPCTransformer(m_handle);
    }
    bool valid() const { return m_handle != nullptr; }
    /// Our pixel (centre convention) to the ground; false where GDAL finds no intersection.
    bool imageToGround(const ossimDpt& ip, ossimGpt& g) const
    {
        double x = ip.x + 0.5, y = ip.y + 0.5, z = 0.0;
        int ok = 0;
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        GDALRPCTransform(m_handle, FALSE, 1, &x, &y, &z, &ok);
        g = ossimGpt(y, x, z);
        return ok != 0 && std::isfinite(x) && std::isfinite(y);
    }

    /// Ground (longitude, latitude) on the DEM to our pixel; false where the DEM has no height.
    bool groundToImage(const ossimGpt& g, ossimDpt& ip) const
    {
        double x = g.lon, y = g.lat, z = 0.0;
        int ok = 0;
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        GDALRPCTransform(m_handle, TRUE, 1, &x, &y, &z, &ok);
        ip = ossimDpt(x - 0.5, y - 0.5);
        return ok != 0;
    }

private:
    void* m_handle = nullptr;
};

// Copy of a UTM DEM of heights above sea level with the EGM96 undulation added, computed by
// PROJ (independent of the layer's own geoid reader): the same surface as ellipsoidal heights.
std::string ellipsoidalCopy(const std::string& source, const std::string& target)
{
    GDALDatasetUniquePtr ds(GDALDataset::Open(source.c_str(), GDAL_OF_RASTER));
    EXPECT_TRUE(ds);
    const int w = ds->GetRasterXSize(), h = ds->GetRasterYSize();
    double gt[6];
    ds->GetGeoTransform(gt);
    std::vector<float> v(static_cast<size_t>(w) * h);
    EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, w, h, v.data(), w, h, GDT_Float32, 0, 0, nullptr), CE_None);
    std::vector<double> x(v.size()), y(v.size()), z(v.size(), 0.0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
        {
            x[r * size_t(w) + c] = gt[0] + (c + 0.5) * gt[1];
            y[r * size_t(w) + c] = gt[3] + (r + 0.5) * gt[5];
        }
    OGRSpatialReference utm(*ds->GetSpatialRef()), ellipsoidal, msl;
    ellipsoidal.importFromEPSG(4979);
    msl.SetFromUserInput("EPSG:4326+5773");
    for (OGRSpatialReference* srs : {&utm, &ellipsoidal, &msl})
        srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toLonLat(OGRCreateCoordinateTransformation(&utm, &ellipsoidal));
    std::unique_ptr<OGRCoordinateTransformation> toMsl(OGRCreateCoordinateTransformation(&ellipsoidal, &msl));
    EXPECT_TRUE(toLonLat && toMsl);
    EXPECT_TRUE(toLonLat->Transform(static_cast<int>(x.size()), x.data(), y.data()));
    EXPECT_TRUE(toMsl->Transform(static_cast<int>(x.size()), x.data(), y.data(), z.data()));
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != -9999.0f)
            v[i] = static_cast<float>(v[i] - z[i]); // z: height above sea level of a point at height 0
    GDALDatasetUniquePtr out(GetGDALDriverManager()->GetDriverByName("GTiff")->CreateCopy(target.c_str(), ds.get(),
                                                                                         FALSE, nullptr, nullptr, nullptr));
    EXPECT_TRUE(out);
    EXPECT_EQ(out->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, w, h, v.data(), w, h, GDT_Float32, 0, 0, nullptr), CE_None);
    return target;
}

// Preferences with one external DEM folder and the geoid standing in where data are missing,
// as the program writes them.
void useDemFolder(const QString& folder, const QString& prefs)
{
    const std::string text = "elevation_manager.elevation_source1.connection_string: " + folder.toStdString() +
                             "\r\nelevation_manager.elevation_source1.type: image_directory\r\n"
                             "elevation_manager.elevation_source1.geoid.type: geoid1996\r\n\r\n"
                             "elevation_manager.use_geoid_if_null: true\r\n";
    ASSERT_TRUE(InitializeWithPreferences(prefs.toStdString(), text));
    ASSERT_EQ(ossimElevManager::instance()->getNumberOfElevationDatabases(), 1u);
}

class LineOfSightTest : public ::testing::Test
{
protected:
    void TearDown() override { ossimElevManager::instance()->clear(); }
    QTemporaryDir m_dir;
};
}

// The layer reads heights above sea level plus its EGM96 geoid (dem_msl.tif). GDAL is given the
// same surface as ellipsoidal heights, and the ellipsoidal surface model dem_msl.tif was made
// from (dsm.tif, with holes). Where the DEM covers only part of the image, a pixel whose line of
// sight leaves it has no ground point (never one on the geoid): GDAL finds none there either.
TEST_F(LineOfSightTest, GroundPointsAgreeWithGdalOverTheSameSurface)
{
    GDALAllRegister();
    const auto tiePoints = tripletTiePoints();
    ASSERT_EQ(tiePoints[0].size(), tiePoints[2].size());
    ASSERT_GT(tiePoints[0].size(), 300u);
    const std::string msl = TestDataPathStd("pleiades-triplet/dem_msl.tif");
    double extent[4];
    {
        GDALDatasetUniquePtr ds(GDALDataset::Open(msl.c_str(), GDAL_OF_RASTER));
        double gt[6];
        ds->GetGeoTransform(gt);
        extent[0] = gt[0];
        extent[1] = gt[3];
        extent[2] = gt[0] + ds->GetRasterXSize() * gt[1];
        extent[3] = gt[3] + ds->GetRasterYSize() * gt[5];
    }
    struct Coverage
    {
        const char* name;
        double from, to; // window of the DEMs on both axes, fractions of dem_msl.tif's extent
    };
    for (const Coverage& cover : {Coverage{"whole", 0.0, 1.0}, Coverage{"part", 0.3, 0.8}})
    {
        SCOPED_TRACE(cover.name);
        const double window[4] = {extent[0] + cover.from * (extent[2] - extent[0]),
                                  extent[1] + cover.from * (extent[3] - extent[1]),
                                  extent[0] + cover.to * (extent[2] - extent[0]),
                                  extent[1] + cover.to * (extent[3] - extent[1])};
        const QString folder = m_dir.filePath(cover.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const std::string ours = CropRaster(msl, (folder + "/dem_msl.tif").toStdString(), window);
        const std::string same = ellipsoidalCopy(ours, m_dir.filePath(QString(cover.name) + "_ell.tif").toStdString());
        // The DSM's holes are NaN without a nodata value: GDAL would take them for heights.
        const std::string dsm = CropRaster(TestDataPathStd("pleiades-triplet/dsm.tif"),
                                        m_dir.filePath(QString(cover.name) + "_dsm.tif").toStdString(), window,
                                        {"-a_nodata", "nan"});
        useDemFolder(folder, m_dir.filePath("prefs.txt"));

        for (int image = 1; image <= 3; ++image)
        {
            SCOPED_TRACE(image);
            TripletRpc rpc;
            ASSERT_TRUE(LoadTripletRpc(image, rpc));
            const GdalDemTransformer gdalSame(rpc.info, same), gdalDsm(rpc.info, dsm);
            ASSERT_TRUE(gdalSame.valid() && gdalDsm.valid());
            struct Tally
            {
                int both = 0, onlyOurs = 0, onlyGdal = 0, neither = 0;
                double worst = 0.0;
            } withSame, withDsm;
            const auto tally = [](Tally& t, const ossimGpt& a, bool hit, const ossimGpt& b) {
                if (a.isHgtNan())
                    (hit ? t.onlyGdal : t.neither) += 1;
                else if (!hit)
                    ++t.onlyOurs;
                else
                {
                    ++t.both;
                    t.worst = std::max(t.worst, std::hypot((a.lat - b.lat) * 111132.0,
                                                           (a.lon - b.lon) * 111320.0 * std::cos(a.lat * M_PI / 180.0)));
                }
            };
            double worstBack = 0.0;
            for (const ossimDpt& ip : probePixels(tiePoints[image - 1]))
            {
                ossimGpt g, a, b;
                rpc.model.lineSampleToWorld(ip, g);
                const bool hitSame = gdalSame.imageToGround(ip, a);
                const bool hitDsm = gdalDsm.imageToGround(ip, b);
                // Every point the layer gives lies on GDAL's DEM surface and projects to the pixel
                // (near the DEM's edges GDAL's own image-to-ground iteration sometimes gives up).
                if (!g.isHgtNan())
                {
                    ossimDpt back;
                    ASSERT_TRUE(gdalSame.groundToImage(g, back));
                    worstBack = std::max(worstBack, (back - ip).length());
                }
                tally(withSame, g, hitSame, a);
                tally(withDsm, g, hitDsm, b);
            }
            std::printf("%s DEM, image %d: same surface: %d on both, %d only ours, %d only GDAL's, %d on neither, "
                        "worst %.3f m, back through GDAL %.4f px; dsm.tif: %d on both, worst %.3f m\n",
                        cover.name, image, withSame.both, withSame.onlyOurs, withSame.onlyGdal, withSame.neither,
                        withSame.worst, worstBack, withDsm.both, withDsm.worst);
            EXPECT_LT(withSame.worst, 0.5);
            EXPECT_LT(withDsm.worst, 0.5);
            EXPECT_GT(withDsm.both, 50);
            EXPECT_LT(worstBack, 0.01);
            // GDAL may place a ray that grazes the DEM's outer edge (a few centimetres out).
            EXPECT_LE(withSame.onlyGdal, 2);
            if (cover.from > 0.0)
                EXPECT_GT(withSame.neither, 20);
            else
                EXPECT_EQ(withSame.both, static_cast<int>(probePixels(tiePoints[image - 1]).size()));
        }
    }
}

// Models re-fitted as the adjustment fits them: on a ground grid of the image with a 50 m
// margin, 11 x 11 x 6 nodes, the solver's ground scales of at least one degree over a few
// hundred metres, image positions moved by a small correction. Every grid node and tie point
// goes image -> ground -> image within 1e-3 px, onto the ground it came from (the polynomials
// have other roots some 65 km away).
TEST_F(LineOfSightTest, RefittedModelsFindTheGroundTheyWereFittedOn)
{
    GDALAllRegister();
    const auto tiePoints = tripletTiePoints();
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("dem")));
    ASSERT_TRUE(QFile::link(TestDataPath("pleiades-triplet/dem_msl.tif"), m_dir.filePath("dem/dem_msl.tif")));
    useDemFolder(m_dir.filePath("dem"), m_dir.filePath("prefs.txt"));
    for (int image = 1; image <= 3; ++image)
    {
        SCOPED_TRACE(image);
        TripletRpc rpc;
        ASSERT_TRUE(LoadTripletRpc(image, rpc));
        // Ground range of the image on the DEM, then the grid.
        double lat0 = 90.0, lat1 = -90.0, lon0 = 180.0, lon1 = -180.0, h0 = 1e9, h1 = -1e9;
        for (int i = 0; i < 10; ++i)
            for (int k = 0; k < 10; ++k)
            {
                ossimGpt g;
                rpc.model.lineSampleToWorld(ossimDpt(102.4 * i, 102.4 * k), g);
                ASSERT_FALSE(g.hasNans());
                lat0 = std::min(lat0, g.lat), lat1 = std::max(lat1, g.lat);
                lon0 = std::min(lon0, g.lon), lon1 = std::max(lon1, g.lon);
                h0 = std::min(h0, g.hgt), h1 = std::max(h1, g.hgt);
            }
        const double mLat = 50.0 / 111132.0, mLon = 50.0 / (111320.0 * std::cos(lat0 * M_PI / 180.0));
        std::vector<ossimDpt> img;
        std::vector<ossimGpt> gnd;
        const ossimDpt shift(0.8 * image - 1.5, 1.1 - 0.6 * image);
        for (int q = 0; q <= 5; ++q)
            for (int i = 0; i <= 10; ++i)
                for (int k = 0; k <= 10; ++k)
                {
                    const ossimGpt g(lat0 - mLat + (lat1 - lat0 + 2 * mLat) * i / 10.0,
                                     lon0 - mLon + (lon1 - lon0 + 2 * mLon) * k / 10.0, h0 - 50.0 + (h1 - h0 + 100.0) * q / 5.0);
                    ossimDpt p;
                    rpc.model.worldToLineSample(g, p);
                    img.push_back(p + shift + ossimDpt(2e-4 * (p.y - 512.0), -1e-4 * (p.x - 512.0)));
                    gnd.push_back(g);
                }
        ossimRpcSolverEx solver;
        solver.SolveCoefficients(img, gnd, std::vector<int>(img.size(), 0));
        const std::unique_ptr<ossimRpcModel> fitted(solver.createRpcModel());
        ASSERT_TRUE(fitted);
        ossimKeywordlist kwl(':');
        ossimRpcModel refitted;
        ASSERT_TRUE(fitted->saveState(kwl) && refitted.loadState(kwl)) << refitted.getErrorMessage();
        ossimRpcModel::rpcModelStruct p;
        refitted.getRpcParameters(p);
        ASSERT_EQ(p.latScale, 1.0);
        ASSERT_EQ(p.lonScale, 1.0);

        double worstBack = 0.0, worstGround = 0.0;
        for (size_t n = 0; n < gnd.size(); ++n)
        {
            ossimDpt ip;
            refitted.worldToLineSample(gnd[n], ip);
            ossimGpt g;
            refitted.lineSampleHeightToWorld(ip, gnd[n].hgt, g);
            ASSERT_FALSE(g.hasNans()) << "node " << n;
            ossimDpt back;
            refitted.worldToLineSample(g, back);
            worstBack = std::max(worstBack, (back - ip).length());
            worstGround = std::max(worstGround, (ossimEcefPoint(g) - ossimEcefPoint(gnd[n])).length());
        }
        // Tie points on the DEM: the refitted model's ground is the supplied model's ground of
        // the pixel before the correction, to the fit's accuracy.
        double worstTieBack = 0.0, worstTieGround = 0.0;
        for (const ossimDpt& ip : tiePoints[image - 1])
        {
            ossimGpt g;
            refitted.lineSampleToWorld(ip, g);
            ASSERT_FALSE(g.hasNans()) << ip.x << ", " << ip.y;
            ossimDpt back;
            refitted.worldToLineSample(g, back);
            worstTieBack = std::max(worstTieBack, (back - ip).length());
            ossimDpt supplied;
            rpc.model.worldToLineSample(g, supplied);
            const ossimDpt corrected = supplied + shift +
                                       ossimDpt(2e-4 * (supplied.y - 512.0), -1e-4 * (supplied.x - 512.0));
            worstTieGround = std::max(worstTieGround, (corrected - ip).length());
        }
        std::printf("image %d: grid nodes back %.2e px, off their ground %.2e m; tie points back %.2e px, "
                    "off the supplied model %.2e px\n",
                    image, worstBack, worstGround, worstTieBack, worstTieGround);
        EXPECT_LT(worstBack, 1e-3);
        EXPECT_LT(worstGround, 0.05);
        EXPECT_LT(worstTieBack, 1e-3);
        EXPECT_LT(worstTieGround, 0.05);
    }
}
