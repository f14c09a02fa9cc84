#include "adjustment/TemplateCorrelation.h"

#include <algorithm>
#include <cmath>

namespace
{
/// Side of the block transforms, at least. One transform of the whole search image (720 for
/// the default sizes) is no faster on one core and, with every core correlating, its buffers
/// no longer fit the cores' caches: at 256 the search on all cores ran 1.3 to 1.4 times as fast.
constexpr int kLeastBlockTransform = 256;
/// Bound of the error of a float transform's correlation sum, per unit of the norms of the
/// block (less its mean) and of the template: measured at most 2.5e-8 on textured, random and
/// half-flat blocks with templates of 8 to 100.
constexpr double kTransformError = 5e-8;
/// Largest error of a coefficient that the transform may leave; placements whose bound is
/// larger, windows of almost no spread in a block of much, are summed directly (the search on
/// the real triplet ran as fast as without them).
constexpr double kCoefficientError = 5e-6;
} // namespace

CTemplateCorrelation::CTemplateCorrelation(int nTemplateSize, int nSearchSize)
    : m_nT(nTemplateSize), m_nS(nSearchSize),
      m_nDft(std::min(cv::getOptimalDFTSize(nSearchSize + nTemplateSize - 1),
                      cv::getOptimalDFTSize(std::max(kLeastBlockTransform, 2 * nTemplateSize))))
{
    CV_Assert(m_nT >= 1 && m_nT <= m_nS);
    m_templateSpectrum.create(m_nDft, m_nDft, CV_32FC1);
    m_work.create(m_nDft, m_nDft, CV_32FC1);
    m_templateDeviation.resize(static_cast<size_t>(m_nT) * static_cast<size_t>(m_nT));
    m_columnSum.resize(static_cast<size_t>(m_nS));
    m_columnSquares.resize(static_cast<size_t>(m_nS));
}

bool CTemplateCorrelation::SetTemplate(const cv::Mat& templ)
{
    CV_Assert(templ.type() == CV_8UC1 && templ.rows == m_nT && templ.cols == m_nT);
    // Flat judged from integer sums: n·ΣI² - (ΣI)² is zero exactly when every pixel is alike,
    // where a mean in floating point leaves deviations of rounding that pass for texture.
    std::int64_t nSum = 0, nSquares = 0;
    for (int r = 0; r < m_nT; ++r)
    {
        const uchar* p = templ.ptr(r);
        for (int c = 0; c < m_nT; ++c)
        {
            nSum += p[c];
            nSquares += p[c] * p[c];
        }
    }
    const std::int64_t nArea = static_cast<std::int64_t>(m_nT) * m_nT;
    const std::int64_t nSpread = nArea * nSquares - nSum * nSum;
    m_bTemplate = nSpread > 0;
    if (!m_bTemplate)
        return false;
    m_dTemplateNorm = std::sqrt(static_cast<double>(nSpread) / static_cast<double>(nArea));
    const double dMean = static_cast<double>(nSum) / static_cast<double>(nArea);
    m_templateSpectrum.setTo(0);
    for (int r = 0; r < m_nT; ++r)
    {
        const uchar* pIn = templ.ptr(r);
        float* pOut = m_templateSpectrum.ptr<float>(r);
        double* pDeviation = &m_templateDeviation[static_cast<size_t>(r) * static_cast<size_t>(m_nT)];
        for (int c = 0; c < m_nT; ++c)
        {
            pDeviation[c] = pIn[c] - dMean;
            pOut[c] = static_cast<float>(pDeviation[c]);
        }
    }
    cv::dft(m_templateSpectrum, m_templateSpectrum, 0, m_nT);
    return true;
}

double CTemplateCorrelation::DirectSum(const cv::Mat& search, int u, int v) const
{
    double dSum = 0.0;
    for (int y = 0; y < m_nT; ++y)
    {
        const uchar* p = search.ptr(v + y) + u;
        const double* t = &m_templateDeviation[static_cast<size_t>(y) * static_cast<size_t>(m_nT)];
        for (int x = 0; x < m_nT; ++x)
            dSum += t[x] * p[x];
    }
    return dSum;
}

