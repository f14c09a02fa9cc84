// Image readers against GDAL's own RasterIO: windows inside, over the edge and scaled, the two
// bit-depth rules, channel placement and conversion, failures that leave the destination alone,
// drawing, and the GDAL progress listener.
#include "project/ImageReaders.h"

#include "support/TestData.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <opencv2/imgproc.hpp>

#include <ossim/imaging/ossimImageHandler.h>
#include <ossim/imaging/ossimImageHandlerRegistry.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

namespace
{

struct CGdalInit
{
    CGdalInit() { GDALAllRegister(); }
};
const CGdalInit g_gdalInit;

using CDatasetPtr = GDALDatasetUniquePtr;

/// A MEM dataset whose band b (1-based) holds (b * 1000 + 7 * col + 13 * row) mod nModulo, so
/// that every pixel of every band differs from its neighbours.
CDatasetPtr MakeDataset(int nWidth, int nHeight, int nBands, GDALDataType eType, int nModulo = 65536)
{
    GDALDriver* pMem = GetGDALDriverManager()->GetDriverByName("MEM");
    CDatasetPtr ds(pMem->Create("", nWidth, nHeight, nBands, eType, nullptr));
    std::vector<double> row(static_cast<size_t>(nWidth));
    for (int b = 1; b <= nBands; ++b)
        for (int r = 0; r < nHeight; ++r)
        {
            for (int c = 0; c < nWidth; ++c)
                row[c] = (b * 1000 + 7 * c + 13 * r) % nModulo;
            EXPECT_EQ(CE_None, ds->GetRasterBand(b)->RasterIO(GF_Write, 0, r, nWidth, 1, row.data(),
                                                             nWidth, 1, GDT_Float64, 0, 0, nullptr));
        }
    return ds;
}

/// A MEM dataset whose band b holds the constant values[b - 1].
CDatasetPtr MakeConstantBands(const std::vector<double>& values, GDALDataType eType = GDT_Byte)
{
    GDALDriver* pMem = GetGDALDriverManager()->GetDriverByName("MEM");
    CDatasetPtr ds(pMem->Create("", 8, 6, static_cast<int>(values.size()), eType, nullptr));
    for (size_t b = 0; b < values.size(); ++b)
        ds->GetRasterBand(static_cast<int>(b) + 1)->Fill(values[b]);
    return ds;
}

/// GDAL's own read of one band: the window at the buffer size, nearest neighbour.
cv::Mat GdalRead(GDALDataset* ds, int nBand, const cv::Rect& window, const cv::Size& size)
{
    cv::Mat m(size, CV_16UC1);
    EXPECT_EQ(CE_None, ds->GetRasterBand(nBand)->RasterIO(GF_Read, window.x, window.y, window.width,
                                                         window.height, m.data, size.width, size.height,
                                                         GDT_UInt16, 0, 0, nullptr));
    return m;
}

bool Equal(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0)
            return false;
    return true;
}

std::vector<QString> Names(std::initializer_list<const char*> names)
{
    std::vector<QString> out;
    for (const char* p : names)
        out.emplace_back(p);
    return out;
}

} // namespace

