/*
 * Checks the heights the elevation manager returns, and the ground points a sensor model finds
 * with them, against values obtained another way: planes with a known formula, constant rasters,
 * the DSM sampled directly and PROJ's undulation. A typical test puts elevation files into the
 * fixture's temporary folder, calls initializeWith to write preferences naming that folder, and
 * then queries the ossimElevManager singleton. The files must be in place before initializeWith,
 * because the sources are listed at that point. The manager is shared by the whole process, so the
 * fixture clears it after each test. The later tests cover readers used by several threads, the
 * limit on open files and the count of failed opens.
 */
#include "OssimTestUtil.h"
#include "support/TestData.h"

#include <ossim/elevation/ossimElevManager.h>
#include <ossim/init/ossimInit.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

namespace
{
// One elevation source of the preferences. Tests fill it by position and may stop after the type,
// which leaves heights above sea level and 50 open files as defaults.
struct Source
{
    QString folder;
    const char* type;                // image_directory or srtm_directory
    const char* geoid = "geoid1996"; // "none": the source's heights are above the ellipsoid
    int nMaxOpen = 50;               // max_open_cells
};

// Writes a preferences file with the given sources (CR LF, as the program writes it) and
// initialises the library with it, as the program does: argument count 2, "-P" and the path.
void initializeWith(const QTemporaryDir& dir, const std::vector<Source>& sources, bool useGeoidIfNull = false)
{
    QByteArray text;
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
        // Keys count from 1, and this number gives the order in which the sources are asked, so
        // the order of the vector matters to the tests.
        const QByteArray prefix = "elevation_manager.elevation_source" + QByteArray::number(int(i + 1));
        text += prefix + ".connection_string: " + sources[i].folder.toUtf8() + "\r\n";
        text += prefix + ".type: " + sources[i].type + "\r\n";
        text += prefix + ".min_open_cells: 25\r\n" + prefix + ".max_open_cells: " +
                QByteArray::number(sources[i].nMaxOpen) + "\r\n";
        text += prefix + ".memory_map_cells: false\r\n" + prefix + ".geoid.type: " + sources[i].geoid + "\r\n\r\n";
    }
    text += QByteArray("elevation_manager.use_geoid_if_null: ") + (useGeoidIfNull ? "true" : "false") + "\r\n\r\n";
    text += "autoload_dted_elevation:  true\r\ngeoid_egm_96_grid: $(OSSIM_DATA)/elevation/geoid1996/egm96.grd\r\n";
    ASSERT_TRUE(InitializeWithPreferences(dir.filePath("prefs.txt").toStdString(), text.toStdString()));
}

// SRTM tile of `size` x `size` posts, height 100 + column + 2 * row (a plane, so bilinear
// sampling is exact); posts in `voids` are -32768.
void writeHgt(const QString& path, int size, const std::vector<std::pair<int, int>>& voids = {})
{
    // The format has no header: two bytes per post, row by row from the north. The file size alone
    // tells a 1201 tile (2,884,802 bytes) from a 3601 one.
    QByteArray data(size * size * 2, '\0');
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
        {
            // The largest value, at the last post of a 3601 tile, is 100 + 3600 + 7200 = 10900,
            // which still fits a signed 16-bit height.
            int v = 100 + c + 2 * r;
            for (const auto& vd : voids)
                if (vd.first == c && vd.second == r)
                    v = -32768;
            // Posts are stored high byte first. Height 1900 is 0x076C and becomes 07 6C; the void
            // -32768 becomes 80 00. Going through the unsigned type keeps the shift free of sign
            // extension.
            const auto u = static_cast<quint16>(static_cast<qint16>(v));
            data[(r * size + c) * 2] = static_cast<char>(u >> 8);
            data[(r * size + c) * 2 + 1] = static_cast<char>(u & 0xff);
        }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// GeoTIFF DEM in UTM 32N with a constant height, nodata -9999 in its first column and NaN in
// its second.
void writeUtmDem(const QString& path, double originX, double originY, float height)
{
    GDALAllRegister();
    GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
    // The dataset is closed when this pointer leaves scope, which completes the file on disk. A
    // test can therefore initialise the library on it as soon as the function returns.
    GDALDatasetUniquePtr ds(drv->Create(path.toStdString().c_str(), 100, 100, 1, GDT_Float32, nullptr));
    ASSERT_TRUE(ds);
    // The origin is the north-west corner and rows run south in 10 m steps. Origin 733500, 4821500
    // covers x 733500 to 734500 and y 4820500 to 4821500, so 734000, 4821000 is the middle, far
    // from the two columns without heights.
    double gt[6] = {originX, 10.0, 0.0, originY, 0.0, -10.0};
    ds->SetGeoTransform(gt);
    OGRSpatialReference srs;
    srs.importFromEPSG(32632);
    ds->SetSpatialRef(&srs);
    std::vector<float> v(100 * 100, height);
    for (int r = 0; r < 100; ++r)
    {
        v[r * 100] = -9999.0f;
        v[r * 100 + 1] = std::nanf("");
    }
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 100, 100, v.data(), 100, 100, GDT_Float32, 0, 0,
                                             nullptr),
              CE_None);
    ds->GetRasterBand(1)->SetNoDataValue(-9999.0);
}

