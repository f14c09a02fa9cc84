// Speed of the RPC fit on the 726-node grid of the adjustment and of one 3-ray intersection,
// each beside a reference: the unweighted fit of the sensor-model layer, and a 3 x 3 solve
// by singular value decomposition of the same normal equations.
#include "geometry/RPCIntersection.h"
#include "geometry/RpcSolverEx.h"
#include "TripletModels.h"

#include <ossim/base/ossimEcefPoint.h>

#include <Eigen/SVD>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{

// image[i] is the projection of ground[i] through models[0], so the two vectors must stay equally
// long and in the same order.
struct Block
{
    ossimRpcModel models[3];
    std::vector<ossimDpt> image;  // grid of model 0
    std::vector<ossimGpt> ground;
    std::vector<ossimGpt> check;  // independent points of the validity box
    bool ok = false;
};

const Block& GetBlock()
{
    // The static is filled on the first call, before that benchmark's timed loop, and then shared.
    // If a model cannot be read, ok stays false and the point lists stay empty, so a benchmark
    // must test ok before using them.
    static const Block block = [] {
        Block b;
        b.ok = LoadTripletModel(1, b.models[0]) && LoadTripletModel(2, b.models[1]) && LoadTripletModel(3, b.models[2]);
        if (!b.ok)
            return b;
        ossimRpcModel::rpcModelStruct p;
        b.models[0].getRpcParameters(p);
        // Six heights of 11 x 11 nodes make 726 points. i / 5.0 - 1.0 runs from -1 to 1 in steps
        // of 0.2, and k / 2.5 - 1.0 in steps of 0.4, so the grid reaches the faces of the validity
        // box.
        for (int k = 0; k < 6; ++k)
            for (int i = 0; i < 11; ++i)
                for (int j = 0; j < 11; ++j)
                {
                    const ossimGpt g(p.latOffset + p.latScale * (i / 5.0 - 1.0), p.lonOffset + p.lonScale * (j / 5.0 - 1.0),
                                     p.hgtOffset + p.hgtScale * (k / 2.5 - 1.0));
                    ossimDpt ip;
                    b.models[0].worldToLineSample(g, ip);
                    b.ground.push_back(g);
                    b.image.push_back(ip);
                }
        // The fixed seed gives the same check points in each run, which keeps the error counters
        // comparable.
        std::mt19937 rng(1);
        for (int k = 0; k < 1000; ++k)
            b.check.push_back(RandomGroundPoint(b.models[0], rng));
        return b;
    }();
    return block;
}

double MaxImageError(const ossimRpcModel& fitted, const Block& b)
{
    // The largest distance in pixels between the fitted and the original model, taken at points
    // that had no part in the fit.
    double worst = 0.0;
    for (const ossimGpt& g : b.check)
    {
        ossimDpt a, e;
        fitted.worldToLineSample(g, a);
        b.models[0].worldToLineSample(g, e);
        worst = std::max(worst, std::hypot(a.x - e.x, a.y - e.y));
    }
    return worst;
}

void BM_RpcSolverEx_Fit726(benchmark::State& state)
{
    const Block& b = GetBlock();
    if (!b.ok)
        return state.SkipWithError("triplet models not readable");
    const std::vector<int> classes(b.image.size(), 0);
    std::unique_ptr<ossimRpcModel> model;
    for (auto _ : state)
    {
        // A fresh solver in each pass puts its construction in the measured time and carries
        // nothing over from the pass before. reset() frees the previous model, and the last one
        // survives the loop for the error counter.
        ossimRpcSolverEx solver;
        solver.SolveCoefficients(b.image, b.ground, classes);
        model.reset(solver.createRpcModel());
        benchmark::DoNotOptimize(model.get());
    }
    state.counters["max_err_px"] = MaxImageError(*model, b);
}
BENCHMARK(BM_RpcSolverEx_Fit726)->Unit(benchmark::kMillisecond);

