#pragma once

// Removal of outlying tie points by a homography between every pair of images.

#include <vector>

class CTRPoint;

/// For every image i: the indices of the points observed on image i (pointLists[i]) and, in the
/// same order, the index of that observation within its point (collLists[i]).
using CImageIndexLists = std::vector<std::vector<int>>;

/// Fills both lists for nImages images from the points in vector order. Observations whose
/// image index is outside 0 .. nImages - 1 are not listed.
void BuildImagePointLists(const std::vector<CTRPoint*>& points, int nImages, CImageIndexLists& pointLists,
                          CImageIndexLists& collLists);

/// For every image pair (i, j), i < j, the points seen on both (image i's list entry and the
/// first observation on image j) are taken when there are at least 12 of them; a homography
/// from the image-j to the image-i positions is fitted by least median of squares (which sets
/// its own inlier scale; dInlierThreshold, in pixels, is handed to OpenCV, which ignores it for
/// that method), and the points it marks as outliers are removed. A pair
/// whose fit fails (degenerate positions) removes nothing. Removed points are deleted and taken
/// out of the vector, the others keep their order; both list arrays are then rebuilt for the
/// new vector (as many images as the arrays had). Nothing happens when an argument is null.
void RemoveTiePointOutliers(std::vector<CTRPoint*>* pPoints, CImageIndexLists* pPointLists,
                            CImageIndexLists* pCollLists, double dInlierThreshold);