// (lon, lat) of a UTM 32N position.
void utm32ToLonLat(double x, double y, double& lon, double& lat)
{
    OGRSpatialReference utm, wgs;
    utm.importFromEPSG(32632);
    wgs.SetWellKnownGeogCS("WGS84");
    // Without the traditional order, GDAL 3 and later would follow the authority's axis order and
    // give latitude first for WGS84.
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&utm, &wgs));
    ASSERT_TRUE(ct);
    ASSERT_TRUE(ct->Transform(1, &x, &y));
    lon = x;
    lat = y;
}

// EGM96 undulation computed by PROJ (WGS84 ellipsoidal height to EGM96 height), independent
// of the layer's own geoid grid reader.
double projUndulation(double lon, double lat)
{
    // Built at the first call and kept for the rest of the run, since creating a transformation is
    // far dearer than using one.
    static const std::unique_ptr<OGRCoordinateTransformation> ct = [] {
        OGRSpatialReference src, dst;
        src.importFromEPSG(4979);
        dst.SetFromUserInput("EPSG:4326+5773");
        src.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        dst.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        return std::unique_ptr<OGRCoordinateTransformation>(OGRCreateCoordinateTransformation(&src, &dst));
    }();
    // A point on the ellipsoid has height 0, so its height above sea level is minus the
    // undulation. Where the geoid lies 45 m above the ellipsoid, z becomes -45 and the function
    // returns 45. If PROJ cannot transform, the result is NaN, which makes an EXPECT_NEAR on it
    // fail instead of passing unnoticed.
    double x = lon, y = lat, z = 0.0;
    if (!ct || !ct->Transform(1, &x, &y, &z))
        return std::nan("");
    return -z;
}

// The DSM's own value at a WGS84 position, bilinear between cell centres; NaN unless all four
// neighbours hold a height.
class DsmSampler
{
public:
    DsmSampler()
        : m_ds(GDALDataset::Open(TestDataPathStd("pleiades-triplet/dsm.tif").c_str(), GDAL_OF_RASTER))
    {
        m_ds->GetGeoTransform(m_gt);
        OGRSpatialReference wgs;
        wgs.SetWellKnownGeogCS("WGS84");
        wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        // The dataset hands out its reference system as const, so the axis order is set on a copy.
        OGRSpatialReference utm(*m_ds->GetSpatialRef());
        utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        m_ct.reset(OGRCreateCoordinateTransformation(&wgs, &utm));
    }
    double at(double lon, double lat) const
    {
        double x = lon, y = lat;
        m_ct->Transform(1, &x, &y);
        // The geotransform counts from the outer corner of the first cell, while the heights
        // belong to cell centres, hence the half cell. With 10 m cells, a point 27 m from the left
        // edge has cx = 2.2: it lies between columns 2 and 3, with weight 0.2 on column 3.
        const double cx = (x - m_gt[0]) / m_gt[1] - 0.5, cy = (y - m_gt[3]) / m_gt[5] - 0.5;
        // Rounding down, not towards zero: a point in the outer half of the first cell has cx =
        // -0.3, which must give -1 and be refused, where a plain cast would give column 0 and
        // extrapolate.
        const int x0 = static_cast<int>(std::floor(cx)), y0 = static_cast<int>(std::floor(cy));
        if (x0 < 0 || y0 < 0 || x0 + 1 >= m_ds->GetRasterXSize() || y0 + 1 >= m_ds->GetRasterYSize())
            return std::nan("");
        float v[4];
        if (m_ds->GetRasterBand(1)->RasterIO(GF_Read, x0, y0, 2, 2, v, 2, 2, GDT_Float32, 0, 0, nullptr) != CE_None)
            return std::nan("");
        const double fx = cx - x0, fy = cy - y0;
        // The window is read row by row: v[0] and v[1] are the upper pair, v[2] and v[3] the
        // lower. A NaN neighbour makes the whole sum NaN even at weight 0, so holes need no test
        // of their own.
        return (1 - fx) * (1 - fy) * v[0] + fx * (1 - fy) * v[1] + (1 - fx) * fy * v[2] + fx * fy * v[3];
    }

private:
    GDALDatasetUniquePtr m_ds;
    double m_gt[6];
    std::unique_ptr<OGRCoordinateTransformation> m_ct;
};

