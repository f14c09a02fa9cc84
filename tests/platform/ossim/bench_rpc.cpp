// Points per second of RPC evaluation, ours beside GDAL's RPC transformer on the same model
// (the first triplet image), both directions. Run on demand:
//   build/tests/platform/ossim/bench_ossim_rpc
// The counter max_err_px is the worst image error of the points' round trip, so speed is
// read beside accuracy (GDAL iterates image to ground to its default 0.1 pixel threshold).
#include "OssimTestUtil.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
// The points shared by the four benchmarks: 1000 random pixels with a height each, and the ground
// positions our model gives for them. image[i] and ground[i] must stay one pair, because the round
// trips take the pixel from one and the height from the other. The fixed seed makes repeated runs
// measure the same points.
struct Fixture
{
    TripletRpc rpc;
    std::vector<ossimGpt> ground;
    std::vector<ossimDpt> image;
    bool ok = false;

    Fixture()
    {
        ok = LoadTripletRpc(1, rpc);
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> u(0.0, 1023.0), h(100.0, 400.0);
        for (int i = 0; i < 1000; ++i)
        {
            const ossimDpt ip(u(rng), u(rng));
            ossimGpt g;
            rpc.model.lineSampleHeightToWorld(ip, h(rng), g);
            ground.push_back(g);
            image.push_back(ip);
        }
    }
};

// Built on the first call and then kept. The benchmarks call it before their timed loops, so
// loading the image and making the points is not measured, even though the library may run a
// benchmark function several times.
const Fixture& fixture()
{
    static const Fixture f;
    return f;
}

// One iteration converts all points, so the items processed are iterations times 1000 and the rate
// reads as points per second.
void BM_Ours_worldToLineSample(benchmark::State& state)
{
    const Fixture& f = fixture();
    ossimDpt ip;
    for (auto _ : state)
        for (const ossimGpt& g : f.ground)
        {
            f.rpc.model.worldToLineSample(g, ip);
            // Without this the compiler could drop the conversion, since nothing else reads ip.
            benchmark::DoNotOptimize(ip);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.ground.size()));
}

void BM_Gdal_groundToImage(benchmark::State& state)
{
    const Fixture& f = fixture();
    GdalRpcTransformer gdal(f.rpc.info);
    const std::size_t n = f.ground.size();
    std::vector<double> x(n), y(n), z(n);
    std::vector<int> ok(n);
    for (auto _ : state)
    {
        // GDAL overwrites the arrays with its results, so the ground points have to be copied in
        // again for each iteration. This copying is part of the measured time.
        for (std::size_t i = 0; i < n; ++i)
        {
            x[i] = f.ground[i].lon;
            y[i] = f.ground[i].lat;
            z[i] = f.ground[i].hgt;
        }
        // TRUE selects ground to image. One call takes the whole batch, whereas our model is
        // called once per point.
        GDALRPCTransform(gdal.handle(), TRUE, static_cast<int>(n), x.data(), y.data(), z.data(), ok.data());
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

void BM_Ours_lineSampleHeightToWorld(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state)
        for (std::size_t i = 0; i < f.image.size(); ++i)
        {
            ossimGpt g;
            f.rpc.model.lineSampleHeightToWorld(f.image[i], f.ground[i].hgt, g);
            benchmark::DoNotOptimize(g);
        }
    // The accuracy pass repeats the conversion after the timed loop, so that it does not count
    // towards the speed. The error is the distance in pixels between the starting pixel and the
    // one reached by going to the ground and back; the largest is kept.
    double worst = 0.0;
    for (std::size_t i = 0; i < f.image.size(); ++i)
    {
        ossimGpt g;
        f.rpc.model.lineSampleHeightToWorld(f.image[i], f.ground[i].hgt, g);
        ossimDpt back;
        f.rpc.model.worldToLineSample(g, back);
        worst = std::max(worst, (back - f.image[i]).length());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.image.size()));
    state.counters["max_err_px"] = worst;
}

void BM_Gdal_imageToGround(benchmark::State& state)
{
    const Fixture& f = fixture();
    GdalRpcTransformer gdal(f.rpc.info);
    const std::size_t n = f.image.size();
    std::vector<double> x(n), y(n), z(n);
    std::vector<int> ok(n);
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            x[i] = f.image[i].x + 0.5; // GDAL counts from the pixel corner
            y[i] = f.image[i].y + 0.5;
            z[i] = f.ground[i].hgt;
        }
        // FALSE selects image to ground, with z supplying the known heights.
        GDALRPCTransform(gdal.handle(), FALSE, static_cast<int>(n), x.data(), y.data(), z.data(), ok.data());
        benchmark::DoNotOptimize(x.data());
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        ossimDpt back;
        // The arrays still hold the ground points of the last iteration, x as longitude and y as
        // latitude, while ossimGpt takes the latitude first. Going back through our model, as in
        // the benchmark above, gives both errors the same yardstick. Our model counts from pixel
        // centres, so no half pixel is removed here.
        f.rpc.model.worldToLineSample(ossimGpt(y[i], x[i], z[i]), back);
        worst = std::max(worst, (back - f.image[i]).length());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    state.counters["max_err_px"] = worst;
}
}

BENCHMARK(BM_Ours_worldToLineSample);
BENCHMARK(BM_Gdal_groundToImage);
BENCHMARK(BM_Ours_lineSampleHeightToWorld);
BENCHMARK(BM_Gdal_imageToGround);
BENCHMARK_MAIN();
