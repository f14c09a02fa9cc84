#include "geometry/DemUtils.h"
#include "geometry/GeometryDefs.h"
#include "support/TestData.h"

#include <gdal_utils.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

using Point2 = Wml::Point2<double>;

namespace
{

struct DatasetCloser
{
    void operator()(GDALDataset* p) const { GDALClose(p); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// An in-memory DEM of w x h pixels of the given type, pixel (i, j) = f(i, j), geotransform
// (0, 1, 0, h, 0, -1) so that map (x, y) is pixel (x, h - y).
DatasetPtr MakeDem(int w, int h, GDALDataType type, const std::function<double(int, int)>& f)
{
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    DatasetPtr ds(mem->Create("", w, h, 1, type, nullptr));
    double gt[6] = {0, 1, 0, double(h), 0, -1};
    ds->SetGeoTransform(gt);
    std::vector<double> values(static_cast<std::size_t>(w) * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            values[static_cast<std::size_t>(j) * w + i] = f(i, j);
    EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, w, h, values.data(), w, h, GDT_Float64, 0, 0, nullptr), CE_None);
    return ds;
}

void SetPixel(GDALDataset* ds, int i, int j, double v)
{
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, i, j, 1, 1, &v, 1, 1, GDT_Float64, 0, 0, nullptr), CE_None);
}

// GDAL's own bilinear resampling (a 1 x 1 warp) at the place where this system puts map point
// (x, y): GDAL puts a pixel's value at its centre, half a cell from the system's position.
double GdalBilinear(GDALDataset* src, double x, double y)
{
    double gt[6];
    src->GetGeoTransform(gt);
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    DatasetPtr dst(mem->Create("", 1, 1, 1, GDT_Float64, nullptr));
    double dgt[6] = {x, gt[1], 0, y, 0, gt[5]};
    dst->SetGeoTransform(dgt);
    dst->SetProjection(src->GetProjectionRef());
    const char* args[] = {"-r", "bilinear", "-wt", "Float64", nullptr};
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(args), nullptr);
    GDALDatasetH srcs[] = {GDALDataset::ToHandle(src)};
    int usageError = 0;
    GDALWarp(nullptr, GDALDataset::ToHandle(dst.get()), 1, srcs, options, &usageError);
    GDALWarpAppOptionsFree(options);
    double v = 0.0;
    EXPECT_EQ(dst->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 1, 1, &v, 1, 1, GDT_Float64, 0, 0, nullptr), CE_None);
    return v;
}

} // namespace

