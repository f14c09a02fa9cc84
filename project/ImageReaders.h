#pragma once

// Image readers: a window of a GDAL dataset or of an OSSIM image handler into an OpenCV image
// that the caller has created with the size, depth and channel count it wants.
//
// Every reader clips the window to the image, reads it resampled to the destination size (GDAL
// while reading, the OSSIM path afterwards, both to the nearest pixel centre), rescales the samples from the source bit depth to the
// destination depth, converts the channel count, fills the destination with the no-data value
// and copies the result into the part of the destination that the clipped window covers.
//
// Source bit depth `dSrcBits`: -1.0 = the container width of the samples (8, 16, 32, 64);
// -2.0 = the significant bits (GDAL: from band 1's statistics, the smallest n with 2^n above
// the maximum; OSSIM: fixed by the pixel type); any other value is used as given.
//
// All readers return 1 on success and 0 on failure. On failure the destination is left
// untouched: an unreadable window never hands back stale or uninitialised pixels.
// User-interface thread only; no message boxes, no log lines.

#include <opencv2/core.hpp>

#include <QString>

#include <gdal.h>

#include <vector>

class GDALDataset;
class ossimImageHandler;
class QPainter;
class QRect;

/// Every band of the window into `dst`. Channel order: up to 4 bands in reverse band order,
/// more in natural order; the bands' colour interpretations (grey 0, blue 0, green 1, red 2,
/// alpha 3) override it when at most one band is undefined and the result is a proper
/// placement of the bands. Band counts and destination channels that differ are converted
/// (4 to 3 drops channel 3; 3 or 4 to 1 weights channels 0, 1, 2 by 0.299, 0.587, 0.114; 1 to 3
/// or 4 replicates; 3 to 4 adds an opaque alpha; 8 bands to 3 or 1 channels keep bands 2, 3, 5).
/// The value scale is (2^D - 1) / (2^S - 1) for D destination bits and S source bits.
/// @param pWindow  source pixels (column, row, width, height); nullptr for the whole raster.
int ReadDatasetWindow(GDALDataset* pDataset, cv::Mat& dst, const cv::Rect* pWindow, double dSrcBits);

/// Where a GDAL reader takes the pixels of a window from instead of the dataset's own reads: a
/// cache of decoded blocks that the threads reading one image share.
class CBandWindowSource
{
public:
    virtual ~CBandWindowSource() = default;
    /// Bands `bands` (1-based) of the window `read` (inside the raster) into channel c of `tmp`
    /// (created with the buffer's size and one channel per band, samples of type eBufType),
    /// resampled to the nearest pixel centre as one RasterIO per band without overviews gives
    /// them. False when a read fails.
    virtual bool ReadBands(GDALDataset* pDataset, const std::vector<int>& bands, const cv::Rect& read,
                           GDALDataType eBufType, cv::Mat& tmp) = 0;
};

/// The source bit depth that dSrcBits stands for on the dataset (see above; -2.0 takes band 1's
/// statistics, computed when the dataset keeps none), for readers that resolve it once; NaN
/// when there is none.
double DatasetSourceBits(GDALDataset* pDataset, double dSrcBits);

/// The bands named in `selectedBands` (exact, case-sensitive names out of `bandNames`, which
/// holds one name per band in band order) into the destination's channels in that order.
/// Their number must equal the destination's channel count unless both are 1, 3 or 4.
/// The value scale is 2^D / 2^S.
/// `pSource`, when given, reads the pixels (the dataset still gives sizes, types and no-data).
int LoadDatasetImage(GDALDataset* pDataset, cv::Mat& dst, const cv::Rect* pWindow, double dSrcBits,
                     std::vector<QString> bandNames, std::vector<QString> selectedBands,
                     CBandWindowSource* pSource = nullptr);

/// As LoadDatasetImage, through an OSSIM image handler; `bandNames` has one name per input band.
/// The window is resampled to the destination's size as LoadDatasetImage resamples it.
int ReadImageWindowOssim(ossimImageHandler* pHandler, cv::Mat& dst, const cv::Rect* pWindow,
                         double dSrcBits, std::vector<QString> bandNames,
                         std::vector<QString> selectedBands);

/// Draws a window of the dataset as 8-bit colour with its upper-left corner at (nDstX, nDstY).
/// The source width is rounded up to a multiple of 4; the drawn size is the source size times
/// `dZoom`, truncated. `pImage` receives the drawn image (8-bit, 3 channels, BGR; whatever it
/// held is released first). `nDstWidth` and `nDstHeight` are only checked (both at least 2);
/// `dReserved` is not read. Returns 0 when the read fails or there is no active painter.
int DrawDatasetOnDC(GDALDataset* pDataset, QPainter* pPainter, int nDstX, int nDstY,
                    unsigned nDstWidth, unsigned nDstHeight, unsigned nSrcWidth, unsigned nSrcHeight,
                    cv::Mat* pImage, double dZoom, double dReserved, int nSrcX, int nSrcY);

/// Draws the part of a whole dataset that a CAD image placement of window rectangle `place`
/// shows inside the clip rectangle, through DrawDatasetOnDC. Returns 1 when drawn or nothing of
/// the placement is visible, 0 when the dataset or the placement has no size or the read fails.
int DrawDatasetInPlacement(GDALDataset* pDataset, QPainter* pPainter, const QRect& clip, const QRect& place);
