// Peak resident memory while reading windows of a 40 000 x 40 000 16-bit image (3.2 GB of
// pixels) through the image handler. The image is a sparse tiled GeoTIFF made on the spot,
// so it takes almost no disk. Target: peak_rss_mb below 300 (the counter limit_mb).
// Run on demand: build/tests/platform/ossim/bench_ossim_tile_memory
#include "support/PeakMemory.h"
#include <ossim/imaging/ossimImageData.h>
#include <ossim/imaging/ossimImageHandler.h>
#include <ossim/imaging/ossimImageHandlerRegistry.h>

#include <benchmark/benchmark.h>
#include <cpl_string.h>
#include <gdal_priv.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
// Owns a temporary folder with the image in it and deletes both at the end of its life. When the
// folder cannot be made, m_folder stays empty, ok() is false and the destructor has nothing to
// remove.
class SparseImage
{
public:
    SparseImage()
    {
        // mkdtemp replaces the six X in place, so this must be a writable array and not a pointer
        // to a literal.
        char folder[] = "/tmp/zt_bench_XXXXXX";
        if (!mkdtemp(folder))
            return;
        m_folder = folder;
        m_path = m_folder + "/scene.tif";
        GDALAllRegister();
        CPLStringList options;
        options.SetNameValue("TILED", "YES");
        options.SetNameValue("BLOCKXSIZE", "512");
        options.SetNameValue("BLOCKYSIZE", "512");
        // Blocks that are never written are left out of the file.
        options.SetNameValue("SPARSE_OK", "TRUE");
        options.SetNameValue("BIGTIFF", "YES");
        GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            m_path.c_str(), 40000, 40000, 1, GDT_UInt16, options.List()));
        // ds is closed when the constructor ends, so the file is complete before anyone opens it
        // by path.
        m_ok = ds != nullptr;
    }
    ~SparseImage()
    {
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }
    bool ok() const { return m_ok; }
    const std::string& path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
    bool m_ok = false;
};

void BM_ReadWindowsOfAHugeImage(benchmark::State& state)
{
    SparseImage image;
    if (!image.ok())
    {
        state.SkipWithError("cannot create the sparse GeoTIFF");
        return;
    }
    // Declared after image, so the handler is released before the folder is deleted.
    ossimRefPtr<ossimImageHandler> handler = ossimImageHandlerRegistry::instance()->open(image.path());
    if (!handler.valid())
    {
        state.SkipWithError("cannot open the sparse GeoTIFF");
        return;
    }
    // Windows of 1024 x 1024 pixels. The one at 38976 ends exactly at the last pixel, 38976 + 1023
    // = 39999, while those at 39000 reach 24 pixels past the right or the lower edge. Apart from
    // the first, none starts on a corner of the 512-pixel blocks.
    const ossimIpt origins[] = {{0, 0}, {20000, 20000}, {39000, 100}, {100, 39000}, {38976, 38976}, {12345, 30001}};
    for (auto _ : state)
        for (const ossimIpt& o : origins)
        {
            // Both corners belong to an ossimIrect, hence 1023 and not 1024.
            ossimRefPtr<ossimImageData> tile = handler->getTile(ossimIrect(o.x, o.y, o.x + 1023, o.y + 1023), 0);
            benchmark::DoNotOptimize(tile.get());
        }
    state.SetItemsProcessed(state.iterations() * 6);
    // Comes to about 3052 MB, the memory a reader would need if it held the whole image.
    state.counters["image_mb"] = 40000.0 * 40000.0 * 2.0 / (1024.0 * 1024.0);
    // Read after the loop so that the peak includes all windows. The limit is only printed beside
    // it; exceeding it does not make the benchmark fail.
    state.counters["peak_rss_mb"] = PeakResidentMB();
    state.counters["limit_mb"] = 300.0;
}
}

BENCHMARK(BM_ReadWindowsOfAHugeImage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