// Gives each test an empty folder of its own. TearDown runs before the members are destroyed, so
// the manager drops its sources before the folder and its files are deleted.
class ElevationTest : public ::testing::Test
{
protected:
    void TearDown() override { ossimElevManager::instance()->clear(); }
    QTemporaryDir m_dir;
};
}

// With no sources both height queries answer NaN. The line of sight still yields a latitude, so
// callers have to look at the height to learn that no elevation was found.
TEST_F(ElevationTest, UninitialisedManagerAnswersNaN)
{
    ossimElevManager::instance()->clear();
    const ossimGpt probe(43.510117, 11.89256, 0.0);
    EXPECT_TRUE(std::isnan(ossimElevManager::instance()->getHeightAboveEllipsoid(probe)));
    EXPECT_TRUE(std::isnan(ossimElevManager::instance()->getHeightAboveMSL(probe)));
    TripletRpc rpc;
    ASSERT_TRUE(LoadTripletRpc(1, rpc));
    ossimGpt g;
    rpc.model.lineSampleToWorld(ossimDpt(500, 500), g);
    EXPECT_FALSE(std::isnan(g.lat));
    EXPECT_TRUE(std::isnan(g.hgt));
}

TEST_F(ElevationTest, LineOfSightMeetsTheDsmWithTheGeoidAdded)
{
    // The first link fails while the folder "dem" does not exist; the second operand then creates
    // it and links again.
    ASSERT_TRUE(QFile::link(TestDataPath("pleiades-triplet/dsm.tif"), m_dir.filePath("dem/dsm.tif")) ||
                (QDir(m_dir.path()).mkdir("dem") &&
                 QFile::link(TestDataPath("pleiades-triplet/dsm.tif"), m_dir.filePath("dem/dsm.tif"))));
    initializeWith(m_dir, {{m_dir.filePath("dem"), "image_directory"}});
    ASSERT_EQ(ossimElevManager::instance()->getNumberOfElevationDatabases(), 1u);
    DsmSampler dsm;
    int checked = 0;
    for (int image = 1; image <= 3; ++image)
    {
        TripletRpc rpc;
        ASSERT_TRUE(LoadTripletRpc(image, rpc));
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
            {
                // Eight steps of 128 from 64 keep the probes inside the image, x from 64.3 to
                // 960.3. The fractions keep them off whole pixels.
                const ossimDpt ip(64.0 + 128.0 * i + 0.3, 64.0 + 128.0 * j + 0.7);
                ossimGpt g;
                rpc.model.lineSampleToWorld(ip, g);
                const double expected = dsm.at(g.lon, g.lat);
                if (std::isnan(g.hgt) || std::isnan(expected))
                    continue; // a hole of the DSM
                SCOPED_TRACE(testing::Message() << "image " << image << " pixel " << ip.x << ", " << ip.y);
                const double undulation = projUndulation(g.lon, g.lat);
                ASSERT_FALSE(std::isnan(undulation));
                // The DSM value is taken as a height above sea level because the source has the
                // default geoid, so the ground height must be that value plus the undulation.
                EXPECT_NEAR(g.hgt, expected + undulation, 0.05);
                ossimDpt back;
                rpc.model.worldToLineSample(g, back);
                EXPECT_LT((back - ip).length(), 0.01);
                ++checked;
            }
    }
    // Skipped pixels would otherwise let the loop pass without having compared anything; at most
    // 192 probes are possible.
    EXPECT_GT(checked, 40); // the DSM has holes and covers only the common part of the images

    // A pixel far outside the DSM: its line of sight meets no elevation data.
    TripletRpc rpc;
    ASSERT_TRUE(LoadTripletRpc(1, rpc));
    const ossimDpt outside(-1500.0, 512.0);
    ossimGpt atOffset;
    // Solving at a fixed height first shows that the model itself copes with this pixel and that
    // its ground is off the DSM. The NaN height expected below then comes from missing elevation
    // and not from a failed solution.
    rpc.model.lineSampleHeightToWorld(outside, 565.0, atOffset);
    ASSERT_FALSE(atOffset.hasNans());
    ASSERT_TRUE(std::isnan(dsm.at(atOffset.lon, atOffset.lat)));
    ossimGpt g;
    rpc.model.lineSampleToWorld(outside, g);
    EXPECT_TRUE(std::isnan(g.hgt));
}