// Windows inside, over each edge and scaled both ways: the covered part equals RasterIO of the
// clipped window at the covered size, the rest keeps band 1's no-data value.
TEST(LoadDatasetImage, WindowsEqualGdalRasterIO)
{
    struct CCase
    {
        const char* pszName;
        cv::Rect window;
        cv::Size dst;
        cv::Rect region;   // expected covered part of the destination
    };
    const CCase cases[] = {
        {"inside, same size", {20, 10, 40, 30}, {40, 30}, {0, 0, 40, 30}},
        {"whole raster reduced", {0, 0, 120, 90}, {60, 45}, {0, 0, 60, 45}},
        {"enlarged", {33, 21, 17, 13}, {51, 39}, {0, 0, 51, 39}},
        {"reduced, odd factor", {5, 7, 99, 70}, {33, 20}, {0, 0, 33, 20}},
        {"over the left edge", {-10, 0, 100, 50}, {100, 50}, {10, 0, 90, 50}},
        {"over the right and bottom edges", {100, 80, 40, 20}, {40, 20}, {0, 0, 20, 10}},
        {"over the top edge, halved", {10, -20, 40, 40}, {20, 20}, {0, 10, 20, 10}},
        {"larger than the raster", {-60, -45, 240, 180}, {120, 90}, {30, 22, 60, 45}},
    };
    CDatasetPtr ds = MakeDataset(120, 90, 2, GDT_UInt16);
    ds->GetRasterBand(1)->SetNoDataValue(4321);

    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        cv::Mat dst(c.dst, CV_16UC1, cv::Scalar(1));
        ASSERT_EQ(1, LoadDatasetImage(ds.get(), dst, &c.window, 16.0, Names({"a", "b"}), Names({"b"})));
        const cv::Rect clipped = c.window & cv::Rect(0, 0, 120, 90);
        EXPECT_TRUE(Equal(dst(c.region), GdalRead(ds.get(), 2, clipped, c.region.size())));
        cv::Mat outside(dst.size(), CV_8U, cv::Scalar(255));
        outside(c.region).setTo(0);
        EXPECT_EQ(cv::countNonZero(outside), cv::countNonZero(outside & (dst == 4321)));
    }
}

TEST(LoadDatasetImage, WithoutWindowReadsWholeRaster)
{
    CDatasetPtr ds = MakeDataset(64, 48, 1, GDT_UInt16);
    cv::Mat dst(24, 32, CV_16UC1);
    ASSERT_EQ(1, LoadDatasetImage(ds.get(), dst, nullptr, 16.0, Names({"P"}), Names({"P"})));
    EXPECT_TRUE(Equal(dst, GdalRead(ds.get(), 1, {0, 0, 64, 48}, {32, 24})));
}

TEST(LoadDatasetImage, SelectedNamesChooseBandsExactly)
{
    CDatasetPtr ds = MakeConstantBands({10, 20, 30});
    const std::vector<QString> names = Names({"B", "G", "R"});
    cv::Mat dst(6, 8, CV_8UC3, cv::Scalar(0, 0, 0));
    ASSERT_EQ(1, LoadDatasetImage(ds.get(), dst, nullptr, 8.0, names, Names({"R", "G", "B"})));
    EXPECT_EQ(cv::Vec3b(30, 20, 10), dst.at<cv::Vec3b>(3, 3));

    // Names compare case-sensitively; the first of two equal names counts.
    cv::Mat untouched = dst.clone();
    EXPECT_EQ(0, LoadDatasetImage(ds.get(), dst, nullptr, 8.0, names, Names({"r", "G", "B"})));
    EXPECT_TRUE(Equal(dst, untouched));
    cv::Mat grey(6, 8, CV_8UC1);
    ASSERT_EQ(1, LoadDatasetImage(ds.get(), grey, nullptr, 8.0, Names({"X", "X", "R"}), Names({"X"})));
    EXPECT_EQ(10, grey.at<uchar>(0, 0));
}

