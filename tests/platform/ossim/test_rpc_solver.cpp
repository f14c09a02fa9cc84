/*
 * Checks the rational polynomial fitter against answers known in advance: a ground grid is
 * projected through a loaded model, the solver is given the paired lists, and the fitted model
 * must bring the ground points back to the same pixels. projectGrid and worstError pair the lists
 * by index, so both must keep the same order and length. SolverProbe lets the later tests examine
 * the equations, the pseudo-inverse and the normalisation on their own.
 */
#include "OssimTestUtil.h"

#include <ossim/base/ossimRefPtr.h>
#include <ossim/projection/ossimRpcSolver.h>

#include <cfloat>
#include <gtest/gtest.h>
#include <memory>

namespace
{
// Opens the protected pieces the way a derived fitter uses them.
class SolverProbe : public ossimRpcSolver
{
public:
    SolverProbe() : ossimRpcSolver(true, false) {}
    using ossimRpcSolver::eval;
    using ossimRpcSolver::invert;
    using ossimRpcSolver::setupSystemOfEquations;
    using ossimRpcSolver::theHeightOffset;
    using ossimRpcSolver::theHeightScale;
    using ossimRpcSolver::theLatScale;
};

// An n x n x m ground grid over the model's validity box (shrunk by `inset` of a step) and
// its image points.
void projectGrid(const ossimRpcModel& model, int n, int m, double inset, std::vector<ossimDpt>& image,
                 std::vector<ossimGpt>& ground)
{
    ossimRpcModel::rpcModelStruct p;
    model.getRpcParameters(p);
    image.clear();
    ground.clear();
    // Both counts must be at least 2, or the division is by zero. For n = 11 the step is 0.2 and
    // the nodes run from -1.0 to 1.0.
    const double step = 2.0 / (n - 1);
    const double hStep = 2.0 / (m - 1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < m; ++k)
            {
                const double u = -1.0 + (i + inset) * step, v = -1.0 + (j + inset) * step,
                             w = -1.0 + (k + inset) * hStep;
                // An inset moves the last node of an axis out of the box: for n = 11 and inset
                // 0.5, i = 10 gives 1.1. Dropping it leaves 10 x 10 x 5 of the 11 x 11 x 6 points.
                if (u > 1.0 || v > 1.0 || w > 1.0)
                    continue;
                const ossimGpt g(p.latOffset + p.latScale * u, p.lonOffset + p.lonScale * v,
                                 p.hgtOffset + p.hgtScale * w);
                ossimDpt ip;
                model.worldToLineSample(g, ip);
                ground.push_back(g);
                image.push_back(ip);
            }
}

double worstError(const ossimRpcModel& model, const std::vector<ossimDpt>& image, const std::vector<ossimGpt>& ground)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < image.size(); ++i)
    {
        ossimDpt ip;
        model.worldToLineSample(ground[i], ip);
        worst = std::max(worst, (ip - image[i]).length());
    }
    return worst;
}
}

TEST(ossimRpcSolver, FitOfAProjectedGridReproducesTheModel)
{
    TripletRpc rpc;
    ASSERT_TRUE(LoadTripletRpc(2, rpc));
    std::vector<ossimDpt> image;
    std::vector<ossimGpt> ground;
    projectGrid(rpc.model, 11, 6, 0.0, image, ground);
    ASSERT_EQ(image.size(), 11u * 11u * 6u);

    ossimRefPtr<ossimRpcSolver> solver = new ossimRpcSolver(true, false);
    solver->solveCoefficients(image, ground);
    EXPECT_LT(solver->getRmsError(), 1e-3);
    std::unique_ptr<ossimRpcModel> fitted(solver->createRpcModel());
    EXPECT_LT(worstError(*fitted, image, ground), 1e-3);
    // Between the fitted nodes as well.
    std::vector<ossimDpt> checkImage;
    std::vector<ossimGpt> checkGround;
    projectGrid(rpc.model, 11, 6, 0.5, checkImage, checkGround);
    EXPECT_LT(worstError(*fitted, checkImage, checkGround), 1e-3);
    EXPECT_GT(fitted->getMetersPerPixel().x, 0.0);
}

TEST(ossimRpcSolver, ListsOfDifferentLengthsChangeNothing)
{
    TripletRpc rpc;
    ASSERT_TRUE(LoadTripletRpc(1, rpc));
    std::vector<ossimDpt> image;
    std::vector<ossimGpt> ground;
    projectGrid(rpc.model, 5, 3, 0.0, image, ground);
    ossimRpcSolver solver(true);
    solver.solveCoefficients(image, ground);
    const std::vector<double> before = solver.getImageXNumCoefficients();
    const double rms = solver.getRmsError();
    image.pop_back();
    // 74 image points against 75 ground points: the call must return before it touches any result.
    solver.solveCoefficients(image, ground);
    EXPECT_EQ(solver.getImageXNumCoefficients(), before);
    EXPECT_EQ(solver.getRmsError(), rms);
}