TEST_F(ElevationTest, SourcesAreAskedInTheOrderOfThePreferences)
{
    QDir(m_dir.path()).mkdir("srtm");
    QDir(m_dir.path()).mkdir("tif");
    // 3 arc-second tile, lower-case name, one void post.
    writeHgt(m_dir.filePath("srtm/n43e011.hgt"), 1201, {{600, 600}});
    // 1 arc-second tile one degree north.
    writeHgt(m_dir.filePath("srtm/N44E011.hgt"), 3601);
    // UTM 32N DEM around 43.5 N 11.9 E (x 734 km, y 4820 km), 1 km wide, height 500.
    writeUtmDem(m_dir.filePath("tif/dem.TIF"), 733500.0, 4821500.0, 500.0f);

    double lonIn = 0.0, latIn = 0.0;
    utm32ToLonLat(734000.0, 4821000.0, lonIn, latIn); // inside the GeoTIFF
    double lonNoData = 0.0, latNoData = 0.0;
    utm32ToLonLat(733500.0 + 2.0, 4821000.0, lonNoData, latNoData); // its nodata column
    // The planes of writeHgt written in degrees: column = (lon - west edge) * posts per degree,
    // and row counts down from the north edge. The 3 arc-second tile has 1200 steps per degree and
    // its north edge at 44, the 1 arc-second tile 3600 and 45. At 44.3217, 11.4321 plane1 gives
    // 100 + 1555.56 + 4883.76 = 6539.32.
    const auto plane3 = [](double lon, double lat) { return 100.0 + (lon - 11.0) * 1200.0 + 2.0 * (44.0 - lat) * 1200.0; };
    const auto plane1 = [](double lon, double lat) { return 100.0 + (lon - 11.0) * 3600.0 + 2.0 * (45.0 - lat) * 3600.0; };
    // ossimGpt takes latitude first, the reverse of the order utm32ToLonLat and the planes use.
    const ossimGpt inTif(latIn, lonIn), noData(latNoData, lonNoData), north(44.3217, 11.4321),
        onVoid(43.5, 11.5);

    // Both cases hold the same two folders in opposite order. Only the point covered by both
    // sources may change its height with the order: the SRTM plane in one case, the constant 500
    // in the other.
    const struct
    {
        const char* name;
        std::vector<Source> order;
        double atTif;
    } cases[] = {
        {"srtm first", {{m_dir.filePath("srtm"), "srtm_directory"}, {m_dir.filePath("tif"), "image_directory"}},
         plane3(lonIn, latIn)},
        {"tif first", {{m_dir.filePath("tif"), "image_directory"}, {m_dir.filePath("srtm"), "srtm_directory"}}, 500.0},
    };
    ossimElevManager* mgr = ossimElevManager::instance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        initializeWith(m_dir, c.order); // a second initialisation replaces the sources
        ASSERT_EQ(mgr->getNumberOfElevationDatabases(), 2u);
        EXPECT_NEAR(mgr->getHeightAboveMSL(inTif), c.atTif, 1e-6);
        // nodata and NaN cells of the GeoTIFF fall through to the SRTM tile.
        EXPECT_NEAR(mgr->getHeightAboveMSL(noData), plane3(lonNoData, latNoData), 1e-6);
        EXPECT_NEAR(mgr->getHeightAboveMSL(north), plane1(north.lon, north.lat), 1e-6);
        // The tile's plane would give 100 + 600 + 1200 = 1900 at this post. It is void and the
        // GeoTIFF does not reach it, so no source can answer in either order.
        EXPECT_TRUE(std::isnan(mgr->getHeightAboveMSL(onVoid)));
        // The tolerance is wider than for sea level heights because the library's geoid grid is
        // compared with PROJ's, two separate interpolations.
        EXPECT_NEAR(mgr->getHeightAboveEllipsoid(north),
                    plane1(north.lon, north.lat) + projUndulation(north.lon, north.lat), 0.01);
        EXPECT_TRUE(std::isnan(mgr->getHeightAboveMSL(ossimGpt(10.0, 10.0))));
        EXPECT_TRUE(std::isnan(mgr->getHeightAboveEllipsoid(ossimGpt(10.0, 10.0))));
    }
}

