#include "project/TRPoint.h"
#include "project/TiePointFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace
{
/// Image 1 sees image 0 through a fixed homography.
Wml::Point2<double> OnImage1(double x, double y)
{
    const double w = 1.0 + 1e-5 * x - 2e-5 * y;
    return {(1.01 * x + 0.02 * y + 5.0) / w, (-0.01 * x + 0.99 * y - 3.0) / w};
}

CTRPoint* Point(int nId, std::vector<std::pair<int, Wml::Point2<double>>> colls)
{
    auto* p = new CTRPoint;
    p->m_nId = nId;
    for (auto& [nImage, pt] : colls)
    {
        CTRColl c;
        c.m_nImage = nImage;
        c.m_pt = pt;
        p->m_vecColl.push_back(c);
    }
    return p;
}

/// n points seen on images 0 and 1 (ids 0 .. n-1), scattered over 1000 x 1000 pixels, with
/// `dNoise` pixels of noise per axis on image 1; point `nOutlier` (when >= 0) is moved by
/// `dShift` pixels on image 1.
std::vector<CTRPoint*> PairPoints(int n, int nOutlier, double dShift, bool bCollinear = false,
                                  double dNoise = 0.0)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<CTRPoint*> points;
    for (int i = 0; i < n; ++i)
    {
        const double x = u(rng);
        const double y = bCollinear ? 0.5 * x + 10.0 : u(rng);
        Wml::Point2<double> q = OnImage1(x, y);
        const double nx = noise(rng), ny = noise(rng);
        q = {q.X() + dNoise * nx, q.Y() + dNoise * ny};
        if (i == nOutlier)
            q = {q.X() + dShift, q.Y() - dShift};
        points.push_back(Point(i, {{0, {x, y}}, {1, q}}));
    }
    return points;
}

std::set<int> Ids(const std::vector<CTRPoint*>& points)
{
    std::set<int> ids;
    for (const CTRPoint* p : points)
        ids.insert(p->m_nId);
    return ids;
}

std::set<int> Range(int n, int nWithout = -1)
{
    std::set<int> ids;
    for (int i = 0; i < n; ++i)
        if (i != nWithout)
            ids.insert(i);
    return ids;
}

void Filter(std::vector<CTRPoint*>& points, int nImages, double dThreshold, CImageIndexLists& pointLists,
            CImageIndexLists& collLists)
{
    BuildImagePointLists(points, nImages, pointLists, collLists);
    RemoveTiePointOutliers(&points, &pointLists, &collLists, dThreshold);
}

void Free(std::vector<CTRPoint*>& points)
{
    for (CTRPoint* p : points)
        delete p;
    points.clear();
}
}

TEST(TiePointFilter, PairsFromTwelvePointsOnLoseTheirOutliers)
{
    // The inlier scale comes from the median residual of the pair, not from the threshold: 1.4 px
    // off is an outlier among exact points and an inlier among points with 0.5 px of noise.
    struct SCase
    {
        const char* pszWhat;
        int nPoints;
        int nOutlier;
        double dShift;
        double dNoise;
        bool bRemoved; ///< the outlier goes
    } cases[] = {
        {"11 shared points are not filtered", 11, 4, 40.0, 0.0, false},
        {"12 shared points are filtered", 12, 4, 40.0, 0.0, true},
        {"a gross outlier among 20 goes", 20, 13, 500.0, 0.0, true},
        {"1.4 px off among exact points goes", 20, 13, 1.0, 0.0, true},
        {"1.4 px off among noisy points stays", 60, 13, 1.0, 0.5, false},
        {"10 px off among noisy points goes", 60, 13, 7.0, 0.5, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        std::vector<CTRPoint*> points = PairPoints(c.nPoints, c.nOutlier, c.dShift, false, c.dNoise);
        CImageIndexLists pointLists, collLists;
        // A threshold of 100 px would keep every outlier here: the method does not use it.
        Filter(points, 2, 100.0, pointLists, collLists);
        EXPECT_EQ(Ids(points), Range(c.nPoints, c.bRemoved ? c.nOutlier : -1));
        Free(points);
    }
}

TEST(TiePointFilter, SurvivorsKeepTheirOrderAndTheListsNameTheNewVector)
{
    // Images 0 and 1 share 20 points with one outlier (id 5); point 100 is seen on images 0 and
    // 2 only, point 101 on 1 and 2; both stay.
    std::vector<CTRPoint*> points = PairPoints(20, 5, 300.0);
    points.insert(points.begin() + 3, Point(100, {{0, {1.0, 2.0}}, {2, {3.0, 4.0}}}));
    points.push_back(Point(101, {{2, {5.0, 6.0}}, {1, {7.0, 8.0}}}));
    CImageIndexLists pointLists, collLists;
    Filter(points, 3, 3.0, pointLists, collLists);

    std::vector<int> order;
    for (const CTRPoint* p : points)
        order.push_back(p->m_nId);
    std::vector<int> expected{0, 1, 2, 100, 3, 4};
    for (int i = 6; i < 20; ++i)
        expected.push_back(i);
    expected.push_back(101);
    EXPECT_EQ(order, expected);

    ASSERT_EQ(pointLists.size(), 3u);
    ASSERT_EQ(collLists.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(pointLists[i].size(), collLists[i].size());
        for (std::size_t k = 0; k < pointLists[i].size(); ++k)
            EXPECT_EQ(points[pointLists[i][k]]->m_vecColl[collLists[i][k]].m_nImage, i);
    }
    EXPECT_EQ(pointLists[0].size(), 20u); // 19 pair points and point 100
    EXPECT_EQ(pointLists[2], (std::vector<int>{3, 20}));
    EXPECT_EQ(collLists[2], (std::vector<int>{1, 0}));
    Free(points);
}

TEST(TiePointFilter, AFailedFitSparesPointsSharedWithOtherImages)
{
    // Images 0 and 1 share 14 collinear points (no homography fits); 12 points of image 0 are
    // shared only with image 2 and fit exactly. Nothing may go.
    std::vector<CTRPoint*> points = PairPoints(14, 2, 30.0, true);
    std::vector<CTRPoint*> other = PairPoints(12, -1, 0.0);
    for (CTRPoint* p : other)
    {
        p->m_nId += 1000;
        p->m_vecColl[1].m_nImage = 2;
        points.push_back(p);
    }
    CImageIndexLists pointLists, collLists;
    Filter(points, 3, 3.0, pointLists, collLists);
    EXPECT_EQ(points.size(), 26u);
    Free(points);

    // Null arguments do nothing.
    RemoveTiePointOutliers(nullptr, &pointLists, &collLists, 3.0);
    RemoveTiePointOutliers(&points, nullptr, &collLists, 3.0);
}
