/*
 * Tests the four plane transforms, which are fitted in their constructors from source and target
 * points and then map points both ways. Random pairs made from known parameters check the
 * estimates, their sigmas and the round trip; small hand-made sets check residuals, weights,
 * copies and failure. A fit counts as valid only if both directions could be solved. Otherwise the
 * tests expect the NOT_MEASURED marker as the mapped point, except for the homography, which falls
 * back to the identity.
 */
#include "geometry/Affinity.h"
#include "geometry/Conformity.h"
#include "geometry/Homography.h"
#include "geometry/Translation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

using Point2 = Wml::Point2<double>;

namespace
{

// dst[i] is the target of src[i]; the fits take both as plain arrays of equal length.
struct Pairs
{
    std::vector<Point2> src, dst;
};

// n source points over an image-sized area, mapped by f, plus Gaussian noise of sigma pixels.
Pairs MakePairs(int n, const std::function<Point2(const Point2&)>& f, double sigma, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 4000.0);
    // Unit noise is drawn and multiplied by sigma later, because normal_distribution requires a
    // positive deviation. A sigma of 0 thus gives exact pairs.
    std::normal_distribution<double> noise(0.0, 1.0);
    Pairs p;
    for (int i = 0; i < n; ++i)
    {
        const Point2 s(u(rng), u(rng));
        const Point2 d = f(s);
        p.src.push_back(s);
        p.dst.push_back(Point2(d.X() + sigma * noise(rng), d.Y() + sigma * noise(rng)));
    }
    return p;
}

// Both coordinates must carry the marker; a point with only one of them marked does not count.
bool IsNotMeasured(const Point2& p)
{
    return p.X() == NOT_MEASURED && p.Y() == NOT_MEASURED;
}

} // namespace

