#include "adjustment/TiePointMatcher.h"

#include "adjustment/TileCache.h"
#include "project/ImageReaders.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"

#include <ossim/imaging/ossimImageHandler.h>
#include <ossim/imaging/ossimImageHandlerRegistry.h>


#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
/// Source-depth argument of the readers: the image's significant bits.
constexpr double kSignificantBits = -2.0;
/// Largest side of the peak-refinement window.
constexpr int kRefineWindow = 7;

/// Halves to even, as the rounding of the system's positions.
int RoundEven(double d)
{
    return static_cast<int>(std::nearbyint(d));
}
} // namespace

CMatchImage::CMatchImage() = default;
CMatchImage::~CMatchImage() = default;

bool CMatchImage::Open(const CTRImage& image, const std::shared_ptr<CTileCache>& pTiles)
{
    m_pDataset.reset();
    m_pHandler.reset();
    m_pTiles.reset();
    m_path = image.GetPath().toUtf8();
    {
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        m_pDataset.reset(GDALDataset::Open(m_path.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    }
    if (!m_pDataset)
        m_pHandler.reset(ossimImageHandlerRegistry::instance()->open(ossimFilename(m_path.constData())));
    if (m_pDataset)
    {
        m_rect = cv::Rect(0, 0, m_pDataset->GetRasterXSize(), m_pDataset->GetRasterYSize());
        // Statistics of a large image without overviews read tens of megabytes: once per image.
        m_dSrcBits = DatasetSourceBits(m_pDataset.get(), kSignificantBits);
        m_bOverviews = false;
        for (int b = 1; b <= m_pDataset->GetRasterCount(); ++b)
            m_bOverviews = m_bOverviews || m_pDataset->GetRasterBand(b)->GetOverviewCount() > 0;
        if (pTiles)
            m_pTiles = std::make_shared<CCachedImage>(pTiles);
    }
    else if (m_pHandler)
        m_rect = cv::Rect(0, 0, static_cast<int>(m_pHandler->getNumberOfSamples()),
                          static_cast<int>(m_pHandler->getNumberOfLines()));
    m_dGsd = image.m_dGsd;
    m_vecBandNames = image.GetBandNames();
    m_vecMatchingBands = image.GetMatchingBands();
    return IsOpen();
}

bool CMatchImage::OpenBeside(const CMatchImage& first)
{
    m_pDataset.reset();
    m_pHandler.reset();
    m_path = first.m_path;
    {
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        if (first.m_pDataset)
            m_pDataset.reset(GDALDataset::Open(m_path.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    }
    if (first.m_pHandler)
        m_pHandler.reset(ossimImageHandlerRegistry::instance()->open(ossimFilename(m_path.constData())));
    m_rect = first.m_rect;
    m_dSrcBits = first.m_dSrcBits;
    m_bOverviews = first.m_bOverviews;
    m_pTiles = first.m_pTiles;
    m_dGsd = first.m_dGsd;
    m_vecBandNames = first.m_vecBandNames;
    m_vecMatchingBands = first.m_vecMatchingBands;
    // The file must still be what the first reader opened.
    if (m_pDataset && (m_pDataset->GetRasterXSize() != m_rect.width || m_pDataset->GetRasterYSize() != m_rect.height ||
                       m_pDataset->GetRasterCount() != first.m_pDataset->GetRasterCount()))
        m_pDataset.reset();
    return IsOpen();
}

int CMatchImage::ReadNative(const cv::Rect& window, cv::Mat& dst) const
{
    if (m_pDataset)
    {
        // GDAL reads a reduced window from an overview where one is near enough; the cache
        // holds full-resolution blocks only.
        const bool bResampled = window.size() != dst.size();
        CBandWindowSource* pSource = m_pTiles && !(bResampled && m_bOverviews) ? m_pTiles.get() : nullptr;
        return LoadDatasetImage(m_pDataset.get(), dst, &window, m_dSrcBits, m_vecBandNames,
                                m_vecMatchingBands, pSource);
    }
    if (m_pHandler)
        return ReadImageWindowOssim(m_pHandler.get(), dst, &window, kSignificantBits,
                                    m_vecBandNames, m_vecMatchingBands);
    return 0;
}

int CMatchImage::ReadWindow(const cv::Rect& window, cv::Mat& dst) const
{
    if (window.width < 1 || window.height < 1 || dst.empty())
        return 0;
    const cv::Rect inside = window & m_rect;
    if (inside == window)
        return ReadNative(window, dst);
    // A window reaching past the image edge: the readers would place the part inside at a whole
    // destination pixel, off by up to one pixel when the window is resampled. Here that part is
    // read pixel for pixel and every destination pixel takes the image pixel under its centre,
    // floor(x0 + (i + 0.5) * w / S), as a read inside the image does; outside the image 0.
    if (inside.empty())
        return 0;
    cv::Mat native(inside.size(), dst.type());
    if (!ReadNative(inside, native))
        return 0;
    const auto pick = [](int i, int nOrigin, int nWindow, int nDst, int nInsideOrigin, int nInside) {
        const int k = static_cast<int>(std::floor(nOrigin + (i + 0.5) * nWindow / nDst)) - nInsideOrigin;
        return k >= 0 && k < nInside ? k : -1;
    };
    // Source column of every destination column, once: the pick is separable.
    std::vector<int> cols(static_cast<size_t>(dst.cols));
    for (int c = 0; c < dst.cols; ++c)
        cols[static_cast<size_t>(c)] = pick(c, window.x, window.width, dst.cols, inside.x, inside.width);
    const size_t nPixel = dst.elemSize();
    for (int r = 0; r < dst.rows; ++r)
    {
        uchar* pOut = dst.ptr(r);
        const int y = pick(r, window.y, window.height, dst.rows, inside.y, inside.height);
        if (y < 0)
        {
            std::memset(pOut, 0, nPixel * static_cast<size_t>(dst.cols));
            continue;
        }
        const uchar* pIn = native.ptr(y);
        if (nPixel == 1)
            for (int c = 0; c < dst.cols; ++c)
                pOut[c] = cols[static_cast<size_t>(c)] < 0 ? 0 : pIn[cols[static_cast<size_t>(c)]];
        else
            for (int c = 0; c < dst.cols; ++c)
            {
                const int x = cols[static_cast<size_t>(c)];
                if (x < 0)
                    std::memset(pOut + c * nPixel, 0, nPixel);
                else
                    std::memcpy(pOut + c * nPixel, pIn + x * nPixel, nPixel);
            }
    }
    return 1;
}

CTiePointMatcher::CTiePointMatcher(int nTemplateSize, int nSearchSize, double dMinCorrelation)
    : m_nT(nTemplateSize), m_nS(nSearchSize), m_dMinCorrelation(dMinCorrelation),
      m_correlation(nTemplateSize, nSearchSize)
{
    m_template.create(m_nT, m_nT, CV_8UC1);
    m_search.create(m_nS, m_nS, CV_8UC1);
    m_corr.create(m_nS - m_nT + 1, m_nS - m_nT + 1, CV_32FC1);
}

bool CTiePointMatcher::Textured(const cv::Mat& patch)
{
    if (cv::countNonZero(patch) != patch.cols * patch.rows)
        return false;
    cv::Scalar mean, stddev;
    cv::meanStdDev(patch, mean, stddev);
    return stddev[0] >= MinStdDev;
}

bool CTiePointMatcher::ReadTemplate(const CMatchImage& ref, int rx, int ry)
{
    const cv::Rect window(rx - m_nT / 2, ry - m_nT / 2, m_nT, m_nT);
    return ref.ReadWindow(window, m_template) && Textured(m_template) && m_correlation.SetTemplate(m_template);
}

bool CTiePointMatcher::MatchInto(const CMatchImage& image, double dRefGsd, int qx, int qy,
                                 Wml::Point2<double>& pos, double& dPeak)
{
    const double g = image.GetGsd();
    if (!(g > 0.0) || !(dRefGsd > 0.0))
        return false;
    const int w = RoundEven(m_nS * dRefGsd / g);
    if (w < 1)
        return false;
    const int x0 = qx - w / 2;
    const int y0 = qy - w / 2;
    if (!image.ReadWindow(cv::Rect(x0, y0, w, w), m_search))
        return false;
    m_correlation.Correlate(m_search, m_corr);
    double dMin = 0.0;
    cv::Point minLoc, maxLoc;
    cv::minMaxLoc(m_corr, &dMin, &dPeak, &minLoc, &maxLoc);
    if (!(dPeak >= m_dMinCorrelation))
        return false;
    if (!Textured(m_search(cv::Rect(maxLoc.x, maxLoc.y, m_nT, m_nT))))
        return false;
    Wml::Point2<double> peak(maxLoc.x, maxLoc.y);
    RefineCorrelationPeak(m_corr, peak);
    // Search pixel i covers image pixels [x0 + i s, x0 + (i + 1) s) of the window's actual scale
    // s = w / S; its centre, in the convention where (0, 0) is the centre of the first pixel,
    // lies at x0 + (i + 0.5) s - 0.5. The template's centre pixel sits at u + T div 2.
    const double s = static_cast<double>(w) / m_nS;
    pos = Wml::Point2<double>(x0 + (m_nT / 2 + peak.X() + 0.5) * s - 0.5,
                              y0 + (m_nT / 2 + peak.Y() + 0.5) * s - 0.5);
    return true;
}

int CTiePointMatcher::MatchPoint(const CTRPoint& raw, const std::vector<const CMatchImage*>& images, CTRPoint& out)
{
    out = CTRPoint();
    if (raw.m_vecColl.size() < 2)
        return 0;
    size_t nRef = 0;
    double dRefGsd = -1.0;
    for (size_t k = 0; k < raw.m_vecColl.size(); ++k)
    {
        const double g = images[static_cast<size_t>(raw.m_vecColl[k].m_nImage)]->GetGsd();
        if (g > dRefGsd)
        {
            dRefGsd = g;
            nRef = k;
        }
    }
    const CTRColl& ref = raw.m_vecColl[nRef];
    const int rx = RoundEven(ref.m_pt.X());
    const int ry = RoundEven(ref.m_pt.Y());
    out = raw;
    out.m_vecColl.clear();
    CTRColl refColl;
    refColl.m_nImage = ref.m_nImage;
    refColl.m_pt = Wml::Point2<double>(rx, ry);
    refColl.m_dWeight = 1.0;
    out.m_vecColl.push_back(refColl);

    if (ReadTemplate(*images[static_cast<size_t>(ref.m_nImage)], rx, ry))
    {
        for (size_t k = 0; k < raw.m_vecColl.size(); ++k)
        {
            if (k == nRef)
                continue;
            const CTRColl& obs = raw.m_vecColl[k];
            Wml::Point2<double> pos;
            double dPeak = 0.0;
            if (!MatchInto(*images[static_cast<size_t>(obs.m_nImage)], dRefGsd, RoundEven(obs.m_pt.X()),
                           RoundEven(obs.m_pt.Y()), pos, dPeak))
                continue;
            CTRColl coll;
            coll.m_nImage = obs.m_nImage;
            coll.m_pt = pos;
            out.m_vecColl.push_back(coll);
        }
    }
    if (out.m_vecColl.size() < 2)
        out.m_vecColl.clear();
    return static_cast<int>(out.m_vecColl.size());
}

void CTiePointMatcher::RefineCorrelationPeak(const cv::Mat& corr, Wml::Point2<double>& peak)
{
    if (corr.empty() || corr.type() != CV_32FC1)
        return;
    const int px = static_cast<int>(peak.X());
    const int py = static_cast<int>(peak.Y());
    if (px >= 1 && py >= 1 && px + 1 < corr.cols && py + 1 < corr.rows)
    {
        // Least-squares quadric a + b x + c y + d x² + e x y + f y² over the 3 x 3 cells around
        // the maximum; its summit is the sub-pixel peak. The cross term follows peaks that are
        // not aligned with the axes (textures are rarely isotropic).
        double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
        for (int j = -1; j <= 1; ++j)
        {
            const float* pRow = corr.ptr<float>(py + j);
            for (int i = -1; i <= 1; ++i)
            {
                const double v = pRow[px + i];
                sx += i * v;
                sy += j * v;
                sxx += (3 * i * i - 2) * v;
                syy += (3 * j * j - 2) * v;
                sxy += i * j * v;
            }
        }
        const double b = sx / 6.0, c = sy / 6.0, d = sxx / 6.0, f = syy / 6.0, e = sxy / 4.0;
        const double det = 4.0 * d * f - e * e;
        // A summit needs a negative-definite quadric; its offset stays within the cell's neighbours.
        if (d < 0.0 && det > 0.0)
        {
            const double dx = (e * c - 2.0 * f * b) / det;
            const double dy = (e * b - 2.0 * d * c) / det;
            if (std::abs(dx) <= 1.0 && std::abs(dy) <= 1.0)
            {
                peak = Wml::Point2<double>(px + dx, py + dy);
                return;
            }
        }
    }
    // Peaks on the map's edge or without a summit: the centroid of the squared values of the
    // cells that exist within the window of half size min(W, 7) div 2.
    const int h = std::min(corr.cols, kRefineWindow) / 2;
    double sx = 0.0, sy = 0.0, sw = 0.0;
    for (int r = std::max(0, py - h + 1); r <= std::min(corr.rows - 1, py + h - 1); ++r)
    {
        const float* pRow = corr.ptr<float>(r);
        for (int c = std::max(0, px - h + 1); c <= std::min(corr.cols - 1, px + h - 1); ++c)
        {
            const float v = pRow[c];
            sx += static_cast<float>(c) * v * v;
            sy += static_cast<float>(r) * v * v;
            sw += v * v;
        }
    }
    if (sw > 0.0)
        peak = Wml::Point2<double>(sx / sw, sy / sw);
}
