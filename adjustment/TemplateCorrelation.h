#pragma once

// The normalised correlation coefficient of a template at every placement in a search image,
// the measure of template matching: for placement (u, v)
//   r(u, v) = sum T'(x, y) I(u + x, v + y) / (|T'| sqrt(sum over the window of (I - mean)^2)),
// T' the template less its mean. The numerator comes from padded Fourier transforms of blocks
// of the search image against the template's spectrum, kept from one search image to the next;
// the window sums come from running integer column sums. Every buffer is allocated once for
// the sizes, so a matcher that correlates many points does not allocate per point.

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

class CTemplateCorrelation
{
public:
    /// For T x T templates in S x S search images (8-bit, one channel), T <= S.
    CTemplateCorrelation(int nTemplateSize, int nSearchSize);

    /// Takes the template; false when it is flat, all its pixels alike (every placement would
    /// be undefined; a 1 x 1 template is always flat). The caller correlates only after true.
    bool SetTemplate(const cv::Mat& templ);
    /// The coefficients of the template taken last over `search` into `corr`, (S - T + 1)²,
    /// 32-bit float, within 1e-5 of the exact coefficient, windows of little spread included.
    /// Where the window is flat the coefficient is 0, and so is every coefficient after a
    /// refused template; a coefficient that rounding takes a little past ±1 is ±1, as the
    /// usual template matching does.
    void Correlate(const cv::Mat& search, cv::Mat& corr);

private:
    /// The sum of T'(x, y) I(u + x, v + y) of placement (u, v) in double, term by term.
    double DirectSum(const cv::Mat& search, int u, int v) const;

    int m_nT;
    int m_nS;
    int m_nDft; ///< side of the padded transforms
    double m_dTemplateNorm = 0.0;
    bool m_bTemplate = false;                ///< the last template was taken
    std::vector<double> m_templateDeviation; ///< T', T x T, row by row
    cv::Mat m_templateSpectrum; ///< spectrum of the zero-mean template, padded
    cv::Mat m_work;             ///< padded search image, its spectrum, then the products
    std::vector<std::int64_t> m_columnSum, m_columnSquares;
    std::vector<double> m_blockBound; ///< error bound of the transform's sums, per block of placements
};
