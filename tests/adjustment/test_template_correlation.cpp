#include "adjustment/TemplateCorrelation.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace
{
struct CCase
{
    const char* name;
    int T, S;
    bool bFlatPart; ///< a quarter of the search image at one grey value, as outside an image
    bool bZeroPart; ///< a border of zeros, as a window past the image edge
};

/// Smooth texture with noise, so that the correlation has one clear summit.
cv::Mat Texture(int n, unsigned seed)
{
    cv::Mat noise(n, n, CV_32F), smooth;
    cv::theRNG().state = seed;
    cv::randn(noise, 0.0, 1.0);
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 2.0);
    cv::Mat out;
    cv::normalize(smooth, out, 10, 245, cv::NORM_MINMAX, CV_8U);
    return out;
}
} // namespace

// The coefficients agree with OpenCV's normalised correlation coefficient everywhere, flat
// windows included, and so does the maximum's cell, for several sizes and search images.
TEST(CTemplateCorrelation, AgreesWithTemplateMatchingOfOpenCv)
{
    const CCase cases[] = {
        {"default sizes", 64, 640, false, false},
        {"flat quarter", 64, 640, true, false},
        {"zero border", 64, 640, false, true},
        {"odd sizes", 31, 151, true, true},
        {"template as large as the search", 48, 48, false, false},
    };
    for (const CCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        cv::Mat search = Texture(k.S, 11);
        if (k.bFlatPart)
            search(cv::Rect(0, 0, k.S / 2, k.S / 2)).setTo(90);
        if (k.bZeroPart)
            search(cv::Rect(k.S - k.S / 5, 0, k.S / 5, k.S)).setTo(0);
        const cv::Rect at(k.S - k.T - k.S / 7, k.S / 3 > k.S - k.T ? 0 : k.S / 3, k.T, k.T);
        cv::Mat templ = Texture(k.T, 5);
        if (k.T < k.S)
            templ = search(at & cv::Rect(0, 0, k.S, k.S)).clone();
        ASSERT_EQ(templ.size(), cv::Size(k.T, k.T));
        CTemplateCorrelation correlation(k.T, k.S);
        ASSERT_TRUE(correlation.SetTemplate(templ));
        cv::Mat ours, theirs;
        correlation.Correlate(search, ours);
        cv::matchTemplate(search, templ, theirs, cv::TM_CCOEFF_NORMED);
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_LT(cv::norm(ours, theirs, cv::NORM_INF), 1e-4);
        cv::Point a, b;
        cv::minMaxLoc(ours, nullptr, nullptr, nullptr, &a);
        cv::minMaxLoc(theirs, nullptr, nullptr, nullptr, &b);
        EXPECT_EQ(a, b);
        // A second search image with the same template: the spectrum is kept.
        cv::Mat other = Texture(k.S, 23), ours2, theirs2;
        correlation.Correlate(other, ours2);
        cv::matchTemplate(other, templ, theirs2, cv::TM_CCOEFF_NORMED);
        EXPECT_LT(cv::norm(ours2, theirs2, cv::NORM_INF), 1e-4);
    }
}

namespace
{
/// The coefficient of placement (u, v) from integer sums, exact but for the last division.
double ExactCoefficient(const cv::Mat& search, const cv::Mat& templ, int u, int v)
{
    const std::int64_t n = static_cast<std::int64_t>(templ.rows) * templ.cols;
    std::int64_t st = 0, stt = 0, si = 0, sii = 0, sti = 0;
    for (int y = 0; y < templ.rows; ++y)
        for (int x = 0; x < templ.cols; ++x)
        {
            const std::int64_t t = templ.at<uchar>(y, x), i = search.at<uchar>(v + y, u + x);
            st += t;
            stt += t * t;
            si += i;
            sii += i * i;
            sti += t * i;
        }
    const std::int64_t a = n * stt - st * st, b = n * sii - si * si;
    if (a == 0 || b == 0)
        return 0.0;
    return static_cast<double>(static_cast<long double>(n * sti - st * si) /
                               std::sqrt(static_cast<long double>(a) * static_cast<long double>(b)));
}

/// The largest difference from the exact coefficients over placements about 40 to a side.
double WorstError(CTemplateCorrelation& correlation, const cv::Mat& search, const cv::Mat& templ)
{
    cv::Mat corr;
    correlation.Correlate(search, corr);
    const int nStep = std::max(1, corr.rows / 40);
    double worst = 0.0;
    for (int v = 0; v < corr.rows; v += nStep)
        for (int u = 0; u < corr.cols; u += nStep)
            worst = std::max(worst, std::abs(corr.at<float>(v, u) - ExactCoefficient(search, templ, u, v)));
    return worst;
}
} // namespace

