// Window reads from a 40 000 x 40 000 16-bit GeoTIFF (sparse, with one written patch) through
// LoadDatasetImage: time per window, and the process's peak resident memory against the
// 300 MB that a whole-block session may use. Only windows are read, never the whole image.
//
// GDAL keeps decoded blocks in its block cache (default 5 % of the machine's memory); the
// run caps it at 64 MB unless GDAL_CACHEMAX is set, and prints the cap beside the figure.
#include "support/PeakMemory.h"
#include "support/SparseTiff.h"
#include "project/ImageReaders.h"

#include <benchmark/benchmark.h>

#include <gdal_priv.h>

#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace
{

constexpr int kSize = 40000;
constexpr double kReferenceMB = 300.0;

std::string g_sPath;

/// Windows of the given side walking over the image, read at native size into 8 bits.
void BM_NativeWindow(benchmark::State& state)
{
    const int nSide = static_cast<int>(state.range(0));
    const double dSrcBits = state.range(1) ? -2.0 : -1.0;
    GDALDatasetUniquePtr ds(GDALDataset::Open(g_sPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    cv::Mat dst(nSide, nSide, CV_8UC1);
    const std::vector<QString> names{"PAN"};
    long long n = 0;
    for (auto _ : state)
    {
        const int x = static_cast<int>((n * 7919) % (kSize - nSide));
        const int y = static_cast<int>((n * 104729) % (kSize - nSide));
        const cv::Rect window(x, y, nSide, nSide);
        if (!LoadDatasetImage(ds.get(), dst, &window, dSrcBits, names, names))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(dst.data);
        ++n;
    }
    state.counters["peak_rss_MB"] = PeakResidentMB();
}
BENCHMARK(BM_NativeWindow)->Args({256, 0})->Args({1024, 0})->Args({1024, 1})->Unit(benchmark::kMillisecond);

/// A large window shown small: GDAL reduces while reading.
void BM_ReducedWindow(benchmark::State& state)
{
    const int nSide = static_cast<int>(state.range(0));
    GDALDatasetUniquePtr ds(GDALDataset::Open(g_sPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    cv::Mat dst(512, 512, CV_8UC1);
    const std::vector<QString> names{"PAN"};
    long long n = 0;
    for (auto _ : state)
    {
        const cv::Rect window(static_cast<int>((n * 7919) % (kSize - nSide)), 16000, nSide, nSide);
        if (!LoadDatasetImage(ds.get(), dst, &window, -1.0, names, names))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(dst.data);
        ++n;
    }
    state.counters["peak_rss_MB"] = PeakResidentMB();
}
BENCHMARK(BM_ReducedWindow)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    GDALAllRegister();
    if (!CPLGetConfigOption("GDAL_CACHEMAX", nullptr))
        CPLSetConfigOption("GDAL_CACHEMAX", "64");
    QTemporaryDir dir;
    g_sPath = dir.filePath("sparse_40000.tif").toStdString();
    if (!dir.isValid() || !MakeSparseTiff(QString::fromStdString(g_sPath), {kSize}))
    {
        std::fprintf(stderr, "cannot make the test image in %s\n", g_sPath.c_str());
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