// With no source at all the geoid stands in as the surface, so the ellipsoidal height is the
// undulation itself. The height above sea level stays NaN: the substitute must not pass for a
// measured height of 0.
TEST_F(ElevationTest, GeoidServesAsSurfaceWhereThereIsNoDataIfAsked)
{
    initializeWith(m_dir, {}, true);
    const ossimGpt sea(40.0, 10.0);
    EXPECT_NEAR(ossimElevManager::instance()->getHeightAboveEllipsoid(sea), projUndulation(10.0, 40.0), 0.01);
    EXPECT_TRUE(std::isnan(ossimElevManager::instance()->getHeightAboveMSL(sea)));
}

// With geoid "none" the file's 500 is returned unchanged as ellipsoidal height, and the undulation
// is subtracted for the height above sea level. An undulation of 45 m would give 455.
TEST_F(ElevationTest, ASourceCanHoldEllipsoidalHeights)
{
    QDir(m_dir.path()).mkdir("tif");
    writeUtmDem(m_dir.filePath("tif/dem.tif"), 733500.0, 4821500.0, 500.0f);
    initializeWith(m_dir, {{m_dir.filePath("tif"), "image_directory", "none"}});
    double lon = 0.0, lat = 0.0;
    utm32ToLonLat(734000.0, 4821000.0, lon, lat);
    const ossimGpt g(lat, lon);
    EXPECT_NEAR(ossimElevManager::instance()->getHeightAboveEllipsoid(g), 500.0, 1e-6);
    EXPECT_NEAR(ossimElevManager::instance()->getHeightAboveMSL(g), 500.0 - projUndulation(lon, lat), 0.01);
}

