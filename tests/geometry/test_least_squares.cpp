/*
 * Checks the weighted least-squares solver CLeastSquares against solutions found another way. A
 * solver is given pointers to a design matrix, an observation vector and optional weights; Compute
 * answers 1 or 0, and the getters then give solution, residuals, variance and standard deviations.
 * Random systems from fixed seeds are compared with Eigen's QR decompositions. The other tests
 * cover the scale of the weights, systems without redundancy, systems that must be refused, and a
 * badly conditioned fit whose coefficients are known.
 */
#include "geometry/LeastSquares.h"

#include <Eigen/LU>
#include <Eigen/QR>
#include <gtest/gtest.h>

#include <random>

namespace
{

// A weighted overdetermined system with noisy observations from a fixed seed.
struct System
{
    Wml::GMatrix<double> A;
    Wml::GVector<double> l;
    Wml::GVector<double> w;
};

System MakeSystem(int m, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    // The weights stay well above zero, so their square roots are real and no observation drops
    // out.
    std::uniform_real_distribution<double> u(-10.0, 10.0), wd(0.2, 3.0);
    std::normal_distribution<double> noise(0.0, 0.1);
    System s{Wml::GMatrix<double>(m, n), Wml::GVector<double>(m), Wml::GVector<double>(m)};
    for (int i = 0; i < m; ++i)
    {
        double obs = 0.0;
        for (int j = 0; j < n; ++j)
        {
            s.A(i, j) = u(rng);
            // The true unknowns are 1.5, 2.5, 3.5 and so on; the noise added below leaves
            // residuals that give the variance tests something to measure.
            obs += s.A(i, j) * (j + 1.5);
        }
        s.l[i] = obs + noise(rng);
        s.w[i] = wd(rng);
    }
    return s;
}

double RelErr(double a, double b)
{
    // Relative for references above 1 and absolute below, so a reference near zero does not
    // inflate the error: 0.011 against 0.01 gives 0.001, not 0.1.
    return std::fabs(a - b) / std::max(1.0, std::fabs(b));
}

} // namespace

TEST(LeastSquares, WeightedSolutionMatchesAnIndependentQrSolution)
{
    const int m = 40, n = 5;
    const System s = MakeSystem(m, n, 7);
    CLeastSquares ls(&s.A, &s.l, &s.w);
    ASSERT_EQ(ls.Compute(), 1);

    // Reference: QR of sqrt(P) A against sqrt(P) l; Q = (R'R)^-1.
    const Eigen::VectorXd sw = s.w.Eigen().cwiseSqrt();
    // Scaling each row by the square root of its weight turns the weighted problem into an
    // ordinary one, because the squared length of sqrt(P)(Ax - l) is (Ax - l)'P(Ax - l).
    const Eigen::MatrixXd B = sw.asDiagonal() * s.A.Eigen();
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(B);
    const Eigen::VectorXd x = qr.solve(Eigen::VectorXd(sw.cwiseProduct(s.l.Eigen())));
    // matrixQR() keeps R in its upper triangle and the Householder vectors below it, so only the
    // upper part of the first n rows may be used.
    const Eigen::MatrixXd R = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
    const Eigen::MatrixXd Rinv = R.inverse();
    const Eigen::MatrixXd Q = Rinv * Rinv.transpose();
    // The sign matters: residuals are computed minus observed, and the solver must follow the same
    // convention.
    const Eigen::VectorXd v = s.A.Eigen() * x - s.l.Eigen();
    // This is a variance, not a standard deviation, with 40 - 5 = 35 redundant observations. Hence
    // the square root only where the deviations of the unknowns are formed.
    const double sigma0 = v.dot(s.w.Eigen().cwiseProduct(v)) / (m - n);

    const Wml::GVector<double> sol = ls.GetSolution(), res = ls.GetResiduals(), sig = ls.GetParametersSigma();
    ASSERT_EQ(sol.GetSize(), n);
    ASSERT_EQ(res.GetSize(), m);
    ASSERT_EQ(sig.GetSize(), n);
    for (int j = 0; j < n; ++j)
    {
        EXPECT_LT(RelErr(sol[j], x(j)), 1e-9) << j;
        EXPECT_LT(RelErr(sig[j], std::sqrt(sigma0 * Q(j, j))), 1e-9) << j;
    }
    for (int i = 0; i < m; ++i)
        EXPECT_LT(RelErr(res[i], v(i)), 1e-9) << i;
    EXPECT_LT(RelErr(ls.GetGlobalSigma(), sigma0), 1e-9);
}

