// Time of the block adjustment on the synthetic block (images x tie points in each name), one
// iteration and a whole run, its growth from 3 to 30 images and from 300 to 30 000 tie points,
// and the iteration on one thread beside the same on every core (the reference). Run on demand:
//   build/tests/adjustment/bench_trovik_solver
// Counters: ms_per_iteration (the run's time over the iterations it ran, preparation included),
// iterations, and check_rms_px, the RMS image error of 50 independent points against the truth;
// BM_Iteration: one iteration alone on every core beside one thread, with the same result;
// BM_WholeRun: a whole run on every core beside one thread, with the same result.
#include "SyntheticBlock.h"

#include "adjustment/TiePointSnapshot.h"
#include "adjustment/TrovikSolver.h"
#include "project/ProgressSink.h"

#include <benchmark/benchmark.h>
#include <ossim/init/ossimInit.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
double CheckRms(synth::CBlock& block)
{
    double ss = 0.0;
    int n = 0;
    for (const auto& [x, y] : block.IndependentPoints(50, 4242))
        for (size_t i = 0; i < block.State().m_images.size(); ++i)
        {
            ossimDpt a, b;
            block.State().m_images[i]->m_pRefinedModel->worldToLineSample(block.Ground(x, y), a);
            block.Truth(static_cast<int>(i)).worldToLineSample(block.Ground(x, y), b);
            ss += (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
            ++n;
        }
    return std::sqrt(ss / n);
}

/// The synthetic block of the benchmark's first two arguments (images, tie points); null, with
/// the benchmark marked failed, when it cannot be built.
std::unique_ptr<synth::CBlock> BuildBlock(benchmark::State& state)
{
    synth::SOptions o;
    o.nImages = static_cast<int>(state.range(0));
    o.nTiePoints = static_cast<int>(state.range(1));
    auto pBlock = std::make_unique<synth::CBlock>(o);
    if (pBlock->Build())
        return pBlock;
    state.SkipWithError("synthetic block not built");
    return nullptr;
}

std::string BlockLabel(const benchmark::State& state)
{
    return std::to_string(state.range(0)) + " images x " + std::to_string(state.range(1)) + " tie points, ";
}

/// Arguments: images, tie points, maximum iterations (0: the settings' 300), threads (0: all).
void BM_Adjustment(benchmark::State& state)
{
    const std::unique_ptr<synth::CBlock> pBlock = BuildBlock(state);
    if (!pBlock)
        return;
    synth::CBlock& block = *pBlock;
    if (state.range(2) > 0)
        block.State().m_settings.m_nMaxIterations = static_cast<int>(state.range(2));
    double dMs = 0.0;
    int nIterations = 0;
    for (auto _ : state)
    {
        CTrovikSolver solver(&block.State());
        solver.SetThreadCount(static_cast<int>(state.range(3)));
        const auto t0 = std::chrono::steady_clock::now();
        if (!solver.Run(nullptr))
        {
            state.SkipWithError("run failed");
            return;
        }
        dMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        nIterations += solver.GetIterationCount();
    }
    state.counters["iterations"] = static_cast<double>(nIterations) / state.iterations();
    state.counters["ms_per_iteration"] = dMs / nIterations;
    state.counters["check_rms_px"] = CheckRms(block);
    state.SetLabel(BlockLabel(state) + (state.range(3) == 1 ? "1 thread" : "all cores"));
}

/// Marks the start of every iteration: the solver moves the bar to the iteration's number as it
/// begins one, and back to 0 once the last has ended.
class CIterationClock : public CProgressSink
{
public:
    void SetRange(int, int) override { m_marks.clear(); }
    void SetPos(int) override { m_marks.push_back(std::chrono::steady_clock::now()); }
    void ResetTimer() override {}
    void SetOperationText(const QString&) override {}

    /// Milliseconds of iteration k of nIterations; -1 when the marks do not fit the run (the bar
    /// at 0 before the first, one mark per iteration, the bar at 0 after the last).
    double IterationMs(int k, int nIterations) const
    {
        if (static_cast<int>(m_marks.size()) != nIterations + 2 || k < 0 || k >= nIterations)
            return -1.0;
        return std::chrono::duration<double, std::milli>(m_marks[k + 2] - m_marks[k + 1]).count();
    }

private:
    std::vector<std::chrono::steady_clock::time_point> m_marks;
};

/// What a run leaves that the number of threads must not change: the final average, the tie
/// points' ground positions and residuals, the refined models' coefficients.
std::vector<double> RunResult(synth::CBlock& block, const CTrovikSolver& solver)
{
    std::vector<double> r{solver.GetFinalAverage()};
    for (const CTRPoint* p : block.State().m_tiePoints)
    {
        r.insert(r.end(), {p->m_pos.X(), p->m_pos.Y(), p->m_pos.Z()});
        for (const CTRColl& c : p->m_vecColl)
            r.insert(r.end(), {c.m_residual.X(), c.m_residual.Y()});
    }
    for (const CTRImage* pImage : block.State().m_images)
    {
        ossimRpcModel::rpcModelStruct m;
        pImage->m_pRefinedModel->getRpcParameters(m);
        r.insert(r.end(), m.lineNumCoef, m.lineNumCoef + 20);
        r.insert(r.end(), m.lineDenCoef, m.lineDenCoef + 20);
        r.insert(r.end(), m.sampNumCoef, m.sampNumCoef + 20);
        r.insert(r.end(), m.sampDenCoef, m.sampDenCoef + 20);
    }
    return r;
}

constexpr int kIterations = 5;

/// A run of kIterations iterations on nThreads threads from the tie points of `start`: the median
/// milliseconds of its iterations after the first (the first meets a cold elevation cache and
/// weighs no residual; the median keeps a burst of other work on a shared machine out), or -1
/// when the run fails; its result in `result`.
double IterationMs(synth::CBlock& block, const CTiePointSnapshot& start, int nThreads,
                   std::vector<double>& result)
{
    start.Restore(); // a run reads the residuals the one before it left
    block.State().m_settings.m_nMaxIterations = kIterations;
    CTrovikSolver solver(&block.State());
    solver.SetThreadCount(nThreads);
    CIterationClock clock;
    if (solver.Run(&clock) != 1 || solver.GetIterationCount() != kIterations)
        return -1.0;
    std::vector<double> ms;
    for (int k = 1; k < kIterations; ++k)
    {
        ms.push_back(clock.IterationMs(k, kIterations));
        if (ms.back() < 0.0)
            return -1.0;
    }
    std::sort(ms.begin(), ms.end());
    result = RunResult(block, solver);
    const size_t h = ms.size() / 2;
    return ms.size() % 2 ? ms[h] : (ms[h - 1] + ms[h]) / 2.0;
}

/// One iteration on every core (ms_all_cores) beside one thread (ms_one_thread, the reference),
/// each timed from the solver's own start-of-iteration marks, their ratio beside the goal of
/// 0.25, and whether both gave the same result (identical: 1). Arguments: images, tie points.
void BM_Iteration(benchmark::State& state)
{
    const std::unique_ptr<synth::CBlock> pBlock = BuildBlock(state);
    if (!pBlock)
        return;
    synth::CBlock& block = *pBlock;
    CTiePointSnapshot start;
    start.Take(block.State().m_tiePoints);
    double dAll = 0.0, dOne = 0.0;
    bool bIdentical = true;
    for (auto _ : state)
    {
        std::vector<double> all, one;
        dAll = IterationMs(block, start, 0, all);
        dOne = IterationMs(block, start, 1, one);
        if (dAll < 0.0 || dOne < 0.0)
        {
            state.SkipWithError("run failed");
            return;
        }
        bIdentical = bIdentical && all == one;
    }
    state.counters["ms_all_cores"] = dAll;
    state.counters["ms_one_thread"] = dOne;
    state.counters["all_over_one"] = dAll / dOne;
    state.counters["goal"] = 0.25;
    state.counters["identical"] = bIdentical ? 1.0 : 0.0;
    state.SetLabel(BlockLabel(state) + std::to_string(std::thread::hardware_concurrency()) + " cores");
}

/// A whole run (preparation, iterations, the check of the result models, the files) from the
/// tie points of `start` on nThreads threads: milliseconds, or -1 when it fails; its result in
/// `result`. nIterations > 0 runs exactly that many iterations, 0 as the settings stop.
double RunMs(synth::CBlock& block, const CTiePointSnapshot& start, int nIterations, int nThreads,
             std::vector<double>& result)
{
    start.Restore();
    CZelTrovikSettings& settings = block.State().m_settings;
    const CZelTrovikSettings kept = settings;
    if (nIterations > 0)
        settings.m_nMinIterations = settings.m_nMaxIterations = nIterations;
    CTrovikSolver solver(&block.State());
    solver.SetThreadCount(nThreads);
    const auto t0 = std::chrono::steady_clock::now();
    const int nResult = solver.Run(nullptr);
    const double dMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    settings = kept;
    if (nResult != 1)
        return -1.0;
    result = RunResult(block, solver);
    return dMs;
}

/// A whole run on every core beside one thread, interleaved, the median of each over the
/// benchmark's repetitions, their ratio beside the goal (third argument over 100) and whether both
/// gave the same result. Arguments: images, tie points, goal in hundredths, iterations (0: as the
/// settings stop).
void BM_WholeRun(benchmark::State& state)
{
    const std::unique_ptr<synth::CBlock> pBlock = BuildBlock(state);
    if (!pBlock)
        return;
    synth::CBlock& block = *pBlock;
    CTiePointSnapshot start;
    start.Take(block.State().m_tiePoints);
    std::vector<double> all, one;
    bool bIdentical = true;
    for (auto _ : state)
    {
        std::vector<double> a, b;
        all.push_back(RunMs(block, start, static_cast<int>(state.range(3)), 0, a));
        one.push_back(RunMs(block, start, static_cast<int>(state.range(3)), 1, b));
        if (all.back() < 0.0 || one.back() < 0.0)
        {
            state.SkipWithError("run failed");
            return;
        }
        bIdentical = bIdentical && a == b;
    }
    std::sort(all.begin(), all.end());
    std::sort(one.begin(), one.end());
    const double dAll = all[all.size() / 2], dOne = one[one.size() / 2];
    state.counters["ms_all_cores"] = dAll;
    state.counters["ms_one_thread"] = dOne;
    state.counters["all_over_one"] = dAll / dOne;
    state.counters["goal"] = static_cast<double>(state.range(2)) / 100.0;
    state.counters["identical"] = bIdentical ? 1.0 : 0.0;
    state.SetLabel(BlockLabel(state) + "whole run, " + std::to_string(std::thread::hardware_concurrency()) +
                   " cores");
    std::printf("%swhole run: all cores %.1f ms, one thread %.1f ms, ratio %.2f (goal at most %.2f)%s\n",
                BlockLabel(state).c_str(), dAll, dOne, dAll / dOne, static_cast<double>(state.range(2)) / 100.0,
                bIdentical ? "" : ", results differ");
}

} // namespace