// Source depth -1.0 is the container width, -2.0 the significant bits from band 1's maximum;
// ReadDatasetWindow scales by (2^D - 1) / (2^S - 1), LoadDatasetImage by 2^D / 2^S.
TEST(ImageReaders, BitDepthRules)
{
    struct CCase
    {
        const char* pszName;
        GDALDataType eType;
        int nMaximum;       // largest sample of the data
        double dSrcBits;
        int nDstDepth;
        double dFullRange;  // expected factor of ReadDatasetWindow
        double dPower;      // expected factor of LoadDatasetImage
    };
    const CCase cases[] = {
        {"8-bit, container", GDT_Byte, 200, -1.0, CV_8U, 1.0, 1.0},
        {"8-bit, significant", GDT_Byte, 200, -2.0, CV_8U, 1.0, 1.0},
        {"8-bit into 16-bit", GDT_Byte, 200, -2.0, CV_16U, 65535.0 / 255.0, 256.0},
        {"11-bit, container", GDT_UInt16, 2047, -1.0, CV_8U, 255.0 / 65535.0, 1.0 / 256.0},
        {"11-bit, significant", GDT_UInt16, 2047, -2.0, CV_8U, 255.0 / 2047.0, 1.0 / 8.0},
        {"11-bit into 16-bit", GDT_UInt16, 2047, -2.0, CV_16U, 65535.0 / 2047.0, 32.0},
        {"12-bit (maximum 2048)", GDT_UInt16, 2048, -2.0, CV_8U, 255.0 / 4095.0, 1.0 / 16.0},
        {"12-bit, significant", GDT_UInt16, 4095, -2.0, CV_8U, 255.0 / 4095.0, 1.0 / 16.0},
        {"16-bit, significant", GDT_UInt16, 65535, -2.0, CV_8U, 255.0 / 65535.0, 1.0 / 256.0},
        {"11 bits as given", GDT_UInt16, 4095, 11.0, CV_8U, 255.0 / 2047.0, 1.0 / 8.0},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CDatasetPtr ds = MakeDataset(50, 40, 1, c.eType, c.nMaximum + 1);
        double dMaximum = c.nMaximum;
        ASSERT_EQ(CE_None, ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 1, 1, &dMaximum, 1, 1,
                                                         GDT_Float64, 0, 0, nullptr));

        cv::Mat source(40, 50, CV_64FC1);
        ASSERT_EQ(CE_None, ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 50, 40, source.data, 50, 40,
                                                         GDT_Float64, 0, 0, nullptr));
        cv::Mat expectFull, expectPower;
        source.convertTo(expectFull, c.nDstDepth, c.dFullRange);
        source.convertTo(expectPower, c.nDstDepth, c.dPower);

        cv::Mat full(40, 50, CV_MAKETYPE(c.nDstDepth, 1));
        cv::Mat power(40, 50, CV_MAKETYPE(c.nDstDepth, 1));
        ASSERT_EQ(1, ReadDatasetWindow(ds.get(), full, nullptr, c.dSrcBits));
        ASSERT_EQ(1, LoadDatasetImage(ds.get(), power, nullptr, c.dSrcBits, Names({"P"}), Names({"P"})));
        EXPECT_TRUE(Equal(full, expectFull));
        EXPECT_TRUE(Equal(power, expectPower));
    }
}

// A band whose maximum is below 1 has no significant bit; it is read as one bit instead of
// giving an infinite scale.
TEST(ImageReaders, SignificantBitsOfFractionsStayFinite)
{
    CDatasetPtr ds = MakeConstantBands({0.5}, GDT_Float32);
    cv::Mat dst(6, 8, CV_8UC1, cv::Scalar(9));
    ASSERT_EQ(1, ReadDatasetWindow(ds.get(), dst, nullptr, -2.0));
    EXPECT_EQ(128, dst.at<uchar>(0, 0)); // 0.5 * 255 / 1
}