TEST(LeastSquares, UnitWeightsAndScaledWeights)
{
    System s = MakeSystem(30, 4, 11);
    CLeastSquares weighted(&s.A, &s.l, &s.w);
    ASSERT_EQ(weighted.Compute(), 1);

    // Doubling every weight: same solution and residuals, twice the variance of unit weight.
    const Wml::GVector<double> w2 = s.w * 2.0;
    CLeastSquares doubled(&s.A, &s.l, &w2);
    ASSERT_EQ(doubled.Compute(), 1);
    for (int j = 0; j < 4; ++j)
        EXPECT_LT(RelErr(doubled.GetSolution()[j], weighted.GetSolution()[j]), 1e-12);
    for (int i = 0; i < 30; ++i)
        EXPECT_NEAR(doubled.GetResiduals()[i], weighted.GetResiduals()[i], 1e-12);
    // Doubled weights double v'Pv but halve the inverse normal matrix, so the products behind the
    // standard deviations below stay the same.
    EXPECT_LT(RelErr(doubled.GetGlobalSigma(), 2.0 * weighted.GetGlobalSigma()), 1e-12);
    // The standard deviations of the unknowns do not depend on the weight scale.
    for (int j = 0; j < 4; ++j)
        EXPECT_LT(RelErr(doubled.GetParametersSigma()[j], weighted.GetParametersSigma()[j]), 1e-12);

    // No weight vector is ordinary least squares.
    Wml::GVector<double> ones(30);
    ones.Eigen().setOnes();
    CLeastSquares unit(&s.A, &s.l, nullptr), explicitOnes(&s.A, &s.l, &ones);
    ASSERT_EQ(unit.Compute(), 1);
    ASSERT_EQ(explicitOnes.Compute(), 1);
    const Eigen::VectorXd ols = s.A.Eigen().colPivHouseholderQr().solve(s.l.Eigen());
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_LT(RelErr(unit.GetSolution()[j], ols(j)), 1e-10);
        // Exact equality: leaving the weights out must give the very same numbers as weights of 1,
        // not merely close ones.
        EXPECT_EQ(unit.GetSolution()[j], explicitOnes.GetSolution()[j]);
    }
}

TEST(LeastSquares, ExactlyDeterminedSystemHasZeroVariance)
{
    const System s = MakeSystem(3, 3, 5);
    CLeastSquares ls(&s.A, &s.l, &s.w);
    ASSERT_EQ(ls.Compute(), 1);
    // With three observations for three unknowns the redundancy is 0, and dividing by it would
    // give no usable number. The solver must still succeed and report exactly 0, which makes the
    // deviations 0 too.
    EXPECT_EQ(ls.GetGlobalSigma(), 0.0);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(ls.GetResiduals()[i], 0.0, 1e-12);
        EXPECT_EQ(ls.GetParametersSigma()[i], 0.0);
    }
}

