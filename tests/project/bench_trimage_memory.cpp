// A project image of 40 000 x 40 000 pixels (a sparse 16-bit GeoTIFF with an RPC model and one
// written patch): opening it as a CTRImage, and reading windows of it through the OSSIM handler
// and through GDAL, with the process's peak resident memory against the 300 MB a session may
// use. Nothing reads the whole image.
//
// GDAL's block cache is capped at 64 MB unless GDAL_CACHEMAX is set; the cap is printed beside
// the figure.
#include "support/PeakMemory.h"
#include "support/SparseTiff.h"
#include "project/ImageReaders.h"
#include "project/TRImage.h"
#include "support/TestData.h"

#include <ossim/imaging/ossimImageHandler.h>
#include <ossim/imaging/ossimImageHandlerRegistry.h>

#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <gdal_priv.h>

#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>

namespace
{
constexpr int kSize = 40000;
constexpr int kPatch = 4096;
constexpr int kPatchOrigin = 18000;
constexpr double kReferenceMB = 300.0;

QString g_sPath;

/// Tiled, sparse, with the RPC metadata of a triplet image and a textured patch in the middle.
bool MakeImage(const QString& sPath)
{
    GDALDatasetUniquePtr rpcSource(
        GDALDataset::Open(TestDataPathStd("pleiades-triplet/img_01.tif").c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!rpcSource || !rpcSource->GetMetadata("RPC"))
        return false;
    return MakeSparseTiff(sPath, {kSize, kPatch, kPatchOrigin, rpcSource->GetMetadata("RPC")});
}

/// The window of iteration n: walks over the image, every fourth one inside the patch.
cv::Rect WindowAt(long long n, int nSide)
{
    if (n % 4 == 0)
        return {kPatchOrigin + static_cast<int>((n * 131) % (kPatch - nSide)),
                kPatchOrigin + static_cast<int>((n * 257) % (kPatch - nSide)), nSide, nSide};
    return {static_cast<int>((n * 7919) % (kSize - nSide)), static_cast<int>((n * 104729) % (kSize - nSide)),
            nSide, nSide};
}

void BM_OpenImage(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<CTRImage> image(CTRImage::Create(nullptr, g_sPath));
        if (!image || image->m_nWidth != kSize)
            state.SkipWithError("the image does not open");
        benchmark::DoNotOptimize(image.get());
    }
    state.counters["peak_rss_MB"] = PeakResidentMB();
}
BENCHMARK(BM_OpenImage)->Unit(benchmark::kMillisecond);

/// Matching-chip sized windows through the OSSIM handler, as the measuring and matching read them.
void BM_WindowOssim(benchmark::State& state)
{
    const int nSide = static_cast<int>(state.range(0));
    std::unique_ptr<CTRImage> image(CTRImage::Create(nullptr, g_sPath));
    ossimRefPtr<ossimImageHandler> handler =
        ossimImageHandlerRegistry::instance()->open(ossimFilename(g_sPath.toStdString()));
    if (!image || !handler)
    {
        state.SkipWithError("the image does not open");
        return;
    }
    cv::Mat dst(nSide, nSide, CV_8UC1);
    long long n = 0;
    for (auto _ : state)
    {
        const cv::Rect window = WindowAt(n++, nSide);
        if (!ReadImageWindowOssim(handler.get(), dst, &window, -2.0, image->GetBandNames(),
                                  image->GetMatchingBands()))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(dst.data);
    }
    state.counters["peak_rss_MB"] = PeakResidentMB();
}
BENCHMARK(BM_WindowOssim)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

/// Display windows through GDAL, at native size and reduced from 8192 pixels to 1024.
void BM_WindowGdal(benchmark::State& state)
{
    const int nSide = static_cast<int>(state.range(0));
    std::unique_ptr<CTRImage> image(CTRImage::Create(nullptr, g_sPath));
    GDALDatasetUniquePtr ds(GDALDataset::Open(g_sPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!image || !ds)
    {
        state.SkipWithError("the image does not open");
        return;
    }
    cv::Mat dst(1024, 1024, CV_8UC1);
    long long n = 0;
    for (auto _ : state)
    {
        const cv::Rect window = WindowAt(n++, nSide);
        if (!LoadDatasetImage(ds.get(), dst, &window, -1.0, image->GetBandNames(), image->GetDisplayBands()))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(dst.data);
    }
    state.counters["peak_rss_MB"] = PeakResidentMB();
}
BENCHMARK(BM_WindowGdal)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    GDALAllRegister();
    if (!CPLGetConfigOption("GDAL_CACHEMAX", nullptr))
        CPLSetConfigOption("GDAL_CACHEMAX", "64");
    QTemporaryDir dir;
    g_sPath = dir.filePath("sparse_40000.tif");
    if (!dir.isValid() || !MakeImage(g_sPath))
    {
        std::fprintf(stderr, "cannot make the test image in %s\n", qPrintable(g_sPath));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak resident memory: %.1f MB (reference: below %.0f MB; image %d x %d, "
                "GDAL block cache %s MB)\n",
                PeakResidentMB(), kReferenceMB, kSize, kSize, CPLGetConfigOption("GDAL_CACHEMAX", "?"));
    return 0;
}
