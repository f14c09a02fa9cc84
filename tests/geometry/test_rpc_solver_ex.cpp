#include "geometry/RpcSolverEx.h"
#include "TripletModels.h"

#include <gtest/gtest.h>

#include <ossim/base/ossimDpt.h>
#include <ossim/base/ossimKeywordlist.h>

#include "newmat.h"
#include "newmatap.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <thread>

namespace
{

// The two lists run in parallel: image[i] is the projection of ground[i].
struct Grid
{
    std::vector<ossimDpt> image;
    std::vector<ossimGpt> ground;
};

// nLat x nLon x nHgt nodes over the validity box of the model, projected through it.
Grid MakeGrid(const ossimRpcModel& model, int nLat, int nLon, int nHgt)
{
    ossimRpcModel::rpcModelStruct p;
    model.getRpcParameters(p);
    Grid g;
    for (int k = 0; k < nHgt; ++k)
        for (int i = 0; i < nLat; ++i)
            for (int j = 0; j < nLon; ++j)
            {
                // Each index is mapped to -1..+1 of the model's scale: with 11 nodes, index 0
                // gives -1, 5 gives 0 and 10 gives +1. A count of 1 gives 0/0, hence NaN, so the
                // caller must then set that coordinate itself.
                const ossimGpt gp(p.latOffset + p.latScale * (2.0 * i / (nLat - 1) - 1.0),
                                  p.lonOffset + p.lonScale * (2.0 * j / (nLon - 1) - 1.0),
                                  p.hgtOffset + p.hgtScale * (2.0 * k / (nHgt - 1) - 1.0));
                ossimDpt ip;
                model.worldToLineSample(gp, ip);
                // Longitude runs fastest, then latitude, then height: node (k, i, j) has index (k
                // * nLat + i) * nLon + j. Tests that pick nodes by index rely on this order.
                g.ground.push_back(gp);
                g.image.push_back(ip);
            }
    return g;
}

// Each call uses a fresh solver, so no state passes from one fit to the next. The result is null
// when the fit gave no solution.
std::unique_ptr<ossimRpcModel> Fit(const Grid& g, const std::vector<int>& classes)
{
    ossimRpcSolverEx solver;
    solver.SolveCoefficients(g.image, g.ground, classes);
    return std::unique_ptr<ossimRpcModel>(solver.createRpcModel());
}

double Distance(const ossimRpcModel& m, const ossimGpt& g, const ossimDpt& observed)
{
    ossimDpt ip;
    m.worldToLineSample(g, ip);
    return std::hypot(ip.x - observed.x, ip.y - observed.y);
}

} // namespace

TEST(RpcSolverEx, RefitOfEachTripletModelReproducesIndependentPoints)
{
    for (int index = 1; index <= 3; ++index)
    {
        SCOPED_TRACE(index);
        ossimRpcModel truth;
        ASSERT_TRUE(LoadTripletModel(index, truth));
        const Grid grid = MakeGrid(truth, 11, 11, 6);
        // 11 * 11 * 6 nodes.
        ASSERT_EQ(grid.image.size(), 726u);
        ossimRpcSolverEx solver;
        solver.SolveCoefficients(grid.image, grid.ground, std::vector<int>(grid.image.size(), 0));
        EXPECT_LT(solver.getRmsError(), 1e-3);
        const std::unique_ptr<ossimRpcModel> fitted(solver.createRpcModel());
        ASSERT_TRUE(fitted);

        // A seed per model draws different points for each, and the same ones again in the next
        // run.
        std::mt19937 rng(100 + index);
        double worst = 0.0;
        for (int k = 0; k < 1000; ++k)
        {
            const ossimGpt g = RandomGroundPoint(truth, rng);
            ossimDpt expected;
            truth.worldToLineSample(g, expected);
            // The largest error is kept rather than a mean, so one badly predicted point is enough
            // to fail the test.
            worst = std::max(worst, Distance(*fitted, g, expected));
        }
        EXPECT_LT(worst, 1e-2) << "largest image error, pixels";
    }
}