TEST(LeastSquares, SingularOrMalformedSystemsFailAndKeepEarlierResults)
{
    auto matrix = [](int rows, int cols, std::initializer_list<double> v) {
        Wml::GMatrix<double> m(rows, cols);
        int k = 0;
        // Values fill the matrix row by row: with two columns, k = 3 lands in (1, 1).
        for (double x : v)
            m(k / cols, k % cols) = x, ++k;
        return m;
    };
    // Affine rows (x, y, 1, 0, 0, 0 / 0, 0, 0, x, y, 1) of three collinear points.
    Wml::GMatrix<double> collinear(6, 6);
    // All three points lie on y = 3x, so the x and y columns are proportional and the rank is 4
    // instead of 6. In binary 3 * 0.1 is not quite 0.3, so the solver must also refuse a matrix
    // that is singular only up to rounding.
    const double pts[3][2] = {{0.1, 0.3}, {0.2, 0.6}, {0.35, 1.05}};
    for (int i = 0; i < 3; ++i)
    {
        const double rx[6] = {pts[i][0], pts[i][1], 1, 0, 0, 0}, ry[6] = {0, 0, 0, pts[i][0], pts[i][1], 1};
        for (int k = 0; k < 6; ++k)
            collinear(2 * i, k) = rx[k], collinear(2 * i + 1, k) = ry[k];
    }
    // m is the length of the observation vector, which one case makes different from the rows of
    // A. weights is the length of the weight vector, where 0 stands for two weights of zero.
    struct Case { const char* name; Wml::GMatrix<double> A; int m; int weights; };
    const Case cases[] = {
        {"identical rows", matrix(2, 2, {1.3, 2.7, 1.3, 2.7}), 2, 2},
        {"collinear points", collinear, 6, 6},
        {"unknown without observation", matrix(3, 2, {1, 0, 2, 0, 3, 0}), 3, 3},
        {"all weights zero", matrix(2, 2, {1, 0, 0, 1}), 2, 0},
        {"observations of another length", matrix(2, 2, {1, 0, 0, 1}), 3, 2},
        {"no unknown", Wml::GMatrix<double>(2, 0), 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Wml::GVector<double> l(c.m), w(c.weights > 0 ? c.weights : 2);
        for (int i = 0; i < l.GetSize(); ++i)
            l[i] = i + 1.0;
        for (int i = 0; i < w.GetSize(); ++i)
            w[i] = c.weights > 0 ? 1.0 : 0.0;
        CLeastSquares ls(&c.A, &l, &w);
        EXPECT_EQ(ls.Compute(), 0);
        // Each case has a solver of its own, so a refused system leaves the solution at its
        // initial size of 0.
        EXPECT_EQ(ls.GetSolution().GetSize(), 0);
    }
}

TEST(LeastSquares, SixTermFitOnLargeImageCoordinatesRecoversCoefficients)
{
    // The image-space correction of a 40 000-pixel image: dx = c0 + c1 x + c2 y,
    // dy = c3 + c4 x + c5 y, on all of the image and on a corner patch, where the plain
    // normal matrix is worst conditioned.
    const double c[6] = {3.25, -2.0e-5, 4.5e-5, -1.75, 3.0e-5, 1.0e-5};
    for (double x0 : {0.0, 38000.0})
    {
        SCOPED_TRACE(x0);
        // On the corner patch x and y only run from 38000 to 40000, so both columns are nearly
        // multiples of the constant one.
        const double span = 40000.0 - x0;
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const int n = 50;
        Wml::GMatrix<double> A(2 * n, 6);
        Wml::GVector<double> l(2 * n);
        for (int i = 0; i < n; ++i)
        {
            const double x = x0 + span * u(rng), y = x0 + span * u(rng);
            const double rx[6] = {1, x, y, 0, 0, 0}, ry[6] = {0, 0, 0, 1, x, y};
            for (int k = 0; k < 6; ++k)
                A(2 * i, k) = rx[k], A(2 * i + 1, k) = ry[k];
            // The observations carry no noise, so any deviation from c comes from the arithmetic
            // of the solver.
            l[2 * i] = c[0] + c[1] * x + c[2] * y;
            l[2 * i + 1] = c[3] + c[4] * x + c[5] * y;
        }
        CLeastSquares ls(&A, &l);
        ASSERT_EQ(ls.Compute(), 1);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(ls.GetSolution()[k], c[k], k % 3 ? 1e-12 : 1e-7) << k; // slopes per pixel, shifts in pixels
        // A variance of 1e-16 is a deviation of 1e-8 pixel, which leaves room for rounding only.
        EXPECT_LT(ls.GetGlobalSigma(), 1e-16);
    }
}
