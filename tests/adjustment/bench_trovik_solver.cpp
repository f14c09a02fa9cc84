// Time of the block adjustment on the synthetic block (images x tie points in each name), one
// iteration and a whole run, its growth from 3 to 30 images and from 300 to 30 000 tie points,
// and the iteration on one thread beside the same on every core (the reference). Run on demand:
//   build/tests/adjustment/bench_trovik_solver
// Counters: ms_per_iteration (the run's time over the iterations it ran, preparation included),
// iterations, and check_rms_px, the RMS image error of 50 independent points against the truth;
// BM_Iteration: one iteration alone on every core beside one thread.
#include "SyntheticBlock.h"

#include "adjustment/TrovikSolver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <cmath>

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

/// Arguments: images, tie points, maximum iterations (0: the settings' 300), threads (0: all).
void BM_Adjustment(benchmark::State& state)
{
    synth::SOptions o;
    o.nImages = static_cast<int>(state.range(0));
    o.nTiePoints = static_cast<int>(state.range(1));
    synth::CBlock block(o);
    if (!block.Build())
    {
        state.SkipWithError("synthetic block not built");
        return;
    }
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
    state.SetLabel(std::to_string(o.nImages) + " images x " + std::to_string(o.nTiePoints) + " tie points, " +
                   (state.range(3) == 1 ? "1 thread" : "all cores"));
}

/// Milliseconds of a run of the block with at most nIterations iterations on nThreads threads.
double RunMs(synth::CBlock& block, int nIterations, int nThreads)
{
    block.State().m_settings.m_nMaxIterations = nIterations;
    CTrovikSolver solver(&block.State());
    solver.SetThreadCount(nThreads);
    const auto t0 = std::chrono::steady_clock::now();
    const int nResult = solver.Run(nullptr);
    const double dMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return nResult == 1 && solver.GetIterationCount() == nIterations ? dMs : -1.0;
}

/// One iteration alone: the time of a run of 3 iterations minus that of a run of 1, halved (the
/// preparation and the result files cancel out), on every core (ms_all_cores) and on one thread
/// (ms_one_thread, the reference), and their ratio. Arguments: images, tie points.
void BM_Iteration(benchmark::State& state)
{
    synth::SOptions o;
    o.nImages = static_cast<int>(state.range(0));
    o.nTiePoints = static_cast<int>(state.range(1));
    synth::CBlock block(o);
    if (!block.Build())
    {
        state.SkipWithError("synthetic block not built");
        return;
    }
    double dAll = 0.0, dOne = 0.0;
    for (auto _ : state)
    {
        const double a1 = RunMs(block, 1, 0), a3 = RunMs(block, 3, 0);
        const double o1 = RunMs(block, 1, 1), o3 = RunMs(block, 3, 1);
        if (a1 < 0.0 || a3 < 0.0 || o1 < 0.0 || o3 < 0.0)
        {
            state.SkipWithError("run failed");
            return;
        }
        dAll = (a3 - a1) / 2.0;
        dOne = (o3 - o1) / 2.0;
    }
    state.counters["ms_all_cores"] = dAll;
    state.counters["ms_one_thread"] = dOne;
    state.counters["all_over_one"] = dAll / dOne;
    state.SetLabel(std::to_string(o.nImages) + " images x " + std::to_string(o.nTiePoints) + " tie points, "
                   + std::to_string(std::thread::hardware_concurrency()) + " cores");
}

} // namespace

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
    return 0;
}