TEST_F(ElevationTest, UnreadableDemsAreReportedAndSkipped)
{
    QDir(m_dir.path()).mkdir("tif");
    QDir(m_dir.path()).mkdir("srtm");
    writeUtmDem(m_dir.filePath("tif/good.tif"), 733500.0, 4821500.0, 500.0f);
    QFile broken(m_dir.filePath("tif/broken.tif"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The length is given because the text holds a zero byte after its third character; without it
    // the write would stop there.
    broken.write("II*\0garbage that is no TIFF", 27);
    broken.close();
    QFile truncated(m_dir.filePath("srtm/N43E011.hgt"));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    // 1000 bytes fit neither tile size, so the file has a valid tile name but cannot hold a tile.
    truncated.write(QByteArray(1000, '\0'));
    truncated.close();

    // Keeps GDAL's messages about the broken files out of the test output until the end of the
    // test.
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    initializeWith(m_dir, {{m_dir.filePath("tif"), "image_directory"},
                           {m_dir.filePath("srtm"), "srtm_directory"},
                           {m_dir.filePath("absent"), "image_directory"}});
    const std::vector<std::string>& problems = ossimInit::instance()->getProblems();
    const auto mentions = [&](const char* text) {
        return std::any_of(problems.begin(), problems.end(),
                           [&](const std::string& p) { return p.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(mentions("broken.tif"));
    EXPECT_TRUE(mentions("N43E011.hgt"));
    EXPECT_FALSE(mentions("absent")) << "a folder without tiles is no problem";
    double lon = 0.0, lat = 0.0;
    utm32ToLonLat(734000.0, 4821000.0, lon, lat);
    // The good file shares its folder with the broken one, so this shows that a bad file is
    // skipped alone and does not take its source with it.
    EXPECT_NEAR(ossimElevManager::instance()->getHeightAboveMSL(ossimGpt(lat, lon)), 500.0, 1e-6);

    // A preferences file that cannot be read leaves the manager without sources.
    char flag[8] = "-P";
    // The argument array takes writable characters, so the flag is a local array and the path a
    // non-const string. Both have to outlive the call.
    std::string missing = m_dir.filePath("none.txt").toStdString();
    char* argv[] = {flag, missing.data()};
    ossimInit::instance()->initialize(2, argv);
    EXPECT_EQ(ossimElevManager::instance()->getNumberOfElevationDatabases(), 0u);
    EXPECT_FALSE(ossimInit::instance()->getProblems().empty());
}

// Threads reading through readers of their own get the heights of the shared reader, bit for bit,
// and a reader follows the manager's new sources.
TEST_F(ElevationTest, ReadersOfTheirOwnGiveTheSharedHeightsAndFollowNewSources)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("dem"));
    ASSERT_TRUE(QFile::link(TestDataPath("pleiades-triplet/dem_msl.tif"), m_dir.filePath("dem/dem_msl.tif")));
    initializeWith(m_dir, {{m_dir.filePath("dem"), "image_directory"}});
    ossimElevManager* mgr = ossimElevManager::instance();
    // The points form a 40 x 40 grid stored row by row. Index 820 is i = 20, k = 20, the point
    // 43.2640, 5.4440 near the middle.
    std::vector<ossimGpt> points;
    for (int i = 0; i < 40; ++i)
        for (int k = 0; k < 40; ++k)
            points.emplace_back(43.2600 + 0.0002 * i, 5.4400 + 0.0002 * k);
    std::vector<double> shared;
    for (const ossimGpt& g : points)
        shared.push_back(mgr->getHeightAboveEllipsoid(g));
    // Makes sure the grid lies on the DEM; otherwise the comparisons below could agree on nothing
    // but NaN.
    ASSERT_FALSE(std::isnan(shared[820]));
    // Sized before the threads start, so the elements never move and each thread fills a vector of
    // its own without locking.
    std::vector<std::vector<double>> byThread(4);
    {
        // The threads are joined when this inner block ends, so the vectors are complete before
        // they are compared.
        std::vector<std::jthread> threads;
        for (auto& heights : byThread)
            threads.emplace_back([&] {
                ossimElevReader reader;
                const ossimElevReaderScope scope(reader);
                for (const ossimGpt& g : points)
                    heights.push_back(mgr->getHeightAboveEllipsoid(g));
            });
    }
    // Comparing bytes demands identical results and lets a NaN match the same NaN, which == on
    // doubles would reject.
    for (const auto& heights : byThread)
        ASSERT_EQ(0, std::memcmp(heights.data(), shared.data(), shared.size() * sizeof(double)));

    ossimElevReader reader;
    const ossimElevReaderScope scope(reader);
    EXPECT_EQ(mgr->getHeightAboveEllipsoid(points[820]), shared[820]);
    // The reader and its scope stay alive across this change on purpose: the next query must see
    // the empty source list and not a height from the file the reader used before.
    initializeWith(m_dir, {});
    EXPECT_TRUE(std::isnan(mgr->getHeightAboveEllipsoid(points[820])));
}

namespace
{
/// Descriptors of the process open on files in `folder`.
int OpenFilesIn(const QString& folder)
{
    int n = 0;
    // The links under /proc/self/fd show resolved paths, so the folder is resolved too. The
    // closing slash keeps a sibling such as "tiles2" from matching "tiles".
    const std::string prefix = std::filesystem::canonical(folder.toStdString()).string() + "/";
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        // The error code form does not throw when a descriptor cannot be read as a link, for
        // instance because another thread has just closed it. Sockets and pipes have targets that
        // are no paths and fail the prefix test.
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string().rfind(prefix, 0) == 0)
            ++n;
    }
    return n;
}
} // namespace

// The open DEM files of a source are one budget for all its readers: eight threads, a reader
// each, over forty tiles keep at most max_open_cells (10) open together, where each reader
// alone kept 10 (80 in all), and every height is still right.
TEST_F(ElevationTest, ReadersOfManyThreadsShareOneBudgetOfOpenFiles)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("tiles"));
    const QString sTiles = m_dir.filePath("tiles");
    std::vector<ossimGpt> centres;
    for (int k = 0; k < 40; ++k)
    {
        // Tiles lie in five rows of eight, 1 km apart. Tile 13 is column 5, row 1: origin 705000,
        // 4824000, height 113, probed at its centre 705500, 4823500.
        const double x0 = 700000.0 + 1000.0 * (k % 8), y0 = 4825000.0 - 1000.0 * (k / 8);
        writeUtmDem(QDir(sTiles).filePath(QString("tile%1.tif").arg(k, 2, 10, QChar('0'))), x0, y0, 100.0f + k);
        double lon = 0.0, lat = 0.0;
        utm32ToLonLat(x0 + 500.0, y0 - 500.0, lon, lat);
        centres.emplace_back(lat, lon);
    }
    initializeWith(m_dir, {{sTiles, "image_directory", "none", 10}});
    ossimElevManager* mgr = ossimElevManager::instance();
    const int nThreads = 8;
    // Two gates: "read" opens when all eight threads have finished their queries, and "counted"
    // holds them, with their readers still alive, until the main thread has looked at the
    // descriptors.
    std::latch read(nThreads), counted(1);
    std::vector<int> wrong(nThreads, 0);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < nThreads; ++t)
            threads.emplace_back([&, t] {
                ossimElevReader reader;
                const ossimElevReaderScope scope(reader);
                // Each thread starts five tiles after the one before, thread 3 at tile 15, and
                // wraps around at 40, so the threads want different files at the same time. The
                // second pass asks again for tiles whose files may have been closed meanwhile.
                for (int pass = 0; pass < 2; ++pass)
                    for (std::size_t k = 0; k < centres.size(); ++k)
                        if (std::abs(mgr->getHeightAboveEllipsoid(centres[(k + 5 * t) % centres.size()]) -
                                     (100.0 + double((k + 5 * t) % centres.size()))) > 1e-6)
                            ++wrong[t];
                read.count_down();
                counted.wait(); // the readers stay open while the files are counted
            });
        read.wait();
        // This has to be an EXPECT. An ASSERT would return before the latch is released, and the
        // destructors of the threads would then wait forever for threads blocked in
        // counted.wait().
        EXPECT_LE(OpenFilesIn(sTiles), 10);
        counted.count_down();
    }
    EXPECT_EQ(wrong, std::vector<int>(nThreads, 0));
}