void BM_Reference_RpcSolver_Fit726(benchmark::State& state)
{
    const Block& b = GetBlock();
    if (!b.ok)
        return state.SkipWithError("triplet models not readable");
    std::unique_ptr<ossimRpcModel> model;
    for (auto _ : state)
    {
        ossimRpcSolver solver(true, false);
        solver.solveCoefficients(b.image, b.ground);
        model.reset(solver.createRpcModel());
        benchmark::DoNotOptimize(model.get());
    }
    state.counters["max_err_px"] = MaxImageError(*model, b);
}
BENCHMARK(BM_Reference_RpcSolver_Fit726)->Unit(benchmark::kMillisecond);

struct Rays
{
    ossimEcefRay rays[3];
    ossimGpt truth;
};

Rays MakeRays(const Block& b)
{
    Rays r;
    // Node 300 is 2 * 121 + 5 * 11 + 3, so k = 2, i = 5, j = 3: the central latitude and a
    // longitude 0.4 scales below the offset. Its height is replaced by 300.
    r.truth = ossimGpt(b.ground[300].lat, b.ground[300].lon, 300.0);
    for (int i = 0; i < 3; ++i)
    {
        ossimDpt ip;
        // Each ray starts from the projection of the same truth point, so the three meet there up
        // to the error of inverting the models.
        b.models[i].worldToLineSample(r.truth, ip);
        b.models[i].imagingRay(ip, r.rays[i]);
    }
    return r;
}

double ErrorMetres(const ossimGpt& a, const ossimGpt& b)
{
    // Earth-centred coordinates turn the difference into one length in metres, where latitude,
    // longitude and height would mix units.
    return (ossimEcefPoint(a) - ossimEcefPoint(b)).length();
}

void BM_Intersect3Rays(benchmark::State& state)
{
    const Block& b = GetBlock();
    if (!b.ok)
        return state.SkipWithError("triplet models not readable");
    const Rays r = MakeRays(b);
    // Equal weights give the same normal equations as the reference below, which has no weights.
    const double w[3] = {1.0, 1.0, 1.0};
    ossimGpt result;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(CRPCIntersection::RayLeastSquaresIntersection(r.rays, w, 3, result));
        benchmark::ClobberMemory();
    }
    state.counters["err_m"] = ErrorMetres(result, r.truth);
}
BENCHMARK(BM_Intersect3Rays);

void BM_Reference_Intersect3Rays_Svd(benchmark::State& state)
{
    const Block& b = GetBlock();
    if (!b.ok)
        return state.SkipWithError("triplet models not readable");
    const Rays r = MakeRays(b);
    ossimGpt result;
    for (auto _ : state)
    {
        Eigen::Matrix3d M = Eigen::Matrix3d::Zero();
        Eigen::Vector3d v = Eigen::Vector3d::Zero();
        for (const ossimEcefRay& ray : r.rays)
        {
            const Eigen::Vector3d d(ray.direction().x(), ray.direction().y(), ray.direction().z());
            const Eigen::Vector3d o(ray.origin().x(), ray.origin().y(), ray.origin().z());
            // For a unit direction d, P removes the part along the ray: d = (0, 0, 1) leaves
            // diag(1, 1, 0). P * (p - o) is then the offset of p from the ray, and setting the sum
            // of these offsets to zero gives M * p = v.
            const Eigen::Matrix3d P = Eigen::Matrix3d::Identity() - d * d.transpose();
            M += P;
            v += P * o;
        }
        const Eigen::Vector3d p = M.jacobiSvd(Eigen::ComputeFullU | Eigen::ComputeFullV).solve(v);
        result = ossimGpt(ossimEcefPoint(p.x(), p.y(), p.z()));
        benchmark::DoNotOptimize(result);
    }
    state.counters["err_m"] = ErrorMetres(result, r.truth);
}
BENCHMARK(BM_Reference_Intersect3Rays_Svd);

} // namespace

BENCHMARK_MAIN();