// Channel order of ReadDatasetWindow from band count and colour interpretation.
TEST(ReadDatasetWindow, ChannelPlacement)
{
    struct CCase
    {
        const char* pszName;
        std::vector<double> bands;          // constant value of each band
        std::vector<GDALColorInterp> interp; // empty: as the MEM driver sets them (undefined)
        int nChannels;
        std::vector<double> expected;       // value of each destination channel
    };
    const CCase cases[] = {
        {"RGB colours", {10, 20, 30}, {GCI_RedBand, GCI_GreenBand, GCI_BlueBand}, 3, {30, 20, 10}},
        {"3 undefined: reverse", {10, 20, 30}, {}, 3, {30, 20, 10}},
        {"BGR colours", {10, 20, 30}, {GCI_BlueBand, GCI_GreenBand, GCI_RedBand}, 3, {10, 20, 30}},
        {"4 undefined into 3", {10, 20, 30, 40}, {}, 3, {40, 30, 20}},
        {"RGB + undefined into 4", {10, 20, 30, 40},
         {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_Undefined}, 4, {30, 20, 10, 40}},
        {"8 bands into 3", {10, 20, 30, 40, 50, 60, 70, 80}, {}, 3, {20, 30, 50}},
        {"8 bands into 1", {10, 20, 30, 40, 50, 60, 70, 80}, {}, 1, {0.299 * 20 + 0.587 * 30 + 0.114 * 50}},
        {"5 bands in natural order", {10, 20, 30, 40, 50}, {}, 5, {10, 20, 30, 40, 50}},
        // Colours that point past the working channels keep the default order.
        {"grey + alpha", {10, 20}, {GCI_GrayIndex, GCI_AlphaBand}, 2, {20, 10}},
        {"one band tagged red", {10}, {GCI_RedBand}, 1, {10}},
        {"two greys", {10, 20, 30}, {GCI_GrayIndex, GCI_GrayIndex, GCI_BlueBand}, 3, {30, 20, 10}},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CDatasetPtr ds = MakeConstantBands(c.bands);
        for (size_t b = 0; b < c.interp.size(); ++b)
            ds->GetRasterBand(static_cast<int>(b) + 1)->SetColorInterpretation(c.interp[b]);
        cv::Mat dst(6, 8, CV_8UC(c.nChannels));
        ASSERT_EQ(1, ReadDatasetWindow(ds.get(), dst, nullptr, 8.0));
        std::vector<cv::Mat> planes;
        cv::split(dst, planes);
        for (int ch = 0; ch < c.nChannels; ++ch)
        {
            EXPECT_EQ(std::lround(c.expected[ch]), planes[ch].at<uchar>(2, 5)) << "channel " << ch;
            EXPECT_EQ(0, cv::countNonZero(planes[ch] != planes[ch].at<uchar>(0, 0)));
        }
    }
}

// Channel conversions work for every destination depth, not only those of OpenCV's colour
// conversion.
TEST(LoadDatasetImage, ChannelConversionsInAnyDepth)
{
    struct CCase
    {
        const char* pszName;
        int nSelected;
        int nDstChannels;
        std::vector<double> expected;
    };
    const CCase cases[] = {
        {"3 to 1", 3, 1, {0.299 * 100 + 0.587 * 50 + 0.114 * 200}},
        {"4 to 1", 4, 1, {0.299 * 100 + 0.587 * 50 + 0.114 * 200}},
        {"4 to 3", 4, 3, {100, 50, 200}},
        {"3 to 4", 3, 4, {100, 50, 200, 32767}},
        {"1 to 3", 1, 3, {100, 100, 100}},
        {"1 to 4", 1, 4, {100, 100, 100, 32767}},
    };
    CDatasetPtr ds = MakeConstantBands({100, 50, 200, 400}, GDT_Int16);
    const std::vector<QString> names = Names({"a", "b", "c", "d"});
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const std::vector<QString> selected(names.begin(), names.begin() + c.nSelected);
        cv::Mat dst(6, 8, CV_16SC(c.nDstChannels));
        ASSERT_EQ(1, LoadDatasetImage(ds.get(), dst, nullptr, 16.0, names, selected));
        std::vector<cv::Mat> planes;
        cv::split(dst, planes);
        for (int ch = 0; ch < c.nDstChannels; ++ch)
            EXPECT_EQ(std::lround(c.expected[ch]), planes[ch].at<short>(1, 1)) << "channel " << ch;
    }
}

