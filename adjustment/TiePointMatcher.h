#pragma once

// Normalised cross-correlation of one tie point: a template around the point in the reference
// image, searched in a window of every other image that sees it, resampled to the reference's
// ground sample distance.

#include "adjustment/TemplateCorrelation.h"
#include "wml/WmlVector2.h"

#include <gdal_priv.h>
#include <opencv2/core.hpp>

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class CCachedImage;
class CTileCache;
class CTRImage;
class CTRPoint;
class ossimImageHandler;

/// One project image opened for window reads: through GDAL, or through the sensor-model
/// library's image handlers when GDAL cannot open it. Not shared between threads: every thread
/// of a search opens its own, beside the first (OpenBeside), so that the image's statistics
/// are computed once and its decoded blocks are kept once for all of them.
class CMatchImage
{
public:
    CMatchImage();
    ~CMatchImage();
    CMatchImage(const CMatchImage&) = delete;
    CMatchImage& operator=(const CMatchImage&) = delete;

    /// Opens the image's file and takes its GSD, band names and matching bands, and its sample
    /// depth (from band 1's statistics where the image needs them). With pTiles, the blocks that
    /// GDAL decodes go through that cache. False when neither reader opens it.
    bool Open(const CTRImage& image, const std::shared_ptr<CTileCache>& pTiles = nullptr);
    /// Opens the file of `first` (open) again for another thread, with first's GSD, bands,
    /// sample depth and tile cache. False when the file cannot be opened.
    bool OpenBeside(const CMatchImage& first);
    bool IsOpen() const { return m_pDataset || m_pHandler; }
    double GetGsd() const { return m_dGsd; }

    /// The window (column, row, width, height in image pixels) resampled to dst's size (nearest
    /// pixel), the samples scaled from the image's significant bits (the readers' -2.0 rule);
    /// outside the image 0. Returns 1, or 0 when the read fails.
    int ReadWindow(const cv::Rect& window, cv::Mat& dst) const;

private:
    int ReadNative(const cv::Rect& window, cv::Mat& dst) const;

    GDALDatasetUniquePtr m_pDataset;
    std::unique_ptr<ossimImageHandler> m_pHandler;
    QByteArray m_path;
    double m_dSrcBits = 0.0;                ///< source depth of the GDAL reads
    bool m_bOverviews = false;              ///< GDAL may read resampled windows from overviews
    std::shared_ptr<CCachedImage> m_pTiles; ///< the image in the search's tile cache, or null
    cv::Rect m_rect;   ///< the image's pixels
    double m_dGsd = 0.0;
    std::vector<QString> m_vecBandNames;
    std::vector<QString> m_vecMatchingBands;
};

/// The matching of one point: template size T, search size S and least correlation cc, with
/// the three working images and the correlation's buffers allocated once. One matcher per
/// thread.
class CTiePointMatcher
{
public:
    /// Least standard deviation (grey levels) of a template or matched patch.
    static constexpr double MinStdDev = 2.5;

    CTiePointMatcher(int nTemplateSize, int nSearchSize, double dMinCorrelation);

    /// Matches `raw` (at least two observations; image indexes into `images`, each open) into
    /// `out`: a copy of `raw` whose observations are the reference (the first of the largest
    /// GSD, at its whole-pixel position) followed by every other observation that matched,
    /// or none when fewer than two remain. Returns the number of observations of `out`.
    int MatchPoint(const CTRPoint& raw, const std::vector<const CMatchImage*>& images, CTRPoint& out);

    /// Reads the T x T template centred on the whole-pixel position (rx, ry) of the reference;
    /// false when the read fails or the template has a zero pixel or is too flat.
    bool ReadTemplate(const CMatchImage& ref, int rx, int ry);
    /// Searches the template read last in the S x S window of `image` around the whole-pixel
    /// position (qx, qy); dRefGsd is the reference's GSD. On success `pos` is the matched
    /// position of the template's centre pixel in image pixels (centre of the first pixel is
    /// (0, 0)), and `dPeak` the correlation maximum. False when the read fails, the maximum is
    /// below cc, or the matched patch has a zero pixel or is too flat.
    bool MatchInto(const CMatchImage& image, double dRefGsd, int qx, int qy, Wml::Point2<double>& pos,
                   double& dPeak);

    /// Moves `peak` (in: the integer maximum of `corr`, 32-bit float, one channel) to the summit
    /// of the least-squares quadric through the 3 x 3 cells around it. On the map's edge, or
    /// where the cells have no summit, the centroid of the squared values of the cells of the
    /// map within the window of half size min(W, 7) div 2 is taken instead. Either way the
    /// result is in the map's cell units: cell c stands for the template placed with its first
    /// column on search column c.
    static void RefineCorrelationPeak(const cv::Mat& corr, Wml::Point2<double>& peak);

    const cv::Mat& Correlation() const { return m_corr; }

private:
    /// Every pixel non-zero and a standard deviation of at least MinStdDev.
    static bool Textured(const cv::Mat& patch);

    int m_nT;
    int m_nS;
    double m_dMinCorrelation;
    cv::Mat m_template; ///< T x T, 8-bit
    cv::Mat m_search;   ///< S x S, 8-bit
    cv::Mat m_corr;     ///< (S - T + 1)², 32-bit float
    CTemplateCorrelation m_correlation;
};