// A DEM file that cannot be opened when a height is asked is counted on the asking thread, so
// that a caller can tell it from a place without data.
TEST_F(ElevationTest, ADemFileThatCannotBeOpenedIsCountedApartFromMissingData)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("tif"));
    writeUtmDem(m_dir.filePath("tif/dem.tif"), 733500.0, 4821500.0, 500.0f);
    initializeWith(m_dir, {{m_dir.filePath("tif"), "image_directory", "none"}});
    double lon = 0.0, lat = 0.0;
    utm32ToLonLat(734000.0, 4821000.0, lon, lat);
    ossimElevManager* mgr = ossimElevManager::instance();
    // The count runs on through the life of the thread, so the test compares differences and not
    // absolute values.
    const std::uint64_t nBefore = ossimElevManager::getOpenFailuresOfThisThread();
    // One degree further north is outside the DEM. A point on the DEM must not be asked for before
    // the file is removed, since a file already open could still be read afterwards and no open
    // would fail.
    EXPECT_TRUE(std::isnan(mgr->getHeightAboveEllipsoid(ossimGpt(lat + 1.0, lon))));
    EXPECT_EQ(ossimElevManager::getOpenFailuresOfThisThread(), nBefore) << "off the DEM";
    // The file goes after the sources were listed.
    ASSERT_TRUE(QFile::remove(m_dir.filePath("tif/dem.tif")));
    EXPECT_TRUE(std::isnan(mgr->getHeightAboveEllipsoid(ossimGpt(lat, lon))));
    EXPECT_EQ(ossimElevManager::getOpenFailuresOfThisThread(), nBefore + 1);
}
