#include "adjustment/TemplateCorrelation.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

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

TEST(CTemplateCorrelation, FlatTemplateIsRefused)
{
    CTemplateCorrelation correlation(16, 64);
    EXPECT_FALSE(correlation.SetTemplate(cv::Mat(16, 16, CV_8UC1, cv::Scalar(77))));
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