// The margin outside the raster is (no-data, 0, 0): channels past the first stay 0.
TEST(LoadDatasetImage, FillIsNoDataThenZero)
{
    CDatasetPtr ds = MakeConstantBands({10, 20, 30});
    ds->GetRasterBand(1)->SetNoDataValue(7);
    const cv::Rect window(-8, 0, 16, 6);
    cv::Mat dst(6, 16, CV_8UC3, cv::Scalar(1, 1, 1));
    ASSERT_EQ(1, LoadDatasetImage(ds.get(), dst, &window, 8.0, Names({"R", "G", "B"}), Names({"B", "G", "R"})));
    EXPECT_EQ(cv::Vec3b(7, 0, 0), dst.at<cv::Vec3b>(3, 7));
    EXPECT_EQ(cv::Vec3b(30, 20, 10), dst.at<cv::Vec3b>(3, 8));
}

// Every refused read returns 0 and leaves each destination pixel as it was.
TEST(ImageReaders, FailuresLeaveDestinationUntouched)
{
    CDatasetPtr ds = MakeDataset(40, 30, 3, GDT_UInt16);
    CDatasetPtr complex = MakeConstantBands({1}, GDT_CInt16);
    const std::vector<QString> names = Names({"R", "G", "B"});
    struct CCase
    {
        const char* pszName;
        GDALDataset* pDataset;
        cv::Rect window;
        int nDstType;
        std::vector<QString> bandNames;
        std::vector<QString> selected;
        double dSrcBits;
        bool bAllBandsFailToo;  // ReadDatasetWindow refuses the same read
    };
    const CCase cases[] = {
        {"window right of the raster", ds.get(), {40, 0, 10, 10}, CV_8UC3, names, names, -1.0, true},
        {"window below the raster", ds.get(), {0, 30, 10, 10}, CV_8UC3, names, names, -1.0, true},
        {"window left of the raster", ds.get(), {-10, 0, 10, 10}, CV_8UC3, names, names, -1.0, true},
        {"empty window", ds.get(), {5, 5, 0, 10}, CV_8UC3, names, names, -1.0, true},
        {"no dataset", nullptr, {0, 0, 10, 10}, CV_8UC3, names, names, -1.0, true},
        {"complex samples", complex.get(), {0, 0, 4, 4}, CV_8UC1, Names({"P"}), Names({"P"}), -1.0, true},
        {"half-float destination", ds.get(), {0, 0, 10, 10}, CV_16FC3, names, names, -1.0, true},
        {"no finite scale", ds.get(), {0, 0, 10, 10}, CV_8UC3, names, names, std::nan(""), true},
        {"3 bands into 2 channels", ds.get(), {0, 0, 10, 10}, CV_8UC2, names, Names({"R", "G"}), -1.0, true},
        {"two bands into three channels", ds.get(), {0, 0, 10, 10}, CV_8UC3, names, Names({"R", "G"}), -1.0, false},
        {"names for two of three bands", ds.get(), {0, 0, 10, 10}, CV_8UC3, Names({"R", "G"}), Names({"R", "G"}), -1.0, false},
        {"nothing selected", ds.get(), {0, 0, 10, 10}, CV_8UC3, names, {}, -1.0, false},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        cv::Mat dst(10, 10, c.nDstType);
        std::memset(dst.data, 3, dst.total() * dst.elemSize());
        const cv::Mat before = dst.clone();
        if (c.nDstType != CV_8UC2)
        {
            EXPECT_EQ(0, LoadDatasetImage(c.pDataset, dst, &c.window, c.dSrcBits, c.bandNames, c.selected));
            EXPECT_TRUE(Equal(dst, before));
        }
        if (c.bAllBandsFailToo)
        {
            EXPECT_EQ(0, ReadDatasetWindow(c.pDataset, dst, &c.window, c.dSrcBits));
            EXPECT_TRUE(Equal(dst, before));
        }
    }
    cv::Mat empty;
    EXPECT_EQ(0, ReadDatasetWindow(ds.get(), empty, nullptr, -1.0));
    EXPECT_TRUE(empty.empty());
}

