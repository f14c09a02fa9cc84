/*
 * Finds tie points whose positions on two images disagree with a homography fitted between those
 * images, and deletes them. The work runs over per-image index lists: entry k of a point list and
 * entry k of the observation list together name one observation, so the two must stay in step and
 * belong to the same point vector. Points are only marked while the pairs are compared, so a
 * marked point still takes part in later pairs. Deletion follows at the end, and the lists are
 * rebuilt because the indices have shifted.
 */
#include "project/TiePointFilter.h"

#include "project/TRPoint.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>

namespace
{
/// Fewest shared points of an image pair that are filtered.
constexpr std::size_t kMinPairPoints = 12;
}

void BuildImagePointLists(const std::vector<CTRPoint*>& points, int nImages, CImageIndexLists& pointLists,
                          CImageIndexLists& collLists)
{
    // Clamping comes before the cast: -1 cast to size_t would ask for a huge array.
    pointLists.assign(static_cast<std::size_t>(std::max(nImages, 0)), {});
    collLists.assign(pointLists.size(), {});
    for (std::size_t p = 0; p < points.size(); ++p)
    {
        const std::vector<CTRColl>& colls = points[p]->m_vecColl;
        for (std::size_t m = 0; m < colls.size(); ++m)
        {
            const int nImage = colls[m].m_nImage;
            if (nImage < 0 || nImage >= nImages)
                continue;
            // Point 4 with observations on images 2 and 0 adds 4 and 0 to the two lists of image
            // 2, then 4 and 1 to those of image 0.
            pointLists[nImage].push_back(static_cast<int>(p));
            collLists[nImage].push_back(static_cast<int>(m));
        }
    }
}

void RemoveTiePointOutliers(std::vector<CTRPoint*>* pPoints, CImageIndexLists* pPointLists,
                            CImageIndexLists* pCollLists, double dInlierThreshold)
{
    if (!pPoints || !pPointLists || !pCollLists)
        return;
    std::vector<CTRPoint*>& points = *pPoints;
    const int nImages = static_cast<int>(std::min(pPointLists->size(), pCollLists->size()));
    std::vector<char> removed(points.size(), 0);

    for (int i = 0; i + 1 < nImages; ++i)
    {
        const std::vector<int>& pointList = (*pPointLists)[i];
        const std::vector<int>& collList = (*pCollLists)[i];
        const std::size_t nEntries = std::min(pointList.size(), collList.size());
        for (int j = i + 1; j < nImages; ++j)
        {
            std::vector<int> shared;
            std::vector<cv::Point2f> onI, onJ;
            for (std::size_t k = 0; k < nEntries; ++k)
            {
                const int p = pointList[k];
                const int m = collList[k];
                // Entries that do not fit the points are skipped, not read out of bounds.
                if (p < 0 || p >= static_cast<int>(points.size()))
                    continue;
                const std::vector<CTRColl>& colls = points[p]->m_vecColl;
                if (m < 0 || m >= static_cast<int>(colls.size()))
                    continue;
                const auto it = std::find_if(colls.begin(), colls.end(),
                                             [j](const CTRColl& c) { return c.m_nImage == j; });
                if (it == colls.end())
                    continue;
                shared.push_back(p);
                onI.emplace_back(static_cast<float>(colls[m].m_pt.X()), static_cast<float>(colls[m].m_pt.Y()));
                onJ.emplace_back(static_cast<float>(it->m_pt.X()), static_cast<float>(it->m_pt.Y()));
            }
            if (shared.size() < kMinPairPoints)
                continue;
            // Least median of squares takes its inlier scale from the median residual of the
            // pair, so the parallax of relief, which a homography cannot follow, stays in; a fixed
            // threshold (RANSAC) removed most points of a hilly pair. OpenCV ignores the
            // threshold for this method. An empty result is a failed fit, which removes nothing.
            std::vector<unsigned char> mask;
            cv::Mat homography;
            try
            {
                // The source is image j and the target image i, so errors are measured in pixels
                // of image i.
                homography = cv::findHomography(onJ, onI, cv::LMEDS, dInlierThreshold, mask);
            }
            catch (const cv::Exception&)
            {
                homography.release();
            }
            if (homography.empty() || mask.size() != shared.size())
                continue;
            // One pair's verdict is enough to remove a point, even if other pairs accept it.
            for (std::size_t k = 0; k < shared.size(); ++k)
                if (!mask[k])
                    removed[shared[k]] = 1;
        }
    }

    // Runs backwards so that erase shifts only points already handled: with 2 and 5 marked, 5 goes
    // first and 2 still matches its flag.
    for (std::size_t p = points.size(); p-- > 0;)
    {
        if (!removed[p])
            continue;
        delete points[p];
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(p));
    }
    BuildImagePointLists(points, nImages, *pPointLists, *pCollLists);
}
