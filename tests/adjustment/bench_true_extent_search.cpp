// The tie-point search on a block of the extent of full scenes: each crop of the triplet tiled
// 16 x 16 (three 16 384² UInt16 images, 0.5 m), affine RPC models, a flat DEM (TiledBlock.h),
// built in a temporary folder and removed at the end. For the grid at 100 m: the seconds of
// CSearchTiePoints::Match on every core and on one thread, interleaved in one run, the bytes it
// read over the block's bytes (goal at most 2) and the efficiency of all cores, their rate over
// cores times the one-thread rate (goal at least 0.75); at 50 m the seconds and bytes on every
// core. Run on demand:
//   build/tests/adjustment/bench_true_extent_search [--benchmark_filter=BM_Search/100]
// ZT_TILED_BLOCK_DIR names the folder for the block (by default the system's temporary folder),
// ZT_TILED_BLOCK_TIMES the copies per side (16).
#include "TiledBlock.h"

#include "adjustment/SearchTiePoints.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace
{
std::unique_ptr<CTiledBlock> g_pBlock;

struct SMatchRun
{
    double dSeconds = -1.0;
    double dBytes = 0.0;
    int nPoints = 0;
};

/// One Match of the grid file there is on nThreads threads (0: every core), from images without
/// kept statistics, as a first search meets them.
SMatchRun MatchOnce(int nThreads)
{
    CTripletProject& project = g_pBlock->Project();
    for (const CTRImage* pImage : project.m_state.m_images)
        QFile::remove(pImage->GetPath() + ".aux.xml");
    CSearchTiePoints search(&project.m_state, 0, nullptr);
    search.SetThreadCount(nThreads);
    SMatchRun run;
    const double dBytes0 = ProcessBytesRead();
    const auto t0 = std::chrono::steady_clock::now();
    if (!search.Match())
        return run;
    run.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.dBytes = ProcessBytesRead() - dBytes0;
    std::istringstream in(project.ReadFile(CSearchTiePoints::RawTiePointsFile).left(32).toStdString());
    in >> run.nPoints;
    return run;
}

/// Arguments: grid spacing (m), whether to run one thread beside every core.
void BM_Search(benchmark::State& state)
{
    CTripletProject& project = g_pBlock->Project();
    const double dSpacing = static_cast<double>(state.range(0));
    project.m_state.m_settings.m_dTiePointSpacing = dSpacing;
    if (!CSearchTiePoints(&project.m_state, 0, nullptr).GenerateGrid(project.FootprintUnion(), dSpacing))
    {
        state.SkipWithError("grid not generated");
        return;
    }
    const unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
    SMatchRun all, one;
    for (auto _ : state)
    {
        all = MatchOnce(0);
        if (state.range(1))
            one = MatchOnce(1);
        if (all.dSeconds < 0.0 || (state.range(1) && one.dSeconds < 0.0))
        {
            state.SkipWithError("search failed");
            return;
        }
    }
    const double dBlock = g_pBlock->BlockBytes();
    state.counters["points"] = all.nPoints;
    state.counters["s_all_cores"] = all.dSeconds;
    state.counters["read_over_block"] = all.dBytes / dBlock;
    state.counters["read_goal"] = 2.0;
    std::printf("grid at %.0f m, %d points: all %u cores %.1f s, read %.2f GB = %.2f x the block (goal at most 2)\n",
                dSpacing, all.nPoints, nCores, all.dSeconds, all.dBytes / 1e9, all.dBytes / dBlock);
    if (state.range(1))
    {
        const double dEfficiency = one.dSeconds / (nCores * all.dSeconds);
        state.counters["s_one_thread"] = one.dSeconds;
        state.counters["one_thread_read_over_block"] = one.dBytes / dBlock;
        state.counters["efficiency"] = dEfficiency;
        state.counters["efficiency_goal"] = 0.75;
        std::printf("grid at %.0f m: one thread %.1f s, read %.2f x the block; efficiency of all cores %.2f (goal at "
                    "least 0.75)\n",
                    dSpacing, one.dSeconds, one.dBytes / dBlock, dEfficiency);
    }
    std::fflush(stdout);
}

BENCHMARK(BM_Search)->Args({100, 1})->Args({50, 0})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int nTimes = qEnvironmentVariableIsSet("ZT_TILED_BLOCK_TIMES")
                           ? qEnvironmentVariableIntValue("ZT_TILED_BLOCK_TIMES")
                           : 16;
    const auto t0 = std::chrono::steady_clock::now();
    g_pBlock = std::make_unique<CTiledBlock>(nTimes, 100.0, qEnvironmentVariable("ZT_TILED_BLOCK_DIR"));
    if (!g_pBlock->ok())
    {
        std::fprintf(stderr, "the tiled block could not be built\n");
        return 1;
    }
    std::printf("block of 3 images %d x %d copies of the crops, %.2f GB of samples, built in %.0f s\n", nTimes,
                nTimes, g_pBlock->BlockBytes() / 1e9,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_pBlock.reset();
    return 0;
}