// A file whose pixel data is cut off: GDAL's read fails, and so does the reader, without
// handing back pixels.
TEST(ImageReaders, FailedGdalReadIsReported)
{
    const char* pszPath = "/vsimem/readers_truncated.tif";
    {
        CDatasetPtr src = MakeDataset(64, 64, 1, GDT_UInt16);
        GDALDriver* pTiff = GetGDALDriverManager()->GetDriverByName("GTiff");
        CDatasetPtr copy(pTiff->CreateCopy(pszPath, src.get(), FALSE, nullptr, nullptr, nullptr));
        ASSERT_TRUE(copy);
    }
    VSILFILE* fp = VSIFOpenL(pszPath, "r+");
    ASSERT_NE(nullptr, fp);
    ASSERT_EQ(0, VSIFTruncateL(fp, 2000));
    VSIFCloseL(fp);
    {
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        CDatasetPtr ds(GDALDataset::Open(pszPath, GDAL_OF_RASTER | GDAL_OF_READONLY));
        ASSERT_TRUE(ds);
        cv::Mat dst(64, 64, CV_16UC1, cv::Scalar(3));
        EXPECT_EQ(0, LoadDatasetImage(ds.get(), dst, nullptr, 16.0, Names({"P"}), Names({"P"})));
        EXPECT_EQ(0, cv::countNonZero(dst != 3));
        EXPECT_EQ(0, ReadDatasetWindow(ds.get(), dst, nullptr, 16.0));
        EXPECT_EQ(0, cv::countNonZero(dst != 3));
    }
    VSIUnlink(pszPath);
}

