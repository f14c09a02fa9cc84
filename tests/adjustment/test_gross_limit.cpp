#include "adjustment/GrossLimit.h"

#include <gtest/gtest.h>

#include <random>

// The robust spread ignores a minority of outliers; the limit keeps the inlier threshold as its
// floor, follows a wide spread, and never leaves out more than half of the points.
TEST(GrossLimit, FollowsTheSpreadAboveTheFloorAndNeverTakesMostPoints)
{
    std::mt19937 rng(3);
    std::normal_distribution<double> unit(0.0, 1.0);
    const auto components = [&](int n, double sigma, int nOutliers) {
        std::vector<double> v;
        for (int j = 0; j < n; ++j)
            v.push_back(j < nOutliers ? 500.0 : sigma * unit(rng));
        return v;
    };
    EXPECT_NEAR(RobustSigma(components(4000, 2.0, 0)), 2.0, 0.1);
    EXPECT_NEAR(RobustSigma(components(4000, 2.0, 400)), 2.0, 0.4) << "a tenth of outliers";
    EXPECT_EQ(RobustSigma({}), 0.0);

    const struct
    {
        const char* what;
        double sigma;
        std::vector<double> largest;
        double lo, hi;
    } cases[] = {
        {"a tight block: the inlier threshold", 0.1, {0.2, 0.3, 25.0}, 3.0, 3.0},
        {"a wide block: eight of its sigmas", 5.0, {6.0, 9.0, 200.0}, 38.0, 42.0},
        {"most points above: their median", 0.1, {1.0, 50.0, 60.0, 70.0, 80.0}, 60.0, 60.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const double d = GrossLimit(components(4000, c.sigma, 0), c.largest, 3.0);
        EXPECT_GE(d, c.lo);
        EXPECT_LE(d, c.hi);
    }
}
