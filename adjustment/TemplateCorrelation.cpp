#include "adjustment/TemplateCorrelation.h"

#include <algorithm>
#include <cmath>

namespace
{
/// Side of the block transforms, at least. One transform of the whole search image (720 for
/// the default sizes) is no faster on one core and, with every core correlating, its buffers
/// no longer fit the cores' caches: at 256 the search on all cores ran 1.3 to 1.4 times as fast.
constexpr int kLeastBlockTransform = 256;
} // namespace

CTemplateCorrelation::CTemplateCorrelation(int nTemplateSize, int nSearchSize)
    : m_nT(nTemplateSize), m_nS(nSearchSize),
      m_nDft(std::min(cv::getOptimalDFTSize(nSearchSize + nTemplateSize - 1),
                      cv::getOptimalDFTSize(std::max(kLeastBlockTransform, 2 * nTemplateSize))))
{
    CV_Assert(m_nT >= 1 && m_nT <= m_nS);
    m_templateSpectrum.create(m_nDft, m_nDft, CV_32FC1);
    m_work.create(m_nDft, m_nDft, CV_32FC1);
    m_columnSum.resize(static_cast<size_t>(m_nS));
    m_columnSquares.resize(static_cast<size_t>(m_nS));
}

bool CTemplateCorrelation::SetTemplate(const cv::Mat& templ)
{
    CV_Assert(templ.type() == CV_8UC1 && templ.rows == m_nT && templ.cols == m_nT);
    const double dMean = cv::mean(templ)[0];
    m_templateSpectrum.setTo(0);
    double dSquares = 0.0;
    for (int r = 0; r < m_nT; ++r)
    {
        const uchar* pIn = templ.ptr(r);
        float* pOut = m_templateSpectrum.ptr<float>(r);
        for (int c = 0; c < m_nT; ++c)
        {
            const double d = pIn[c] - dMean;
            pOut[c] = static_cast<float>(d);
            dSquares += d * d;
        }
    }
    m_dTemplateNorm = std::sqrt(dSquares);
    cv::dft(m_templateSpectrum, m_templateSpectrum, 0, m_nT);
    return m_dTemplateNorm > 0.0;
}

void CTemplateCorrelation::Correlate(const cv::Mat& search, cv::Mat& corr)
{
    CV_Assert(search.type() == CV_8UC1 && search.rows == m_nS && search.cols == m_nS);
    const int R = m_nS - m_nT + 1;
    corr.create(R, R, CV_32FC1);
    // Sum of T'(x, y) I(u + x, v + y), block by block of the placements: the correlation
    // theorem on the block's part of the search image, padded so that no placement wraps.
    const int B = m_nDft - m_nT + 1;
    for (int v0 = 0; v0 < R; v0 += B)
        for (int u0 = 0; u0 < R; u0 += B)
        {
            const int nRows = std::min(B, R - v0), nCols = std::min(B, R - u0);
            const cv::Rect part(u0, v0, nCols + m_nT - 1, nRows + m_nT - 1);
            m_work.setTo(0);
            search(part).convertTo(m_work(cv::Rect(0, 0, part.width, part.height)), CV_32F);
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
    const double dArea = static_cast<double>(m_nT) * m_nT;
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
        for (int u = 0; u < R; ++u)
        {
            if (u > 0)
            {
                nSum +=
                    m_columnSum[static_cast<size_t>(u + m_nT - 1)] - m_columnSum[static_cast<size_t>(u - 1)];
                nSquares += m_columnSquares[static_cast<size_t>(u + m_nT - 1)]
                            - m_columnSquares[static_cast<size_t>(u - 1)];
            }
            const double dSpread = static_cast<double>(nSquares) - static_cast<double>(nSum) * nSum / dArea;
            const double t = std::sqrt(std::max(dSpread, 0.0)) * m_dTemplateNorm;
            const double num = pOut[u];
            // Rounding can take |num| a little past t; beyond an eighth more the window is
            // flat and the quotient noise.
            if (std::abs(num) < t)
                pOut[u] = static_cast<float>(num / t);
            else if (std::abs(num) < t * 1.125)
                pOut[u] = num > 0.0 ? 1.0f : -1.0f;
            else
                pOut[u] = 0.0f;
        }
    }
}