// A whole run on every core beside one thread: 3 x 300 as the settings stop (never slower than
// one thread), 3 x 30 000 with ten iterations (at most a third of one thread).
BENCHMARK(BM_WholeRun)->Args({3, 300, 100, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WholeRun)->Args({3, 30000, 33, 10})->Unit(benchmark::kMillisecond)->Iterations(3);
// One iteration and a whole run of the 3 x 300 block, on one thread (the reference) and all cores.
BENCHMARK(BM_Adjustment)->Args({3, 300, 1, 1})->Args({3, 300, 1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adjustment)->Args({3, 300, 0, 1})->Args({3, 300, 0, 0})->Unit(benchmark::kMillisecond);
// Growth with the images (ten iterations each).
BENCHMARK(BM_Adjustment)->Args({10, 300, 10, 0})->Args({30, 300, 10, 1})->Args({30, 300, 10, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
// One iteration of 3 x 30 000 and 3 x 100 000 tie points on every core beside one thread.
BENCHMARK(BM_Iteration)->Args({3, 30000})->Args({3, 100000})->Unit(benchmark::kMillisecond)->Iterations(1);
// Growth with the tie points (ten iterations each).
BENCHMARK(BM_Adjustment)->Args({3, 3000, 10, 0})->Args({3, 30000, 10, 0})->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ossimInit::instance()->finalize();
    return 0;
}