void CTemplateCorrelation::Correlate(const cv::Mat& search, cv::Mat& corr)
{
    CV_Assert(search.type() == CV_8UC1 && search.rows == m_nS && search.cols == m_nS);
    const int R = m_nS - m_nT + 1;
    corr.create(R, R, CV_32FC1);
    if (!m_bTemplate)
    {
        corr.setTo(0);
        return;
    }
    // Sum of T'(x, y) I(u + x, v + y), block by block of the placements: the correlation
    // theorem on the block's part of the search image, padded so that no placement wraps.
    // The part is taken less its mean grey value, which leaves the sums as they are (T' sums
    // to zero) and their rounding error smaller.
    const int B = m_nDft - m_nT + 1;
    const int nBlocks = (R + B - 1) / B;
    m_blockBound.assign(static_cast<size_t>(nBlocks) * static_cast<size_t>(nBlocks), 0.0);
    for (int v0 = 0; v0 < R; v0 += B)
        for (int u0 = 0; u0 < R; u0 += B)
        {
            const int nRows = std::min(B, R - v0), nCols = std::min(B, R - u0);
            const cv::Rect part(u0, v0, nCols + m_nT - 1, nRows + m_nT - 1);
            m_work.setTo(0);
            const cv::Mat block = m_work(cv::Rect(0, 0, part.width, part.height));
            search(part).convertTo(block, CV_32F, 1.0, -std::round(cv::mean(search(part))[0]));
            m_blockBound[static_cast<size_t>(v0 / B) * static_cast<size_t>(nBlocks) + static_cast<size_t>(u0 / B)] =
                kTransformError * cv::norm(block) * m_dTemplateNorm;
            cv::dft(m_work, m_work, 0, part.height);
            cv::mulSpectrums(m_work, m_templateSpectrum, m_work, 0, true);
            cv::dft(m_work, m_work, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT, nRows);
            m_work(cv::Rect(0, 0, nCols, nRows)).copyTo(corr(cv::Rect(u0, v0, nCols, nRows)));
        }

    // Window sums of I and I² exactly, in integers: column sums over the T rows of the
    // window, moved down one row at a time, then summed over T columns moving right.
    std::fill(m_columnSum.begin(), m_columnSum.end(), 0);
    std::fill(m_columnSquares.begin(), m_columnSquares.end(), 0);
    for (int r = 0; r < m_nT; ++r)
    {
        const uchar* p = search.ptr(r);
        for (int c = 0; c < m_nS; ++c)
        {
            m_columnSum[static_cast<size_t>(c)] += p[c];
            m_columnSquares[static_cast<size_t>(c)] += p[c] * p[c];
        }
    }
    const std::int64_t nArea = static_cast<std::int64_t>(m_nT) * m_nT;
    for (int v = 0; v < R; ++v)
    {
        if (v > 0)
        {
            const uchar* pOut = search.ptr(v - 1);
            const uchar* pIn = search.ptr(v + m_nT - 1);
            for (int c = 0; c < m_nS; ++c)
            {
                m_columnSum[static_cast<size_t>(c)] += pIn[c] - pOut[c];
                m_columnSquares[static_cast<size_t>(c)] += pIn[c] * pIn[c] - pOut[c] * pOut[c];
            }
        }
        std::int64_t nSum = 0, nSquares = 0;
        for (int c = 0; c < m_nT; ++c)
        {
            nSum += m_columnSum[static_cast<size_t>(c)];
            nSquares += m_columnSquares[static_cast<size_t>(c)];
        }
        float* pOut = corr.ptr<float>(v);
        const double* pBound = &m_blockBound[static_cast<size_t>(v / B) * static_cast<size_t>(nBlocks)];
        for (int u = 0; u < R; ++u)
        {
            if (u > 0)
            {
                nSum +=
                    m_columnSum[static_cast<size_t>(u + m_nT - 1)] - m_columnSum[static_cast<size_t>(u - 1)];
                nSquares += m_columnSquares[static_cast<size_t>(u + m_nT - 1)]
                            - m_columnSquares[static_cast<size_t>(u - 1)];
            }
            // A flat window, judged exactly, has no coefficient.
            const std::int64_t nSpread = nArea * nSquares - nSum * nSum;
            if (nSpread <= 0)
            {
                pOut[u] = 0.0f;
                continue;
            }
            const double t = std::sqrt(static_cast<double>(nSpread) / static_cast<double>(nArea)) * m_dTemplateNorm;
            const double num = pBound[u / B] > kCoefficientError * t ? DirectSum(search, u, v) : pOut[u];
            // Rounding can take |num| a little past t.
            pOut[u] = static_cast<float>(std::clamp(num / t, -1.0, 1.0));
        }
    }
}