// Flat templates are refused whatever their size and grey value, 1 x 1 ones included (no
// spread), though a mean in floating point leaves them deviations of rounding; a refused
// template correlates to zeros rather than failing.
TEST(CTemplateCorrelation, FlatTemplatesOfEverySizeAndValueAreRefused)
{
    for (int T : {1, 2, 7, 49, 64, 160})
        for (int S : {T, T + 3})
            for (int value : {0, 1, 77, 128, 254, 255})
            {
                SCOPED_TRACE(testing::Message() << T << " x " << T << " of " << value << " in " << S);
                CTemplateCorrelation correlation(T, S);
                bool bTaken = true;
                ASSERT_NO_THROW(bTaken = correlation.SetTemplate(cv::Mat(T, T, CV_8UC1, cv::Scalar(value))));
                EXPECT_FALSE(bTaken);
                cv::Mat corr;
                ASSERT_NO_THROW(correlation.Correlate(Texture(S, 3), corr));
                EXPECT_EQ(cv::countNonZero(corr), 0);
            }
    // One pixel apart is no longer flat.
    cv::Mat almost(49, 49, CV_8UC1, cv::Scalar(1));
    almost.at<uchar>(20, 30) = 2;
    EXPECT_TRUE(CTemplateCorrelation(49, 60).SetTemplate(almost));
}

// Every pair of sizes, from the smallest that can correlate, and windows of little spread
// (one pixel apart from a flat image, alone or beside strong texture in the same block): within
// 1e-5 of the exact coefficient.
TEST(CTemplateCorrelation, CoefficientsWithinATenThousandthOfAPercentOfTheExactOnes)
{
    const struct
    {
        const char* name;
        int T, S;
        int nNearFlat; ///< 0 texture; 1 flat at 255 but one pixel; 2 that beside texture
    } cases[] = {
        {"2 in 2", 2, 2, 0},          {"2 in 3", 2, 3, 0},       {"3 in 17", 3, 17, 0},
        {"16 in 16", 16, 16, 0},      {"5 in 300", 5, 300, 0},   {"64 in 300", 64, 300, 0},
        {"near flat, 153 in 462", 153, 462, 1}, {"near flat, 21 in 64", 21, 64, 1},
        {"near flat beside texture, 32 in 330", 32, 330, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        cv::Mat search = Texture(c.S, 17);
        if (c.nNearFlat == 1)
            search.setTo(255);
        if (c.nNearFlat == 2)
            search(cv::Rect(0, 0, c.S / 2, c.S)).setTo(255);
        if (c.nNearFlat > 0)
            search.at<uchar>(c.S / 3, c.S / 4) = 254;
        const cv::Mat templ = Texture(c.T, 29);
        CTemplateCorrelation correlation(c.T, c.S);
        ASSERT_TRUE(correlation.SetTemplate(templ));
        EXPECT_LT(WorstError(correlation, search, templ), 1e-5);
    }
}

// At a placement where the template is the search window itself, or its negative, the
// coefficient is exactly +1 or -1 in theory, and rounding takes the numerator a little past the
// denominator at about every other one: it must then be ±1, not a flat window's 0.
TEST(CTemplateCorrelation, ExactPlacementsGiveOneWhereRoundingPassesIt)
{
    const int T = 31, S = 151;
    const cv::Mat search = Texture(S, 7);
    CTemplateCorrelation correlation(T, S);
    int nPlacements = 0;
    for (int v = 0; v + T <= S; v += 12)
        for (int u = 0; u + T <= S; u += 12)
            for (const bool bNegative : {false, true})
            {
                cv::Mat templ = search(cv::Rect(u, v, T, T)).clone();
                if (bNegative)
                    templ = 255 - templ;
                ASSERT_TRUE(correlation.SetTemplate(templ));
                cv::Mat corr;
                correlation.Correlate(search, corr);
                const float r = corr.at<float>(v, u);
                EXPECT_NEAR(r, bNegative ? -1.0f : 1.0f, 1e-5f) << "at " << u << ", " << v;
                EXPECT_LE(std::abs(r), 1.0f);
                ++nPlacements;
            }
    EXPECT_GT(nPlacements, 100);
}
