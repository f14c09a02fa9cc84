#include "adjustment/GrossLimit.h"

#include <algorithm>
#include <cmath>

namespace
{
/// The median of the values (reordered in place); 0 for none.
double Median(std::vector<double>& v)
{
    if (v.empty())
        return 0.0;
    const size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m), v.end());
    const double upper = v[m];
    if (v.size() % 2 == 1)
        return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m));
    return 0.5 * (lower + upper);
}
} // namespace

double RobustSigma(std::vector<double> values)
{
    const double m = Median(values);
    for (double& v : values)
        v = std::fabs(v - m);
    return 1.4826 * Median(values);
}

double GrossLimit(const std::vector<double>& components, std::vector<double> largest, double dFloor)
{
    // Residuals of real blocks are far from normal: on a real triplet at 16 times its
    // resolution, 4 robust sigmas left out 33 % of the tie points, 8 sigmas 21 %, while the
    // inlier threshold of the same block at its own resolution (23 sigmas) left out 6 %.
    constexpr double kSigmas = 8.0;
    const double dLimit = std::max(dFloor, kSigmas * RobustSigma(components));
    return std::max(dLimit, Median(largest));
}

std::vector<char> OutlyingOffsets(const std::vector<double>& dx, const std::vector<double>& dy, double dFloor,
                                  std::vector<double>* pDistance, double* pLimit)
{
    const size_t n = dx.size();
    std::vector<char> outlying(n, 0);
    if (n < 3 || dy.size() != n)
        return outlying;
    std::vector<double> sx = dx, sy = dy;
    const double mx = Median(sx), my = Median(sy);
    std::vector<double> components, distances;
    for (size_t j = 0; j < n; ++j)
    {
        components.push_back(dx[j] - mx);
        components.push_back(dy[j] - my);
        distances.push_back(std::hypot(dx[j] - mx, dy[j] - my));
    }
    const double dLimit = GrossLimit(components, distances, dFloor);
    for (size_t j = 0; j < n; ++j)
        outlying[j] = distances[j] > dLimit ? 1 : 0;
    if (pDistance)
        *pDistance = std::move(distances);
    if (pLimit)
        *pLimit = dLimit;
    return outlying;
}
