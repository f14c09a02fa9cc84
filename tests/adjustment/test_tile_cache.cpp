#include "adjustment/TileCache.h"
#include "project/ImageReaders.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <opencv2/core.hpp>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
/// A GeoTIFF of random samples with the given creation options; its path.
std::string WriteRaster(const QTemporaryDir& dir, const char* pszName, int nWidth, int nHeight, int nBands,
                        GDALDataType eType, std::vector<const char*> options)
{
    const std::string sPath = dir.filePath(pszName).toStdString();
    options.push_back(nullptr);
    GDALDriver* pDriver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr ds(pDriver->Create(sPath.c_str(), nWidth, nHeight, nBands, eType,
                                            const_cast<char**>(options.data())));
    std::mt19937 rng(7);
    std::vector<GUInt16> samples(static_cast<size_t>(nWidth) * nHeight);
    for (int b = 1; b <= nBands; ++b)
    {
        for (GUInt16& v : samples)
            v = static_cast<GUInt16>(rng() % 4096);
        EXPECT_EQ(CE_None, ds->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, nWidth, nHeight, samples.data(), nWidth,
                                                          nHeight, GDT_UInt16, 0, 0, nullptr));
    }
    return sPath;
}

GDALDatasetUniquePtr OpenRaster(const std::string& sPath)
{
    return GDALDatasetUniquePtr(GDALDataset::Open(sPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
}

std::vector<QString> BandNames(int n)
{
    std::vector<QString> names;
    for (int b = 1; b <= n; ++b)
        names.push_back(QString::number(b));
    return names;
}

/// Windows (x, y, width, height) into destinations of side `side`: inside and across the edges,
/// at the destination's size and resampled to it from larger and smaller windows.
struct SWindow
{
    cv::Rect window;
    int nSide;
};
const SWindow kWindows[] = {
    {{0, 0, 40, 40}, 40},     {{37, 51, 64, 64}, 64},   {{250, 190, 50, 50}, 50}, {{-20, -9, 48, 48}, 48},
    {{270, 200, 64, 64}, 64}, {{10, 20, 77, 77}, 64},   {{33, 5, 130, 130}, 64},  {{100, 90, 41, 41}, 64},
    {{5, 7, 293, 241}, 97},   {{-30, 180, 101, 101}, 67},
};
} // namespace

// Through the cache a reader gives what GDAL's own reads give: the same pixels at the window's
// size and resampled, in tiled and striped files, one band or a selection of interleaved bands,
// into 8- and 16-bit destinations.
TEST(CTileCache, ReadsAsGdalReadsTheDataset)
{
    GDALAllRegister();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct SCase
    {
        std::string sPath;
        int nBands;
        std::vector<QString> selected;
    };
    const SCase cases[] = {
        {WriteRaster(dir, "tiled.tif", 300, 250, 1, GDT_UInt16, {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=32"}), 1,
         {"1"}},
        {WriteRaster(dir, "strips.tif", 300, 250, 1, GDT_UInt16, {"BLOCKYSIZE=3"}), 1, {"1"}},
        {WriteRaster(dir, "pixel.tif", 300, 250, 3, GDT_UInt16,
                     {"TILED=YES", "BLOCKXSIZE=48", "BLOCKYSIZE=80", "INTERLEAVE=PIXEL"}),
         3, {"3", "1", "2"}},
        {WriteRaster(dir, "bytes.tif", 300, 250, 2, GDT_Byte, {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"}), 2,
         {"2"}},
    };
    for (const SCase& c : cases)
    {
        const GDALDatasetUniquePtr ds = OpenRaster(c.sPath);
        ASSERT_TRUE(ds) << c.sPath;
        auto pTiles = std::make_shared<CTileCache>(size_t(1) << 30);
        CCachedImage cached(pTiles);
        const int nBits = ds->GetRasterBand(1)->GetRasterDataType() == GDT_Byte ? 8 : 12;
        for (const SWindow& w : kWindows)
            for (int nDepth : {CV_8U, CV_16U})
            {
                const int nType = CV_MAKETYPE(nDepth, static_cast<int>(c.selected.size()));
                cv::Mat own(w.nSide, w.nSide, nType, cv::Scalar::all(1)), through(own.size(), nType, cv::Scalar::all(2));
                ASSERT_EQ(1, LoadDatasetImage(ds.get(), own, &w.window, nBits, BandNames(c.nBands), c.selected));
                ASSERT_EQ(1, LoadDatasetImage(ds.get(), through, &w.window, nBits, BandNames(c.nBands), c.selected,
                                              &cached));
                EXPECT_EQ(0.0, cv::norm(own, through, cv::NORM_INF))
                    << c.sPath << " window " << w.window << " into " << w.nSide << " depth " << nDepth;
            }
    }
}

// Threads reading overlapping windows in orders of their own decode every block once and read
// what one thread reads; with a budget of a few blocks the blocks are decoded again, the pixels
// stay the same.
TEST(CTileCache, ThreadsShareEveryBlockDecodedOnce)
{
    GDALAllRegister();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string sPath =
        WriteRaster(dir, "tiled.tif", 640, 480, 1, GDT_UInt16, {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64"});
    std::vector<cv::Rect> windows;
    for (int y = -40; y < 480; y += 23)
        for (int x = -40; x < 640; x += 29)
            windows.emplace_back(x, y, 90, 90);
    const auto readAll = [&](CCachedImage& cached, unsigned nSeed, std::vector<cv::Mat>& out) {
        const GDALDatasetUniquePtr ds = OpenRaster(sPath);
        std::vector<size_t> order(windows.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(nSeed));
        out.assign(windows.size(), cv::Mat());
        for (size_t i : order)
        {
            // Reads inside the raster only, as the matcher's edge windows read their inside part.
            const cv::Rect inside = windows[i] & cv::Rect(0, 0, 640, 480);
            out[i].create(inside.size(), CV_16UC1);
            if (!LoadDatasetImage(ds.get(), out[i], &inside, 12, {"1"}, {"1"}, &cached))
                out[i].release();
        }
    };
    std::vector<cv::Mat> reference;
    {
        auto pTiles = std::make_shared<CTileCache>(size_t(1) << 30);
        CCachedImage cached(pTiles);
        readAll(cached, 1, reference);
        EXPECT_EQ(10u * 8u, pTiles->DecodedBlocks());
    }
    for (size_t nBudget : {size_t(1) << 30, size_t(4 * 64 * 64 * 2)})
    {
        auto pTiles = std::make_shared<CTileCache>(nBudget);
        CCachedImage cached(pTiles);
        std::vector<std::vector<cv::Mat>> results(8);
        {
            std::vector<std::jthread> threads;
            for (unsigned t = 0; t < results.size(); ++t)
                threads.emplace_back([&, t] { readAll(cached, 100 + t, results[t]); });
        }
        if (nBudget > 1000000)
            EXPECT_EQ(10u * 8u, pTiles->DecodedBlocks());
        else
            EXPECT_GT(pTiles->DecodedBlocks(), 10u * 8u);
        for (const auto& result : results)
            for (size_t i = 0; i < windows.size(); ++i)
            {
                ASSERT_FALSE(result[i].empty()) << i;
                ASSERT_EQ(0.0, cv::norm(reference[i], result[i], cv::NORM_INF)) << "budget " << nBudget;
            }
    }
}

// A block the file has lost fails the read as GDAL's own read fails, the destination untouched.
TEST(CTileCache, LostBlockFailsTheRead)
{
    GDALAllRegister();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string sPath =
        WriteRaster(dir, "tiled.tif", 256, 256, 1, GDT_UInt16, {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64"});
    // The blocks follow the directory: the last ones go with the file's second half.
    std::filesystem::resize_file(sPath, std::filesystem::file_size(sPath) / 2);
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    const GDALDatasetUniquePtr ds = OpenRaster(sPath);
    ASSERT_TRUE(ds);
    CCachedImage cached(std::make_shared<CTileCache>(size_t(1) << 30));
    const cv::Rect first(0, 0, 64, 64), last(192, 192, 64, 64);
    cv::Mat dst(64, 64, CV_16UC1, cv::Scalar(5));
    EXPECT_EQ(1, LoadDatasetImage(ds.get(), dst, &first, 12, {"1"}, {"1"}, &cached));
    dst.setTo(5);
    EXPECT_EQ(0, LoadDatasetImage(ds.get(), dst, &last, 12, {"1"}, {"1"}, &cached));
    EXPECT_EQ(0, LoadDatasetImage(ds.get(), dst, &last, 12, {"1"}, {"1"}, &cached)); // tried again
    EXPECT_EQ(0, LoadDatasetImage(ds.get(), dst, &last, 12, {"1"}, {"1"}));
    EXPECT_EQ(64 * 64, cv::countNonZero(dst == 5));
}