TEST(Transforms, RecoverKnownParametersFromNoisyPairs)
{
    // One row of the table: the true parameters, the function that makes the pairs from them, and
    // the fit under test. The order of truth and tolerance must be that of GetSolution().
    struct Case
    {
        const char* name;
        std::vector<double> truth;
        std::function<Point2(const Point2&)> model;
        std::function<std::unique_ptr<CTransform2d>(const Pairs&)> fit;
        std::vector<double> tolerance; // per parameter: a few standard errors of 0.05 px noise
    };
    const std::vector<double> aff = {1.02, 0.03, 150.0, -0.025, 0.98, -75.0};
    // The parameters are a, b and the two shifts, used as x' = a x + b y + c and y' = a y - b x +
    // d. The scale is sqrt(0.999^2 + 0.035^2), about 0.9996.
    const std::vector<double> con = {0.999, 0.035, 210.0, -340.0};
    const std::vector<double> hom = {1.01, 0.02, 12.0, -0.015, 0.99, -8.0, 2.0e-6, -1.5e-6};
    // The model functions capture aff, con and hom by reference, so these vectors must outlive the
    // table.
    const Case cases[] = {
        {"affinity", aff,
         [&](const Point2& p) { return Point2(aff[0] * p.X() + aff[1] * p.Y() + aff[2], aff[3] * p.X() + aff[4] * p.Y() + aff[5]); },
         [](const Pairs& p) { return std::make_unique<CAffinity>(int(p.src.size()), p.src.data(), p.dst.data()); },
         {1e-5, 1e-5, 0.05, 1e-5, 1e-5, 0.05}},
        {"conformity", con,
         [&](const Point2& p) { return Point2(con[0] * p.X() + con[1] * p.Y() + con[2], con[0] * p.Y() - con[1] * p.X() + con[3]); },
         [](const Pairs& p) { return std::make_unique<CConformity>(int(p.src.size()), p.src.data(), p.dst.data()); },
         {1e-5, 1e-5, 0.05, 0.05}},
        {"homography", hom,
         [&](const Point2& p) {
             // The ninth element is fixed at 1. Over the 0..4000 area the denominator stays
             // between 1 - 0.006 = 0.994 and 1 + 0.008 = 1.008, so the division cannot come near
             // zero.
             const double t = hom[6] * p.X() + hom[7] * p.Y() + 1.0;
             return Point2((hom[0] * p.X() + hom[1] * p.Y() + hom[2]) / t, (hom[3] * p.X() + hom[4] * p.Y() + hom[5]) / t);
         },
         [](const Pairs& p) { return std::make_unique<CHomography>(int(p.src.size()), p.src.data(), p.dst.data()); },
         {1e-4, 1e-4, 0.1, 1e-4, 1e-4, 0.1, 1e-8, 1e-8}},
        {"translation", {1.0, 0.0, 12.5, -7.25},
         [](const Point2& p) { return Point2(p.X() + 12.5, p.Y() - 7.25); },
         [](const Pairs& p) { return std::make_unique<CTranslation>(int(p.src.size()), p.src.data(), p.dst.data()); },
         {1e-5, 1e-5, 0.05, 0.05}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Pairs pairs = MakePairs(60, c.model, 0.05, 17);
        const std::unique_ptr<CTransform2d> t = c.fit(pairs);
        ASSERT_EQ(t->IsValid(), 1);
        const Wml::GVector<double> p = t->GetSolution();
        // The translation also reports four parameters here, in the conformity's layout with 1 and
        // 0 in front of the shifts.
        ASSERT_EQ(p.GetSize(), int(c.truth.size()));
        for (int k = 0; k < p.GetSize(); ++k)
        {
            EXPECT_NEAR(p[k], c.truth[k], c.tolerance[k]) << k;
            EXPECT_GT(t->GetParametersSigma()[k], 0.0) << k;
        }
        // The variance of unit weight estimates the noise variance (0.05^2).
        EXPECT_NEAR(std::sqrt(t->GetGlobalSigma()), 0.05, 0.015);
        // Two residuals for each of the 60 pairs. With 120 equations and 6 affine parameters, the
        // sigma estimate checked above scatters by about 0.05 / sqrt(2 * 114) = 0.003, well inside
        // its tolerance of 0.015.
        EXPECT_EQ(t->GetResiduals().GetSize(), 120);

        // Inverse of Forward is the identity (noise-free pairs, so both fits are exact).
        const Pairs exact = MakePairs(20, c.model, 0.0, 5);
        const std::unique_ptr<CTransform2d> e = c.fit(exact);
        ASSERT_EQ(e->IsValid(), 1);
        for (const Point2& s : {Point2(0, 0), Point2(1234.5, 3210.25), Point2(4000, 100)})
        {
            const Point2 back = e->Inverse(e->Forward(s));
            // The tolerance grows with the coordinate, about 1.2e-6 at 1234.5, and has a floor of
            // 1e-9 so that it does not vanish at 0.
            EXPECT_NEAR(back.X(), s.X(), 1e-9 * std::max(1.0, s.X()));
            EXPECT_NEAR(back.Y(), s.Y(), 1e-9 * std::max(1.0, s.Y()));
            // The round trip alone would also pass for a wrong but invertible transform, so the
            // mapped point is compared with the true model too.
            const Point2 f = (*e)(s), g = c.model(s);
            EXPECT_NEAR(f.X(), g.X(), 1e-8);
            EXPECT_NEAR(f.Y(), g.Y(), 1e-8);
        }
    }
}

TEST(Transforms, ResidualsAndWeights)
{
    // Exactly three non-collinear points: an exact affine fit.
    const Point2 src3[] = {{0, 0}, {10, 0}, {0, 10}};
    // The exact solution is x' = 2x - 0.1y + 5 and y' = 0.1x + 2y + 5; for example (10, 0) goes to
    // (25, 6).
    const Point2 dst3[] = {{5, 5}, {25, 6}, {4, 25}};
    // The array starts with nines so that residuals the constructor failed to write would show up.
    double res[6] = {9, 9, 9, 9, 9, 9};
    CAffinity exact(3, src3, dst3, nullptr, res);
    ASSERT_EQ(exact.IsValid(), 1);
    // Six equations for six parameters leave no redundancy, so the variance is expected to be
    // exactly 0 and not the result of 0/0.
    EXPECT_EQ(exact.GetGlobalSigma(), 0.0);
    for (double r : res)
        EXPECT_NEAR(r, 0.0, 1e-12);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(exact.Forward(src3[i]).X(), dst3[i].X(), 1e-12);
        EXPECT_NEAR(exact.Forward(src3[i]).Y(), dst3[i].Y(), 1e-12);
    }

    // A gross outlier with weight 0 does not change the fit.
    std::vector<Point2> src = {{0, 0}, {100, 0}, {0, 100}, {100, 100}, {50, 50}};
    std::vector<Point2> dst;
    for (const Point2& p : src)
        dst.push_back(Point2(2 * p.X() + 1, 3 * p.Y() - 2));
    // The formula puts (50, 50) at (101, 148); this target is far from it.
    dst[4] = Point2(1000, -1000);
    // The four other points fit the formula exactly, so their unequal positive weights do not
    // alter the solution.
    const double w[] = {1, 2, 1, 0.5, 0};
    double r5[10];
    CAffinity robust(5, src.data(), dst.data(), w, r5);
    ASSERT_EQ(robust.IsValid(), 1);
    const double truth[6] = {2, 0, 1, 0, 3, -2};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(robust.GetSolution()[k], truth[k], 1e-10) << k;
    // Residuals are computed minus observed, x and y of each point in turn.
    EXPECT_NEAR(r5[8], 101.0 - 1000.0, 1e-9);
    EXPECT_NEAR(r5[9], 148.0 + 1000.0, 1e-9);
}