TEST(DemUtils, RealSurfaceModelMatchesGdalBilinearSampling)
{
    GDALAllRegister();
    DatasetPtr ds(GDALDataset::Open(TestDataPathStd("pleiades-triplet/dsm.tif").c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    double gt[6];
    ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
    CDemUtils dem(ds.get());
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int sampled = 0, holes = 0;
    for (int k = 0; k < 1000; ++k)
    {
        const double col = 5.0 + u(rng) * (ds->GetRasterXSize() - 10.0);
        const double row = 5.0 + u(rng) * (ds->GetRasterYSize() - 10.0);
        const double x = gt[0] + col * gt[1], y = gt[3] + row * gt[5];
        const double h = dem.GetHeight(Point2(x, y));
        if (h == NO_HEIGHT)
        {
            ++holes;
            continue;
        }
        ++sampled;
        // GDAL's bilinear in double against ours: float input, so a few micrometres.
        EXPECT_NEAR(h, GdalBilinear(ds.get(), x, y), 1e-5) << col << ", " << row;
        EXPECT_GT(h, 80.0);
        EXPECT_LT(h, 276.0);
    }
    // 58 % of the cells hold heights, scattered: a 5 x 5 window without NaN is the exception.
    EXPECT_GT(sampled, 30);
    EXPECT_GT(holes, 500);

    // A query in another coordinate system goes through the transformation.
    OGRSpatialReference wgs84, utm;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    utm.importFromWkt(ds->GetProjectionRef());
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toWgs(OGRCreateCoordinateTransformation(&utm, &wgs84));
    std::unique_ptr<OGRCoordinateTransformation> toUtm(OGRCreateCoordinateTransformation(&wgs84, &utm));
    ASSERT_TRUE(toWgs && toUtm);
    bool checked = false;
    for (int k = 0; k < 500 && !checked; ++k)
    {
        double x = gt[0] + (20.0 + 800.0 * u(rng)) * gt[1], y = gt[3] + (20.0 + 800.0 * u(rng)) * gt[5];
        const double h = dem.GetHeight(Point2(x, y));
        if (h == NO_HEIGHT)
            continue;
        ASSERT_TRUE(toWgs->Transform(1, &x, &y));
        CDemUtils geographic(ds.get());
        geographic.SetTransformation(toUtm.get());
        EXPECT_NEAR(geographic.GetHeight(Point2(x, y)), h, 1e-4);
        checked = true;
    }
    EXPECT_TRUE(checked);
}

TEST(DemUtils, EveryDataTypeIsReadAsFloatingPoint)
{
    // A plane z = a + 0.5 col + 2 row: bilinear interpolation reproduces it exactly. The
    // offsets need the type's range (16 bits would overflow, 32-bit floats would round).
    struct Case { GDALDataType type; double a; };
    const Case cases[] = {
        {GDT_Byte, 10.0},         {GDT_UInt16, 60000.0},      {GDT_Int16, -30000.0},
        {GDT_UInt32, 4.0e9},      {GDT_Int32, -2.0e9},        {GDT_Float32, 312.5},
        {GDT_UInt64, 1.0e13},     {GDT_Int64, -1.0e12},
        {GDT_Float64, 123456.789012345},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(GDALGetDataTypeName(c.type));
        DatasetPtr ds = MakeDem(40, 40, c.type, [&](int i, int j) {
            return c.type == GDT_Float64 ? c.a + 0.5 * i + 2.0 * j : c.a + i + 2 * j; });
        CDemUtils dem(ds.get());
        EXPECT_EQ(dem.GetDataType(), c.type);
        const double slope = c.type == GDT_Float64 ? 0.5 : 1.0;
        for (const Point2& p : {Point2(12.25, 30.5), Point2(20.0, 20.0), Point2(7.75, 9.125)})
        {
            const double col = p.X(), row = 40.0 - p.Y();
            EXPECT_NEAR(dem.GetHeight(p), c.a + slope * col + 2.0 * row, std::fabs(c.a) * 1e-15 + 1e-9);
        }
    }
}

TEST(DemUtils, EdgeMarginAndExactPixelPositions)
{
    // 100 x 100 north-up DEM with random heights; map (x, y) is pixel (x, 100 - y).
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(100.0, 200.0);
    std::vector<double> v(100 * 100);
    for (double& h : v)
        h = std::round(u(rng) * 8.0) / 8.0; // exact in Float32
    DatasetPtr ds = MakeDem(100, 100, GDT_Float32, [&](int i, int j) { return v[std::size_t(j) * 100 + i]; });
    CDemUtils dem(ds.get());
    const auto pixel = [&](int i, int j) { return v[std::size_t(j) * 100 + i]; };

    struct Case { Point2 p; bool sampled; };
    const Case margin[] = {{{4.9, 50}, false}, {{5.0, 50}, true}, {{95.0, 50}, true}, {{95.1, 50}, false},
                           {{50, 95.1}, false}, {{50, 95.0}, true}, {{50, 5.0}, true}, {{50, 4.9}, false},
                           {{-1e9, 50}, false}, {{std::nan(""), 50}, false}};
    for (const Case& c : margin)
    {
        SCOPED_TRACE(testing::Message() << c.p.X() << ", " << c.p.Y());
        EXPECT_EQ(dem.GetHeight(c.p) != NO_HEIGHT, c.sampled);
    }
    // Exactly on a pixel position: that pixel's value; halfway: the mean of the four.
    EXPECT_EQ(dem.GetHeight(Point2(10.0, 80.0)), pixel(10, 20));
    EXPECT_DOUBLE_EQ(dem.GetHeight(Point2(10.5, 79.5)),
                     (pixel(10, 20) + pixel(11, 20) + pixel(10, 21) + pixel(11, 21)) / 4.0);
    EXPECT_EQ(dem.GetHeight(Point2(5.0, 50.0)), pixel(5, 50));
}

TEST(DemUtils, NoDataNanAndMissingInputsGiveNoHeight)
{
    // UInt16 with no-data 0: one zero pixel anywhere in the 5 x 5 window refuses the query.
    DatasetPtr u16 = MakeDem(30, 30, GDT_UInt16, [](int, int) { return 500.0; });
    u16->GetRasterBand(1)->SetNoDataValue(0.0);
    SetPixel(u16.get(), 17, 18, 0.0); // window of (15.2, row 16.3) spans columns 13..17, rows 14..18
    CDemUtils dem16(u16.get());
    EXPECT_EQ(dem16.GetHeight(Point2(15.2, 30.0 - 16.3)), NO_HEIGHT);
    EXPECT_EQ(dem16.GetHeight(Point2(10.2, 30.0 - 10.3)), 500.0);

    // Float32 with a NaN cell and no no-data value set.
    DatasetPtr f32 = MakeDem(30, 30, GDT_Float32, [](int, int) { return 42.0; });
    SetPixel(f32.get(), 13, 14, std::nan(""));
    CDemUtils demF(f32.get());
    EXPECT_EQ(demF.GetHeight(Point2(15.0, 30.0 - 16.0)), NO_HEIGHT);
    EXPECT_EQ(demF.GetHeight(Point2(20.0, 30.0 - 20.0)), 42.0);

    // No dataset, and a DEM without a geotransform.
    EXPECT_EQ(CDemUtils(nullptr).GetHeight(Point2(10, 10)), NO_HEIGHT);
    EXPECT_EQ(CDemUtils(nullptr).GetNoDataValue(), -9999.0);
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    DatasetPtr bare(mem->Create("", 30, 30, 1, GDT_Float32, nullptr));
    EXPECT_EQ(CDemUtils(bare.get()).GetHeight(Point2(10, 10)), NO_HEIGHT);
}