TEST(RpcSolverEx, ClassWeightsPullTheFitTowardsTheirPoints)
{
    // A block of 40 nodes carries a shift of 2 pixels that the rest does not: the heavier its
    // class, the closer the fit follows it. Class 7 is weighted like class 0.
    ossimRpcModel truth;
    ASSERT_TRUE(LoadTripletModel(1, truth));
    Grid grid = MakeGrid(truth, 11, 11, 6);
    std::vector<std::size_t> shifted;
    // A height layer has 121 nodes, so i / 121 is the layer and i % 121 the place in it. This
    // takes the first 40 nodes of the first two layers, 80 in all: three full latitude rows of 11
    // and 7 nodes of the fourth.
    for (std::size_t i = 0; i < grid.image.size(); ++i)
        if (i % 121 < 40 && i / 121 < 2)
        {
            grid.image[i].x += 2.0;
            shifted.push_back(i);
        }
    // Fits the grid with the shifted nodes in class cls and the others in class 0, and returns the
    // mean distance to the shifted positions. A small value means the fit follows the shift; a fit
    // that ignored it would give about 2 pixels.
    const auto residualAtShifted = [&](int cls) {
        std::vector<int> classes(grid.image.size(), 0);
        for (std::size_t i : shifted)
            classes[i] = cls;
        const std::unique_ptr<ossimRpcModel> m = Fit(grid, classes);
        double sum = 0.0;
        for (std::size_t i : shifted)
            sum += Distance(*m, grid.ground[i], grid.image[i]);
        return sum / shifted.size();
    };
    const double r0 = residualAtShifted(0), r1 = residualAtShifted(1), r2 = residualAtShifted(2),
                 r3 = residualAtShifted(3), r7 = residualAtShifted(7);
    // The expected order follows the weights tested below: 1000 for class 2, then factors of 10, 1
    // and 0.8 for classes 1, 0 and 3.
    EXPECT_LT(r2, r1);
    EXPECT_LT(r1, r0);
    EXPECT_LT(r0, r3);
    EXPECT_NEAR(r7, r0, 1e-12);
    EXPECT_LT(r2, 0.05);
}

TEST(RpcSolverEx, ClassWeightsOfSinglePoints)
{
    // Denominator 1 + 0.5 x: at x = 0.4 the value is 1.2; at x = -2.1 it is -0.05.
    ossimRpcSolverEx solver;
    Eigen::VectorXd den = Eigen::VectorXd::Zero(20);
    den(0) = 1.0;
    den(1) = 0.5;
    const Eigen::VectorXd f = Eigen::VectorXd::Zero(7);
    const std::vector<double> x = {0.4, 0.4, 0.4, 0.4, 0.4, -2.1, -2.1}, y(7, 0.0), z(7, 0.0);
    const std::vector<int> classes = {0, 1, 2, 3, 5, 0, 2};
    Eigen::VectorXd w;
    solver.SetupClassWeights(w, den, f, x, y, z, classes);
    ASSERT_EQ(w.size(), 7);
    const double expected[7] = {1.0 / 1.2, 10.0 / 1.2, 1000.0, 0.8 / 1.2, 1.0 / 1.2, -0.05, 1000.0};
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(w(i), expected[i], 1e-12) << i;
}