TEST(Transforms, FailedFitsAndDefaults)
{
    const Point2 p(12.5, -3.0);
    // Defaults map every point onto itself.
    EXPECT_EQ(CConformity().Forward(p), p);
    EXPECT_EQ(CTranslation().Inverse(p), p);
    EXPECT_EQ(CAffinity()(p), p);

    // Collinear points: the affine fit fails and the transform maps to NOT_MEASURED.
    const Point2 line[] = {{0, 0}, {1, 2}, {3, 6}};
    // These targets are not collinear, so a fit from them back to the line could be solved.
    // Inverse must still give the marker, because validity covers both directions.
    const Point2 any[] = {{1, 1}, {2, 5}, {7, 3}};
    CAffinity collinear(3, line, any);
    EXPECT_EQ(collinear.IsValid(), 0);
    EXPECT_TRUE(IsNotMeasured(collinear.Forward(p)));
    EXPECT_TRUE(IsNotMeasured(collinear.Inverse(p)));

    // Too few points for each class.
    EXPECT_EQ(CAffinity(2, line, any).IsValid(), 0);
    // One point gives two equations, too few for the four parameters of a conformity.
    EXPECT_TRUE(IsNotMeasured(CConformity(1, line, any).Forward(p)));
    EXPECT_TRUE(IsNotMeasured(CTranslation(0, line, any).Forward(p)));

    // A homography from three points is invalid but still maps with the identity.
    CHomography h3(3, line, any);
    EXPECT_EQ(h3.IsValid(), 0);
    EXPECT_EQ(h3.Forward(p), p);

    // A forward fit that succeeds while the inverse fails (all targets coincide) leaves the
    // transform invalid with the forward results stored.
    const Point2 spread[] = {{0, 0}, {10, 0}, {0, 10}};
    // The forward fit is then the constant map to (4, 4), with a zero matrix and both shifts 4. No
    // affine map can lead from that single point back to three different ones.
    const Point2 same[] = {{4, 4}, {4, 4}, {4, 4}};
    CAffinity halfFitted(3, spread, same);
    EXPECT_EQ(halfFitted.IsValid(), 0);
    // Element 2 is the x shift. It can be read although Forward refuses to use it, so callers must
    // check IsValid() before they trust the solution.
    EXPECT_NEAR(halfFitted.GetSolution()[2], 4.0, 1e-12);
    EXPECT_TRUE(IsNotMeasured(halfFitted.Forward(p)));
}

TEST(Transforms, HomographyFromFourPointsAndCopies)
{
    const Point2 src[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    // Four points give eight equations for the eight free elements, so the fit passes through the
    // corners exactly, in both directions.
    const Point2 dst[] = {{3, 2}, {105, -4}, {98, 110}, {-6, 95}};
    CHomography h(4, src, dst);
    ASSERT_EQ(h.IsValid(), 1);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(h.Forward(src[i]).X(), dst[i].X(), 1e-9);
        EXPECT_NEAR(h.Forward(src[i]).Y(), dst[i].Y(), 1e-9);
        EXPECT_NEAR(h.Inverse(dst[i]).X(), src[i].X(), 1e-9);
        EXPECT_NEAR(h.Inverse(dst[i]).Y(), src[i].Y(), 1e-9);
    }
    EXPECT_EQ(h.GetH()(2, 2), 1.0);
    const CHomography copy(h);
    EXPECT_EQ(copy.GetH(), h.GetH());
    EXPECT_EQ(copy.GetHinv(), h.GetHinv());
    CHomography assigned;
    // Assignment goes onto a default object, so its identity must be replaced by the fitted
    // matrix.
    assigned = h;
    EXPECT_EQ(assigned.Forward(Point2(50, 50)), h.Forward(Point2(50, 50)));

    CAffinity a;
    // Each array holds two rows of three: x' = 2x + 1 and back x = 0.5x' - 0.5. The two directions
    // are set separately, and the copy must carry both: (1, 1) goes to (3, 3) and back.
    const double m[6] = {2, 0, 1, 0, 2, 1}, mi[6] = {0.5, 0, -0.5, 0, 0.5, -0.5};
    a.SetMatrix(m);
    a.SetMatrixInv(mi);
    const CAffinity b(a);
    EXPECT_EQ(b.Forward(Point2(1, 1)), Point2(3, 3));
    EXPECT_EQ(b.Inverse(Point2(3, 3)), Point2(1, 1));
}

TEST(Transforms, TranslationFromOnePair)
{
    const Point2 src[] = {{10, 20}};
    const Point2 dst[] = {{13, 18}};
    CTranslation t(1, src, dst);
    ASSERT_EQ(t.IsValid(), 1);
    EXPECT_EQ(t.Forward(Point2(0, 0)), Point2(3, -2));
    EXPECT_EQ(t.Inverse(Point2(3, -2)), Point2(0, 0));
    // One pair fixes the shift (3, -2) completely, and no residuals are stored, so callers cannot
    // count on two values per point here.
    EXPECT_EQ(t.GetResiduals().GetSize(), 0);
}