// The real triplet images (16-bit, one band): a window read at its significant bits equals
// GDAL's read scaled by 2^8 / 2^S, and shows a textured scene.
TEST(ImageReaders, RealImageWindow)
{
    // The statistics stay in memory: nothing is written beside the shared data.
    CPLConfigOptionSetter noAux("GDAL_PAM_ENABLED", "NO", false);
    const std::string sPath = TestDataPathStd("pleiades-triplet/img_01.tif");
    CDatasetPtr ds(GDALDataset::Open(sPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    const cv::Rect window(300, 400, 256, 256);
    cv::Mat native(256, 256, CV_16UC1);
    ASSERT_EQ(1, LoadDatasetImage(ds.get(), native, &window, 16.0, Names({"PAN"}), Names({"PAN"})));
    EXPECT_TRUE(Equal(native, GdalRead(ds.get(), 1, window, {256, 256})));

    cv::Mat grey(256, 256, CV_8UC1);
    ASSERT_EQ(1, LoadDatasetImage(ds.get(), grey, &window, -2.0, Names({"PAN"}), Names({"PAN"})));
    double dMin = 0, dMax = 0;
    {
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        ASSERT_EQ(CE_None, ds->GetRasterBand(1)->GetStatistics(TRUE, TRUE, &dMin, &dMax, nullptr, nullptr));
    }
    const int nBits = static_cast<int>(std::floor(std::log2(dMax))) + 1;
    cv::Mat expected;
    native.convertTo(expected, CV_8U, std::ldexp(1.0, 8 - nBits));
    EXPECT_TRUE(Equal(grey, expected));
    cv::Scalar mean, stddev;
    cv::meanStdDev(grey, mean, stddev);
    EXPECT_GT(stddev[0], 2.0);
}

namespace
{

/// A GeoTIFF copy of a MEM dataset, for the readers that open files themselves.
QString WriteTiff(const QTemporaryDir& dir, const char* pszName, GDALDataset* pSource)
{
    const QString sPath = dir.filePath(pszName);
    GDALDriver* pTiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    CDatasetPtr copy(pTiff->CreateCopy(sPath.toUtf8().constData(), pSource, FALSE, nullptr, nullptr, nullptr));
    EXPECT_TRUE(copy);
    return sPath;
}

} // namespace

// The OSSIM reader gives what the GDAL reader gives for windows at native size, the margin
// over the edge included (the handler's null value is GDAL's no-data).
TEST(ReadImageWindowOssim, EqualsGdalReaderAtNativeSize)
{
    QTemporaryDir dir;
    CDatasetPtr mem = MakeDataset(120, 90, 3, GDT_UInt16);
    mem->GetRasterBand(1)->SetNoDataValue(4321);
    const QString sPath = WriteTiff(dir, "three.tif", mem.get());
    ossimRefPtr<ossimImageHandler> handler =
        ossimImageHandlerRegistry::instance()->open(ossimFilename(sPath.toUtf8().constData()));
    ASSERT_TRUE(handler);
    CDatasetPtr ds(GDALDataset::Open(sPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);

    const std::vector<QString> names = Names({"B", "G", "R"});
    const struct
    {
        const char* pszName;
        cv::Rect window;
        std::vector<QString> selected;
        int nType;
        double dSrcBits;
    } cases[] = {
        {"inside, one band", {10, 20, 40, 30}, Names({"G"}), CV_16UC1, 16.0},
        {"inside, reordered", {0, 0, 120, 90}, Names({"R", "G", "B"}), CV_16UC3, 16.0},
        {"over the left and top edges", {-7, -5, 30, 20}, Names({"R", "G", "B"}), CV_16UC3, 16.0},
        {"over the right edge, grey", {100, 60, 40, 40}, Names({"R", "G", "B"}), CV_16UC1, 16.0},
        {"container width into 8 bits", {5, 5, 50, 50}, Names({"B"}), CV_8UC1, -1.0},
        {"into 32-bit float", {5, 5, 50, 50}, Names({"B", "R", "G"}), CV_32FC4, 16.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        cv::Mat viaOssim(c.window.size(), c.nType, cv::Scalar::all(1));
        cv::Mat viaGdal(c.window.size(), c.nType, cv::Scalar::all(2));
        ASSERT_EQ(1, ReadImageWindowOssim(handler.get(), viaOssim, &c.window, c.dSrcBits, names, c.selected));
        ASSERT_EQ(1, LoadDatasetImage(ds.get(), viaGdal, &c.window, c.dSrcBits, names, c.selected));
        EXPECT_TRUE(Equal(viaOssim, viaGdal));
    }
}

// A window of another size than the destination is resampled as the GDAL reader resamples it,
// over the edge too (the tie-point search reads windows of other GSDs this way).
TEST(ReadImageWindowOssim, ResamplesAsGdalReader)
{
    QTemporaryDir dir;
    CDatasetPtr mem = MakeDataset(120, 90, 1, GDT_UInt16);
    const QString sPath = WriteTiff(dir, "one.tif", mem.get());
    ossimRefPtr<ossimImageHandler> handler =
        ossimImageHandlerRegistry::instance()->open(ossimFilename(sPath.toUtf8().constData()));
    ASSERT_TRUE(handler);
    CDatasetPtr ds(GDALDataset::Open(sPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    const struct
    {
        const char* pszName;
        cv::Rect window;
        cv::Size dst;
    } cases[] = {
        {"reduced by 1.5", {10, 10, 60, 60}, {40, 40}},
        {"reduced by 2", {0, 0, 120, 90}, {60, 45}},
        {"reduced by 1.02", {3, 4, 51, 51}, {50, 50}},
        {"enlarged by 2", {20, 20, 30, 30}, {60, 60}},
        {"reduced, over the right edge", {90, 30, 60, 60}, {40, 40}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        cv::Mat viaOssim(c.dst, CV_16UC1, cv::Scalar::all(1));
        cv::Mat viaGdal(c.dst, CV_16UC1, cv::Scalar::all(2));
        ASSERT_EQ(1, ReadImageWindowOssim(handler.get(), viaOssim, &c.window, 16.0, Names({"P"}), Names({"P"})));
        ASSERT_EQ(1, LoadDatasetImage(ds.get(), viaGdal, &c.window, 16.0, Names({"P"}), Names({"P"})));
        EXPECT_TRUE(Equal(viaOssim, viaGdal));
    }
}

// -2.0 is fixed by the pixel type (11 bits for 16-bit samples), whatever the data hold; bad band
// lists and a missing handler are refused with the destination untouched.
TEST(ReadImageWindowOssim, SignificantBitsByTypeAndRefusals)
{
    QTemporaryDir dir;
    CDatasetPtr mem = MakeDataset(64, 48, 1, GDT_UInt16, 1001);
    const QString sPath = WriteTiff(dir, "pan.tif", mem.get());
    ossimRefPtr<ossimImageHandler> handler =
        ossimImageHandlerRegistry::instance()->open(ossimFilename(sPath.toUtf8().constData()));
    ASSERT_TRUE(handler);

    cv::Mat source(48, 64, CV_16UC1);
    ASSERT_EQ(CE_None, mem->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 64, 48, source.data, 64, 48,
                                                      GDT_UInt16, 0, 0, nullptr));
    cv::Mat expected;
    source.convertTo(expected, CV_8U, 1.0 / 8.0);
    cv::Mat grey(48, 64, CV_8UC1);
    ASSERT_EQ(1, ReadImageWindowOssim(handler.get(), grey, nullptr, -2.0, Names({"P"}), Names({"P"})));
    EXPECT_TRUE(Equal(grey, expected));

    EXPECT_EQ(0, ReadImageWindowOssim(handler.get(), grey, nullptr, -2.0, Names({"P"}), Names({"p"})));
    EXPECT_EQ(0, ReadImageWindowOssim(handler.get(), grey, nullptr, -2.0, Names({"P", "Q"}), Names({"P"})));
    EXPECT_EQ(0, ReadImageWindowOssim(nullptr, grey, nullptr, -2.0, Names({"P"}), Names({"P"})));
    EXPECT_TRUE(Equal(grey, expected));
}

// Drawing: the source width rounds up to a multiple of 4, the drawn size follows the zoom, and
// the painted pixels are the image's BGR pixels.
TEST(DrawDatasetOnDC, SizesAndPaintedPixels)
{
    CDatasetPtr ds = MakeConstantBands({10, 20, 30});
    CDatasetPtr big = MakeDataset(400, 300, 1, GDT_Byte, 256);
    QImage canvas(800, 700, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);

    cv::Mat image(3, 3, CV_8UC3);
    ASSERT_EQ(1, DrawDatasetOnDC(big.get(), &painter, 5, 6, 100, 100, 301, 200, &image, 0.5, 0.0, 0, 0));
    EXPECT_EQ(cv::Size(152, 100), image.size());
    cv::Mat expected(100, 152, CV_8UC1);
    const cv::Rect rounded(0, 0, 304, 200);
    ASSERT_EQ(1, ReadDatasetWindow(big.get(), expected, &rounded, -2.0));
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    EXPECT_TRUE(Equal(planes[0], expected));

    ASSERT_EQ(1, DrawDatasetOnDC(ds.get(), &painter, 300, 400, 10, 10, 6, 6, &image, 2.0, 0.0, 0, 0));
    EXPECT_EQ(cv::Size(16, 12), image.size());
    EXPECT_EQ(cv::Vec3b(30, 20, 10), image.at<cv::Vec3b>(5, 5));
    painter.end();
    EXPECT_EQ(qRgb(10, 20, 30), canvas.pixel(305, 405));   // red band 1 at B, G, R = 30, 20, 10
    EXPECT_EQ(qRgb(255, 255, 255), canvas.pixel(316, 405)); // right of the drawing

    // Too small a destination, and a window outside the raster: nothing drawn.
    EXPECT_EQ(0, DrawDatasetOnDC(ds.get(), nullptr, 0, 0, 1, 10, 6, 6, &image, 1.0, 0.0, 0, 0));
    EXPECT_EQ(0, DrawDatasetOnDC(ds.get(), nullptr, 0, 0, 10, 10, 6, 6, &image, 1.0, 0.0, 50, 0));
    EXPECT_TRUE(image.empty());
}