TEST(ossimRpcSolver, FlatGroundGetsTheNeutralHeightScale)
{
    TripletRpc rpc;
    ASSERT_TRUE(LoadTripletRpc(1, rpc));
    std::vector<ossimDpt> image;
    std::vector<ossimGpt> ground;
    projectGrid(rpc.model, 6, 2, 0.0, image, ground);
    // The pixels still stem from two heights, so ground points now coincide in pairs with
    // different pixels. That spoils the fit but not the normalisation, which is what is checked.
    for (ossimGpt& g : ground)
        g.hgt = 0.0;
    SolverProbe solver;
    solver.solveCoefficients(image, ground);
    // Without a height range the scale would be 0 and could not be divided by. The substitute,
    // about 4.5e15, keeps normalised heights next to 0.
    EXPECT_EQ(solver.theHeightScale, 1.0 / DBL_EPSILON);
    EXPECT_EQ(solver.theHeightOffset, 0.0);
    EXPECT_EQ(solver.theLatScale, 1.0); // an extent below one degree keeps the unit scale
}

TEST(ossimRpcSolver, EquationsAndPseudoInverse)
{
    SolverProbe solver;
    const Eigen::Vector2d f(0.5, -2.0);
    const std::vector<double> x = {0.1, -0.3}, y = {0.2, 0.4}, z = {-0.5, 0.7};
    Eigen::MatrixXd a;
    solver.setupSystemOfEquations(a, f, x, y, z);
    ASSERT_EQ(a.rows(), 2);
    // 20 numerator terms and 19 denominator terms; the constant denominator coefficient is fixed
    // at 1 and so is no unknown.
    ASSERT_EQ(a.cols(), 39);
    double t[20];
    ossimRpcModel::computeTerms(x[1], y[1], z[1], t);
    for (int k = 0; k < 20; ++k)
        EXPECT_DOUBLE_EQ(a(1, k), t[k]);
    // Denominator columns hold minus the observed value times the term, and f[1] = -2 turns that
    // into 2 * t[k]. The first of them, column 20, belongs to t[1].
    for (int k = 1; k < 20; ++k)
        EXPECT_DOUBLE_EQ(a(1, 19 + k), 2.0 * t[k]);
    std::vector<double> coeff(20, 0.0);
    coeff[10] = 3.0; // xyz
    EXPECT_DOUBLE_EQ(solver.eval(coeff, 0.1, 0.2, -0.5), 3.0 * 0.1 * 0.2 * -0.5);

    // A rank-deficient matrix: A A+ A = A; a zero matrix inverts to zero without failing.
    Eigen::Matrix3d m;
    // The second row is twice the first, so the rank is 2 and no ordinary inverse exists.
    m << 1.0, 2.0, 3.0, 2.0, 4.0, 6.0, 1.0, 0.0, 1.0;
    const Eigen::MatrixXd back = m * solver.invert(m) * m;
    EXPECT_LT((back - m).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_EQ(solver.invert(Eigen::Matrix3d::Zero()).cwiseAbs().maxCoeff(), 0.0);
    // Entries of 1e200 and more, on which an SVD without scaling fails to converge, invert as
    // any others.
    const Eigen::Matrix3d huge = m * 1e200;
    // Evaluated from the left, huge times its inverse is near 1 before the last factor, so nothing
    // overflows as huge * huge would. Dividing by 1e200 lets the same tolerance apply.
    EXPECT_LT(((huge * solver.invert(huge) * huge - huge) / 1e200).cwiseAbs().maxCoeff(), 1e-12);
}

// A ground point without position cannot be fitted: the pseudo-inverse and the fit come out
// NaN instead of throwing out of the solver.
TEST(ossimRpcSolver, AGroundPointWithoutPositionGivesANaNFitWithoutThrowing)
{
    SolverProbe solver;
    Eigen::MatrixXd m(3, 2);
    m << 1.0, 2.0, 3.0, std::nan(""), 5.0, 6.0;
    Eigen::MatrixXd inverse;
    ASSERT_NO_THROW(inverse = solver.invert(m));
    ASSERT_EQ(inverse.rows(), 2);
    ASSERT_EQ(inverse.cols(), 3);
    EXPECT_TRUE(std::isnan(inverse(0, 0)));

    TripletRpc rpc;
    ASSERT_TRUE(LoadTripletRpc(1, rpc));
    std::vector<ossimDpt> image;
    std::vector<ossimGpt> ground;
    projectGrid(rpc.model, 5, 3, 0.0, image, ground);
    // One bad point among 75 is enough, since the unknowns are solved from the whole list
    // together.
    ground[7].lat = std::nan("");
    ASSERT_NO_THROW(solver.solveCoefficients(image, ground));
    EXPECT_TRUE(std::isnan(solver.getRmsError()));
}