TEST(RpcSolverEx, HeightScaleAndBadLists)
{
    ossimRpcModel truth;
    ASSERT_TRUE(LoadTripletModel(2, truth));
    // One height layer makes MakeGrid compute 0/0 for the height, so the loops below set each
    // height to 0 and project the nodes again.
    Grid grid = MakeGrid(truth, 11, 11, 1);
    for (ossimGpt& g : grid.ground)
        g.hgt = 0.0;
    for (std::size_t i = 0; i < grid.ground.size(); ++i)
        truth.worldToLineSample(grid.ground[i], grid.image[i]);

    ossimRpcSolverEx solver;
    // Nothing fitted yet: no model rather than one with meaningless parameters.
    EXPECT_EQ(solver.createRpcModel(), nullptr);
    const std::vector<int> classes(grid.image.size(), 0);
    // Three classes for 121 points: the lists do not match, and with no earlier fit there is still
    // no solution.
    solver.SolveCoefficients(grid.image, grid.ground, std::vector<int>(3, 0));
    EXPECT_FALSE(solver.HasSolution());
    EXPECT_EQ(solver.createRpcModel(), nullptr);

    solver.SolveCoefficients(grid.image, grid.ground, classes);
    ASSERT_TRUE(solver.HasSolution());
    EXPECT_LE(solver.GetLastPassCount(), 10);
    std::unique_ptr<ossimRpcModel> m(solver.createRpcModel());
    ASSERT_TRUE(m);
    ossimRpcModel::rpcModelStruct p;
    m->getRpcParameters(p);
    // The heights have no extent, and the scale is then the finite value 2^52. DBL_EPSILON is
    // 2^-52, so its reciprocal is exact and both comparisons can use equality.
    EXPECT_EQ(p.hgtScale, 4503599627370496.0);
    EXPECT_EQ(p.hgtScale, 1.0 / DBL_EPSILON);
    EXPECT_EQ(p.hgtOffset, 0.0);
    // The extent is far below one degree: both ground scales stay 1.
    EXPECT_EQ(p.latScale, 1.0);
    EXPECT_EQ(p.lonScale, 1.0);
    EXPECT_LT(Distance(*m, grid.ground[17], grid.image[17]), 1e-2);

    // Lists of different lengths leave the previous fit as it was.
    std::vector<ossimDpt> shorter(grid.image.begin(), grid.image.end() - 1);
    // 120 image points against 121 ground points. Unlike the mismatch above, this one follows a
    // good fit, so a model must still come out.
    solver.SolveCoefficients(shorter, grid.ground, classes);
    std::unique_ptr<ossimRpcModel> again(solver.createRpcModel());
    ossimRpcModel::rpcModelStruct q;
    again->getRpcParameters(q);
    // Exact equality is right here: a new fit, even a nearly equal one, would not count as the old
    // one kept.
    EXPECT_EQ(q.sampOffset, p.sampOffset);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(q.sampNumCoef[k], p.sampNumCoef[k]) << k;
}

// One ground point without a latitude makes every coefficient NaN: the fit is no solution and
// gives no model, also after an earlier good fit.
TEST(RpcSolverEx, NonFiniteFitIsNoSolution)
{
    ossimRpcModel truth;
    ASSERT_TRUE(LoadTripletModel(1, truth));
    Grid grid = MakeGrid(truth, 5, 5, 3);
    const std::vector<int> classes(grid.image.size(), 0);
    ossimRpcSolverEx solver;
    solver.SolveCoefficients(grid.image, grid.ground, classes);
    // The good fit has to be confirmed first; otherwise the later false could not show that the
    // solution was withdrawn.
    ASSERT_TRUE(solver.HasSolution());

    grid.ground[4].lat = std::nan("");
    solver.SolveCoefficients(grid.image, grid.ground, classes);
    EXPECT_FALSE(solver.HasSolution());
    EXPECT_EQ(solver.createRpcModel(), nullptr);
}


// NEWMAT keeps one process-wide, unlocked list of its calls: fits on several threads at once
// must leave it alone, or the next NEWMAT exception anywhere walks a finished thread's stack.
TEST(RpcSolverEx, FitsOnSeveralThreadsLeaveNewmatsTraceAlone)
{
    ossimRpcModel truth;
    ASSERT_TRUE(LoadTripletModel(1, truth));
    const Grid grid = MakeGrid(truth, 8, 8, 4);
    const std::vector<int> classes(grid.image.size(), 0);
    std::vector<int> fitted(4, 0);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int k = 0; k < 3; ++k)
                {
                    // The adjustment's way: the fit, then a model loaded from its keyword list.
                    ossimRpcSolverEx solver;
                    solver.SolveCoefficients(grid.image, grid.ground, classes);
                    const std::unique_ptr<ossimRpcModel> model(solver.createRpcModel());
                    ossimKeywordlist kwl(':');
                    ossimRpcModel loaded;
                    if (model && model->saveState(kwl) && loaded.loadState(kwl))
                        ++fitted[static_cast<std::size_t>(t)];
                }
            });
    }
    EXPECT_EQ(fitted, std::vector<int>(4, 3));
    EXPECT_EQ(RBD_COMMON::Tracer::last, nullptr);
    // Entries near the largest double make NEWMAT's SVD fail to converge: an exception caught
    // as usual.
    NEWMAT::Matrix m(3, 3);
    m << 1e200 << 3e200 << 2e200 << 5e200 << 1e200 << 7e200 << 2e200 << 9e200 << 4e200;
    NEWMAT::DiagonalMatrix d;
    NEWMAT::Matrix u, v;
    EXPECT_THROW(NEWMAT::SVD(m, d, u, v), NEWMAT::Exception);
}
