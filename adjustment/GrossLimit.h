#pragma once

// Where a residual of a block stops being noise: a limit that follows the block's own spread.

#include <vector>

/// 1.4826 times the median absolute deviation of the values from their median: the standard
/// deviation of normally distributed values, which a minority of outliers does not move.
/// 0 for no values.
double RobustSigma(std::vector<double> values);

/// The residual length above which an observation of a block counts as gross: eight robust
/// standard deviations of the block's residual components (vx and vy of every observation,
/// `components`), at least dFloor (the inlier threshold), and at least the median of
/// `largest` (each point's largest residual length), so that never more than half of the
/// points are over it.
double GrossLimit(const std::vector<double>& components, std::vector<double> largest, double dFloor);

/// Which of one image's control-point offsets (observed minus projected, dx and dy) disagree
/// with the others: those farther from the offsets' median than the gross limit of the
/// distances (floor dFloor). The distances and the limit go to pDistance and pLimit when given.
/// With fewer than three offsets none is flagged: two cannot tell which one is wrong.
std::vector<char> OutlyingOffsets(const std::vector<double>& dx, const std::vector<double>& dy, double dFloor,
                                  std::vector<double>* pDistance = nullptr, double* pLimit = nullptr);
