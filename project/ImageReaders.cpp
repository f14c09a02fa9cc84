/*
 * Reads windows of raster images through GDAL or OSSIM into a matrix the caller has allocated,
 * whose size and type decide the scaling and conversion, and paints such windows with QPainter.
 * Both paths first validate their input and clip the window with PlanWindow, then read into a
 * working image of the source's own sample type and resample it to the target region. FinishRead
 * then rescales the samples, converts the channels, fills the destination with no-data and copies
 * the region in. The destination is first written in that last step, so a reader that returns 0
 * leaves it as it was. The drawing functions build on ReadDatasetWindow.
 */
#include "project/ImageReaders.h"

#include <gdal_priv.h>
#include <opencv2/imgproc.hpp>
#include <ossim/imaging/ossimImageHandler.h>
#include <ossim/imaging/ossimImageRenderer.h>

#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

/// How the samples of a source are held while they are worked on.
struct CSampleType
{
    int nDepth = -1;         //!< OpenCV depth of the working image
    int nContainerBits = 0;  //!< bits per sample in the source
};

// Chooses a working depth in which GDAL delivers the samples. Unsigned 32-bit values become
// floats, so those above 2^24 may be rounded, while the container width stays 32. Other types,
// such as the complex ones, are refused.
bool GdalSampleType(GDALDataType eType, CSampleType& type)
{
    switch (eType)
    {
    case GDT_Byte: type = {CV_8U, 8}; return true;
    case GDT_UInt16: type = {CV_16U, 16}; return true;
    case GDT_Int16: type = {CV_16S, 16}; return true;
    case GDT_UInt32: type = {CV_32F, 32}; return true; // no unsigned 32-bit depth: by value
    case GDT_Int32: type = {CV_32S, 32}; return true;
    case GDT_Float32: type = {CV_32F, 32}; return true;
    case GDT_Float64: type = {CV_64F, 64}; return true;
    default: return false;
    }
}

/// Working type of an OSSIM scalar type, with the significant bits that -2.0 stands for.
bool OssimSampleType(ossimScalarType eScalar, CSampleType& type, int& nSignificantBits)
{
    switch (eScalar)
    {
    case OSSIM_UINT8:
    case OSSIM_SINT8: type = {CV_8U, 8}; nSignificantBits = 8; return true;
    // Plain 16-bit data also counts as 11 significant bits. For an 8-bit destination -2.0 thus
    // gives the factor 2^(8-11) = 1/8, and samples from 2048 up saturate at 255.
    case OSSIM_UINT16:
    case OSSIM_USHORT11: type = {CV_16U, 16}; nSignificantBits = 11; return true;
    case OSSIM_SINT16: type = {CV_16S, 16}; nSignificantBits = 16; return true;
    case OSSIM_UINT32:
    case OSSIM_FLOAT32:
    case OSSIM_NORMALIZED_FLOAT: type = {CV_32F, 32}; nSignificantBits = 32; return true;
    case OSSIM_SINT32: type = {CV_32S, 32}; nSignificantBits = 32; return true;
    case OSSIM_FLOAT64:
    case OSSIM_NORMALIZED_DOUBLE: type = {CV_64F, 64}; nSignificantBits = 64; return true;
    default: return false;
    }
}

/// Copies one band buffer of a tile (row after row, the tile's width) into one channel.
template <typename TSource, typename TWork>
void CopyTileBand(const void* pBuffer, cv::Mat& tmp, int nChannel)
{
    const auto* pSource = static_cast<const TSource*>(pBuffer);
    const int nChannels = tmp.channels();
    for (int r = 0; r < tmp.rows; ++r)
    {
        // Channels are interleaved: the pointer starts at the wanted channel and advances by the
        // channel count, so the other channels of each pixel stay untouched.
        auto* pRow = tmp.ptr<TWork>(r) + nChannel;
        const TSource* pIn = pSource + static_cast<size_t>(r) * tmp.cols;
        for (int c = 0; c < tmp.cols; ++c)
            pRow[static_cast<size_t>(c) * nChannels] = static_cast<TWork>(pIn[c]);
    }
}

// Picks the copy by the tile's scalar type. The second template argument has to match the depth
// OssimSampleType assigns to that type, because cv::Mat::ptr does not check it. The tile must also
// be as wide as tmp, which the caller verifies. A band without a buffer gives false.
bool CopyTileBand(const ossimImageData& tile, ossim_uint32 nBand, cv::Mat& tmp, int nChannel)
{
    const void* pBuffer = tile.getBuf(nBand);
    if (!pBuffer)
        return false;
    switch (tile.getScalarType())
    {
    case OSSIM_UINT8:
    case OSSIM_SINT8: CopyTileBand<uchar, uchar>(pBuffer, tmp, nChannel); return true; // bit pattern kept
    case OSSIM_UINT16:
    case OSSIM_USHORT11: CopyTileBand<ushort, ushort>(pBuffer, tmp, nChannel); return true;
    case OSSIM_SINT16: CopyTileBand<short, short>(pBuffer, tmp, nChannel); return true;
    case OSSIM_UINT32: CopyTileBand<quint32, float>(pBuffer, tmp, nChannel); return true;
    case OSSIM_SINT32: CopyTileBand<qint32, int>(pBuffer, tmp, nChannel); return true;
    case OSSIM_FLOAT32:
    case OSSIM_NORMALIZED_FLOAT: CopyTileBand<float, float>(pBuffer, tmp, nChannel); return true;
    case OSSIM_FLOAT64:
    case OSSIM_NORMALIZED_DOUBLE: CopyTileBand<double, double>(pBuffer, tmp, nChannel); return true;
    default: return false;
    }
}

// The reverse of GdalSampleType for the working depths. Where it differs from the band's own type,
// as for unsigned 32-bit bands read as floats, GDAL converts while reading.
GDALDataType GdalBufferType(int nDepth)
{
    switch (nDepth)
    {
    case CV_8U: return GDT_Byte;
    case CV_16U: return GDT_UInt16;
    case CV_16S: return GDT_Int16;
    case CV_32S: return GDT_Int32;
    case CV_32F: return GDT_Float32;
    case CV_64F: return GDT_Float64;
    default: return GDT_Unknown;
    }
}

/// Bits of a destination depth; 0 for a depth the readers do not write.
int DestinationBits(int nDepth)
{
    switch (nDepth)
    {
    case CV_8U:
    case CV_8S: return 8;
    case CV_16U:
    case CV_16S: return 16;
    case CV_32S:
    // Float destinations are scaled like integers of the same width, not to 0..1: full-range
    // scaling from 8 bits multiplies by (2^32 - 1) / 255 = 16843009.
    case CV_32F: return 32;
    case CV_64F: return 64;
    default: return 0;
    }
}

// The readers never allocate the destination, so an empty matrix is refused rather than created.
bool DestinationUsable(const cv::Mat& dst)
{
    return dst.data != nullptr && dst.dims == 2 && dst.cols >= 1 && dst.rows >= 1 &&
           DestinationBits(dst.depth()) != 0;
}

/// The source pixels to read and the part of the destination they fill.
struct CWindowPlan
{
    cv::Rect read;        //!< the window clipped to the image
    cv::Rect region;      //!< where it lands in the destination
    cv::Size requested;   //!< the window's size before clipping
};

// Clips the window to the image and finds the matching part of the destination. For an image 100
// wide, a window at x = -10 of width 40 and a destination 80 wide, the columns 0 to 29 are read;
// the scale is 2, so they land in columns 20 to 79, and 0 to 19 keep the no-data fill. False when
// window and image do not overlap.
bool PlanWindow(int nWidth, int nHeight, const cv::Rect* pWindow, const cv::Size& dstSize,
                CWindowPlan& plan)
{
    if (nWidth < 1 || nHeight < 1)
        return false;
    if (!pWindow)
    {
        plan.read = cv::Rect(0, 0, nWidth, nHeight);
        plan.region = cv::Rect(0, 0, dstSize.width, dstSize.height);
        plan.requested = plan.read.size();
        return true;
    }
    const cv::Rect& w = *pWindow;
    // Added in 64 bits, because x + width can exceed the range of int.
    const long long nRight = static_cast<long long>(w.x) + w.width;
    const long long nBottom = static_cast<long long>(w.y) + w.height;
    if (w.width < 1 || w.height < 1 || w.x >= nWidth || w.y >= nHeight || nRight <= 0 || nBottom <= 0)
        return false;
    const int x0 = std::max(w.x, 0);
    const int y0 = std::max(w.y, 0);
    const int x1 = static_cast<int>(std::min<long long>(nRight, nWidth));
    const int y1 = static_cast<int>(std::min<long long>(nBottom, nHeight));
    plan.read = cv::Rect(x0, y0, x1 - x0, y1 - y0);
    plan.requested = w.size();

    // The scale comes from the window before clipping, so the visible part keeps its size and
    // place when the window overhangs the image.
    const double sx = static_cast<double>(dstSize.width) / w.width;
    const double sy = static_cast<double>(dstSize.height) / w.height;
    const int rx = static_cast<int>((static_cast<double>(x0) - w.x) * sx);
    const int ry = static_cast<int>((static_cast<double>(y0) - w.y) * sy);
    // Rounding may reach one pixel past the destination's edge: keep the region inside.
    const int rw = std::min(static_cast<int>(std::lround(plan.read.width * sx)), dstSize.width - rx);
    const int rh = std::min(static_cast<int>(std::lround(plan.read.height * sy)), dstSize.height - ry);
    plan.region = cv::Rect(rx, ry, rw, rh);
    // A thin overlap can round to nothing: one source column of a window 100 wide, in a
    // destination 10 wide, gives lround(0.1) = 0, and the read is refused.
    return plan.read.width >= 1 && plan.read.height >= 1 && rw >= 1 && rh >= 1;
}

/// Source depth S for the rescaling; false when no usable depth results.
bool SourceBitsGdal(GDALRasterBand* pBand1, const CSampleType& type, double dSrcBits, double& dBits)
{
    // -1.0 asks for the container width, -2.0 for the bits that band 1 really uses; other values
    // are taken as the depth itself, fractions included.
    if (dSrcBits == -1.0)
        dBits = type.nContainerBits;
    else if (dSrcBits == -2.0)
    {
        dBits = type.nContainerBits;
        if (pBand1->GetRasterDataType() == GDT_Byte)
            dBits = 8;
        else
        {
            double dMin = 0.0, dMax = 0.0, dMean = 0.0, dStdDev = 0.0;
            CPLErr eErr;
            {
                // Silences GDAL only while the statistics are fetched, since failing to get them
                // is an expected case with a fallback.
                CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
                // The first TRUE accepts approximate statistics, so the maximum may come from a
                // sample of the pixels; the second has them computed when none are stored, which
                // can take time on a large image.
                eErr = pBand1->GetStatistics(TRUE, TRUE, &dMin, &dMax, &dMean, &dStdDev);
            }
            // Without statistics, or with a maximum of 2^31 or more, the container width holds.
            if (eErr == CE_None)
                for (int n = 0; n <= 31; ++n)
                    if (std::ldexp(1.0, n) > dMax)
                    {
                        // A maximum below 1 (all zero, or fractions) counts as one bit, so
                        // that the scale stays finite.
                        dBits = std::max(n, 1);
                        // The first power of two strictly above the maximum wins: 2047 gives 11
                        // bits because 2048 > 2047, while 2048 gives 12.
                        break;
                    }
        }
    }
    else
        dBits = dSrcBits;
    return std::isfinite(dBits);
}

// ReadDatasetWindow uses FullRange, which maps the largest source value exactly onto the largest
// destination value; the named-band readers use PowerOfTwo, which amounts to a shift of the bits.
enum class EScale
{
    FullRange,   //!< (2^D - 1) / (2^S - 1)
    PowerOfTwo   //!< 2^D / 2^S
};

// From 11 to 8 bits, FullRange gives 255 / 2047, about 0.1246, and PowerOfTwo gives 1/8. The final
// test rejects depths without a usable factor: FullRange with 0 source bits divides by zero, and a
// negative depth makes it negative.
bool ScaleFactor(EScale eScale, int nDstBits, double dSrcBits, double& dFactor)
{
    if (eScale == EScale::FullRange)
        dFactor = (std::ldexp(1.0, nDstBits) - 1.0) / (std::exp2(dSrcBits) - 1.0);
    else
        dFactor = std::exp2(nDstBits - dSrcBits);
    return std::isfinite(dFactor) && dFactor > 0.0;
}

/// Reads band bands[c] of the clipped window into channel c of a new image of the buffer size.
bool ReadGdalBands(GDALDataset* pDataset, const std::vector<int>& bands, const cv::Rect& read,
                   const cv::Size& bufSize, int nDepth, cv::Mat& tmp, CBandWindowSource* pSource)
{
    const int nChannels = static_cast<int>(bands.size());
    tmp.create(bufSize, CV_MAKETYPE(nDepth, nChannels));
    // A given source replaces the RasterIO loop entirely; it has to fill tmp, already allocated
    // with the buffer size, and its result is returned as it is.
    if (pSource)
        return pSource->ReadBands(pDataset, bands, read, GdalBufferType(nDepth), tmp);
    const int nBytes = static_cast<int>(CV_ELEM_SIZE1(nDepth));
    for (int c = 0; c < nChannels; ++c)
    {
        // Each band is written straight into its channel: for three 16-bit channels the bands
        // start at bytes 0, 2 and 4 with a pixel spacing of 6. The line spacing is the matrix
        // step. When the buffer size differs from the window, RasterIO resamples.
        GDALRasterBand* pBand = pDataset->GetRasterBand(bands[c]);
        if (!pBand ||
            pBand->RasterIO(GF_Read, read.x, read.y, read.width, read.height, tmp.data + c * nBytes,
                            bufSize.width, bufSize.height, GdalBufferType(nDepth),
                            static_cast<GSpacing>(nChannels) * nBytes,
                            static_cast<GSpacing>(tmp.step[0]), nullptr) != CE_None)
            return false;
    }
    return true;
}

// Largest value of an integer depth, 1.0 for floats. Alpha is added after the rescaling, so this
// is already a value of the destination depth.
double OpaqueAlpha(int nDepth)
{
    switch (nDepth)
    {
    case CV_8U: return 255.0;
    case CV_8S: return 127.0;
    case CV_16U: return 65535.0;
    case CV_16S: return 32767.0;
    case CV_32S: return 2147483647.0;
    default: return 1.0;
    }
}

// Asked before anything is read, so that an impossible combination costs no input. The eight-band
// case is open only to ReadDatasetWindow; eight bands into eight channels pass as equal counts.
bool ChannelConversionExists(int nIn, int nOut, bool bEightBands)
{
    if (nIn == nOut)
        return true;
    const auto is134 = [](int n) { return n == 1 || n == 3 || n == 4; };
    if (is134(nIn) && is134(nOut))
        return true;
    return bEightBands && nIn == 8 && (nOut == 3 || nOut == 1);
}

/// Channel conversion of the readers for any depth: 4 to 3 drops channel 3, 3 or 4 to 1 weights
/// channels 0, 1, 2 by 0.299, 0.587, 0.114, 1 to 3 or 4 replicates, to 4 adds an opaque alpha,
/// 8 to 3 or 1 keeps channels 1, 2, 4 (then grey).
void ConvertChannels(const cv::Mat& in, int nOut, cv::Mat& out)
{
    const int nIn = in.channels();
    if (nIn == nOut)
    {
        // Shares the pixels instead of copying them; FillAndCopy makes the copy into the
        // destination.
        out = in;
        return;
    }
    if (nIn == 8)
    {
        cv::Mat three(in.size(), CV_MAKETYPE(in.depth(), 3));
        // Pairs of source and target channel: 1 to 0, 2 to 1 and 4 to 2. The three-channel result
        // then takes the ordinary route, which ends at once for three channels and continues to
        // grey for one.
        const int pairs[] = {1, 0, 2, 1, 4, 2};
        cv::mixChannels(&in, 1, &three, 1, pairs, 3);
        ConvertChannels(three, nOut, out);
        return;
    }
    if (nOut == 1)
    {
        if (nIn == 3)
            cv::transform(in, out, cv::Matx13d(0.299, 0.587, 0.114));
        else
            cv::transform(in, out, cv::Matx14d(0.299, 0.587, 0.114, 0.0));
        return;
    }
    std::vector<cv::Mat> planes;
    cv::split(in, planes);
    if (nIn == 1)
        planes.assign(3, planes[0]);
    // Drops the alpha plane of a four-channel input; with one or three channels there are already
    // three planes here. The opaque alpha is appended after this step, or it would be cut off
    // again.
    planes.resize(3);
    if (nOut == 4)
        planes.emplace_back(in.size(), in.depth(), cv::Scalar(OpaqueAlpha(in.depth())));
    cv::merge(planes, out);
}

/// Sets the whole destination to (no-data, 0, 0, ...) and copies the result into the region.
int FillAndCopy(cv::Mat& dst, const cv::Rect& region, double dNoData, const cv::Mat& result)
{
    // Checked before the first write, so a mismatch returns 0 with the destination untouched.
    if (result.type() != dst.type() || result.size() != region.size())
        return 0;
    const int nChannels = dst.channels();
    std::vector<double> fill(static_cast<size_t>(nChannels), 0.0);
    fill[0] = dNoData;
    cv::Mat pixel;
    // Turns the fill values into one pixel of the destination type, saturating: a no-data value of
    // -9999 becomes 0 in an 8-bit destination. The value is not multiplied by the scale factor.
    cv::Mat(1, nChannels, CV_64F, fill.data()).reshape(nChannels, 1).convertTo(pixel, dst.depth());
    const size_t nPixelBytes = dst.elemSize();
    // Builds the first row pixel by pixel and copies it to the others. Going through ptr(r)
    // respects the row step, so a destination that is a view into a larger matrix works and its
    // surroundings stay as they are.
    uchar* pRow0 = dst.ptr(0);
    for (int c = 0; c < dst.cols; ++c)
        std::memcpy(pRow0 + c * nPixelBytes, pixel.data, nPixelBytes);
    for (int r = 1; r < dst.rows; ++r)
        std::memcpy(dst.ptr(r), pRow0, nPixelBytes * dst.cols);
    result.copyTo(dst(region));
    return 1;
}

/// Rescaling, channel conversion, fill and copy, shared by all readers. `tmp` is consumed.
int FinishRead(cv::Mat& tmp, double dFactor, double dNoData, const cv::Rect& region, cv::Mat& dst)
{
    // Rescaling comes before the channel conversion, so that an added alpha is not scaled. With
    // factor 1 and equal depth the samples pass unchanged; otherwise convertTo rounds and
    // saturates.
    if (dFactor != 1.0 || tmp.depth() != dst.depth())
    {
        cv::Mat scaled;
        tmp.convertTo(scaled, dst.depth(), dFactor, 0.0);
        tmp = scaled;
    }
    cv::Mat result;
    ConvertChannels(tmp, dst.channels(), result);
    return FillAndCopy(dst, region, dNoData, result);
}

/// The common GDAL read: bands[c] (1-based) into channel c, then the shared finish.
int ReadGdal(GDALDataset* pDataset, cv::Mat& dst, const cv::Rect* pWindow, double dSrcBits,
             const std::vector<int>& bands, EScale eScale, bool bEightBands, CBandWindowSource* pSource = nullptr)
{
    // Band 1 stands for the whole dataset: its sample type, source depth and no-data value are
    // applied to all the bands read.
    GDALRasterBand* pBand1 = pDataset->GetRasterBand(1);
    CSampleType type;
    if (!pBand1 || bands.empty() || bands.size() > CV_CN_MAX ||
        !GdalSampleType(pBand1->GetRasterDataType(), type))
        return 0;
    if (!ChannelConversionExists(static_cast<int>(bands.size()), dst.channels(), bEightBands))
        return 0;
    CWindowPlan plan;
    if (!PlanWindow(pDataset->GetRasterXSize(), pDataset->GetRasterYSize(), pWindow, dst.size(), plan))
        return 0;
    double dBits = 0.0, dFactor = 1.0;
    if (!SourceBitsGdal(pBand1, type, dSrcBits, dBits) ||
        !ScaleFactor(eScale, DestinationBits(dst.depth()), dBits, dFactor))
        return 0;

    // ECW decoders are read at native size and enlarged here when the destination is larger.
    GDALDriver* pDriver = pDataset->GetDriver();
    const char* pszDriver = pDriver ? pDriver->GetDescription() : "";
    // Compares with the window's size before clipping, so a window overhanging the image is
    // treated like one inside it.
    const bool bEnlarge = (std::strcmp(pszDriver, "ECW") == 0 || std::strcmp(pszDriver, "JP2ECW") == 0) &&
                          (dst.cols > plan.requested.width || dst.rows > plan.requested.height);
    try
    {
        cv::Mat tmp;
        // When enlarging, the buffer has the size of the clipped window, so no resampling takes
        // place during the read, and pSource is left out; in the other case the reader delivers
        // the region's size directly.
        if (!ReadGdalBands(pDataset, bands, plan.read, bEnlarge ? plan.read.size() : plan.region.size(),
                           type.nDepth, tmp, bEnlarge ? nullptr : pSource))
            return 0;
        if (bEnlarge)
        {
            cv::Mat enlarged;
            cv::resize(tmp, enlarged, plan.region.size(), 0.0, 0.0, cv::INTER_LINEAR);
            tmp = enlarged;
        }
        return FinishRead(tmp, dFactor, pBand1->GetNoDataValue(), plan.region, dst);
    }
    catch (const cv::Exception&)
    {
        return 0;
    }
}

/// Band number for each channel of ReadDatasetWindow's working image.
std::vector<int> DatasetChannelBands(GDALDataset* pDataset)
{
    const int n = pDataset->GetRasterCount();
    std::vector<int> channelOfBand(static_cast<size_t>(n));
    // Default order: up to four bands are reversed, so red, green, blue land in channels 2, 1, 0
    // as OpenCV expects; with more bands, band k goes to channel k - 1.
    for (int k = 0; k < n; ++k)
        channelOfBand[k] = n <= 4 ? n - 1 - k : k;

    int nUndefined = 0;
    for (int k = 1; k <= n; ++k)
        if (pDataset->GetRasterBand(k)->GetColorInterpretation() == GCI_Undefined)
            ++nUndefined;
    // With two or more bands of undefined colour the tags are ignored and the default order stays.
    if (nUndefined <= 1)
    {
        std::vector<int> byColour = channelOfBand;
        for (int k = 0; k < n; ++k)
        {
            switch (pDataset->GetRasterBand(k + 1)->GetColorInterpretation())
            {
            case GCI_GrayIndex: byColour[k] = 0; break;
            case GCI_RedBand: byColour[k] = 2; break;
            case GCI_GreenBand: byColour[k] = 1; break;
            case GCI_BlueBand: byColour[k] = 0; break;
            case GCI_AlphaBand: byColour[k] = 3; break;
            // A single undefined band among four is placed as the alpha channel: red, green, blue,
            // undefined become channels 2, 1, 0, 3, where the default order would give 3, 2, 1, 0.
            case GCI_Undefined:
                if (n > 3)
                    byColour[k] = 3;
                else if (n == 1)
                    byColour[k] = 0;
                break;
            default: break;
            }
        }
        // Colours take over only when each band gets a channel of its own that exists (a
        // grey+alpha image or a single band tagged red keeps the default order).
        std::vector<char> used(static_cast<size_t>(n), 0);
        bool bPlacement = true;
        for (int c : byColour)
        {
            if (c < 0 || c >= n || used[c])
            {
                bPlacement = false;
                break;
            }
            used[c] = 1;
        }
        if (bPlacement)
            channelOfBand = byColour;
    }
    // Inverts the table from channel-of-band to band-of-channel: {2, 1, 0} gives the bands {3, 2,
    // 1}. Each element is set only because both orders use every channel exactly once.
    std::vector<int> bands(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        bands[channelOfBand[k]] = k + 1;
    return bands;
}

/// Zero-based positions of the selected names in the band names, after the list checks of the
/// named-band readers; false when a check fails or a name is missing.
bool SelectBands(size_t nBands, int nDstChannels, const std::vector<QString>& bandNames,
                 const std::vector<QString>& selectedBands, std::vector<int>& indexes)
{
    const auto is134 = [](size_t n) { return n == 1 || n == 3 || n == 4; };
    // The name list must be as long as the band count, since a name's position in it is used as
    // the band's position.
    if (bandNames.size() != nBands || selectedBands.empty() || selectedBands.size() > CV_CN_MAX)
        return false;
    // Equal counts pass for any number of channels; different ones only among 1, 3 and 4, the
    // cases ConvertChannels handles without the eight-band rule.
    if (selectedBands.size() != static_cast<size_t>(nDstChannels) &&
        !(is134(selectedBands.size()) && is134(static_cast<size_t>(nDstChannels))))
        return false;
    indexes.clear();
    for (const QString& sName : selectedBands)
    {
        // With repeated band names the first match is taken; a name selected twice reads the same
        // band into two channels.
        const auto it = std::find(bandNames.begin(), bandNames.end(), sName);
        if (it == bandNames.end())
            return false;
        indexes.push_back(static_cast<int>(it - bandNames.begin()));
    }
    return true;
}

} // namespace

// Picks the bands itself from their colour tags, uses full-range scaling and is the one reader
// that accepts eight bands for a three-channel or grey destination.
int ReadDatasetWindow(GDALDataset* pDataset, cv::Mat& dst, const cv::Rect* pWindow, double dSrcBits)
{
    if (!pDataset || !DestinationUsable(dst) || pDataset->GetRasterCount() < 1)
        return 0;
    return ReadGdal(pDataset, dst, pWindow, dSrcBits, DatasetChannelBands(pDataset), EScale::FullRange, true);
}

// Reads bands by name, in the order of selectedBands, so the caller decides the channel order;
// colour tags play no part.
int LoadDatasetImage(GDALDataset* pDataset, cv::Mat& dst, const cv::Rect* pWindow, double dSrcBits,
                     std::vector<QString> bandNames, std::vector<QString> selectedBands,
                     CBandWindowSource* pSource)
{
    if (!pDataset || !DestinationUsable(dst))
        return 0;
    std::vector<int> indexes;
    if (!SelectBands(static_cast<size_t>(pDataset->GetRasterCount()), dst.channels(), bandNames,
                     selectedBands, indexes))
        return 0;
    // SelectBands counts from 0, GDAL numbers its bands from 1.
    for (int& k : indexes)
        ++k;
    return ReadGdal(pDataset, dst, pWindow, dSrcBits, indexes, EScale::PowerOfTwo, false, pSource);
}

// Gives the source depth the GDAL readers would use for the same dSrcBits, through the same code.
// Failure is reported as NaN, which has to be tested with std::isnan because it compares unequal
// to everything.
double DatasetSourceBits(GDALDataset* pDataset, double dSrcBits)
{
    GDALRasterBand* pBand1 = pDataset ? pDataset->GetRasterBand(1) : nullptr;
    CSampleType type;
    double dBits = 0.0;
    if (!pBand1 || !GdalSampleType(pBand1->GetRasterDataType(), type) || !SourceBitsGdal(pBand1, type, dSrcBits, dBits))
        return std::numeric_limits<double>::quiet_NaN();
    return dBits;
}

int ReadImageWindowOssim(ossimImageHandler* pHandler, cv::Mat& dst, const cv::Rect* pWindow,
                         double dSrcBits, std::vector<QString> bandNames,
                         std::vector<QString> selectedBands)
{
    if (!pHandler || !pHandler->isOpen() || !DestinationUsable(dst))
        return 0;
    const ossimScalarType eScalar = pHandler->getOutputScalarType();
    CSampleType type;
    int nSignificantBits = 0;
    std::vector<int> indexes;
    if (!OssimSampleType(eScalar, type, nSignificantBits) ||
        !SelectBands(pHandler->getNumberOfInputBands(), dst.channels(), bandNames, selectedBands, indexes))
        return 0;
    const ossimIrect bounds = pHandler->getBoundingRect(0);
    CWindowPlan plan;
    if (!PlanWindow(static_cast<int>(bounds.width()), static_cast<int>(bounds.height()), pWindow, dst.size(), plan))
        return 0;
    // Here -2.0 takes the fixed number from OssimSampleType; unlike in the GDAL readers, no
    // statistics are computed.
    const double dBits = dSrcBits == -1.0 ? type.nContainerBits : dSrcBits == -2.0 ? nSignificantBits : dSrcBits;
    double dFactor = 1.0;
    if (!ScaleFactor(EScale::PowerOfTwo, DestinationBits(dst.depth()), dBits, dFactor))
        return 0;

    // The reference-counted pointers release the renderer and the tile on every way out of the
    // function.
    ossimRefPtr<ossimImageRenderer> renderer = new ossimImageRenderer(pHandler);
    const cv::Rect& r = plan.read;
    // OSSIM rectangles include their last pixel, hence the -1: a window at x = 0 of width 256 ends
    // at 255.
    const ossimIrect rect(ossimIpt(r.x, r.y), ossimIpt(r.x + r.width - 1, r.y),
                          ossimIpt(r.x + r.width - 1, r.y + r.height - 1), ossimIpt(r.x, r.y + r.height - 1));
    ossimRefPtr<ossimImageData> tile = renderer->getTile(rect, 0);
    // CopyTileBand relies on the tile having exactly this size and type; with another width it
    // would step through the rows wrongly or read past the buffer. An OSSIM_NULL tile carries no
    // pixels.
    if (!tile || tile->getDataObjectStatus() == OSSIM_NULL || tile->getScalarType() != eScalar ||
        tile->getWidth() != static_cast<ossim_uint32>(r.width) ||
        tile->getHeight() != static_cast<ossim_uint32>(r.height))
        return 0;
    try
    {
        // The window is held at full source resolution whatever the destination's size, so memory
        // grows with the window.
        cv::Mat tmp(plan.read.size(), CV_MAKETYPE(type.nDepth, static_cast<int>(indexes.size())));
        for (size_t k = 0; k < indexes.size(); ++k)
            if (!CopyTileBand(*tile, static_cast<ossim_uint32>(indexes[k]), tmp, static_cast<int>(k)))
                return 0;
        // Scaled to the destination as GDAL resamples a window read: destination pixel i takes
        // the source pixel under its centre, floor((i + 0.5) * source size / destination size).
        if (plan.region.size() != plan.read.size())
        {
            cv::Mat mapX(1, plan.region.width, CV_32FC1), mapY(plan.region.height, 1, CV_32FC1);
            // Reducing 4 pixels to 2 picks the sources 1 and 3; enlarging 2 to 4 picks 0, 0, 1, 1.
            // The minimum keeps the index inside the source.
            const auto pick = [](int i, int nSrc, int nDst) {
                return static_cast<float>(std::min(nSrc - 1, static_cast<int>(std::floor((i + 0.5) * nSrc / nDst))));
            };
            for (int i = 0; i < plan.region.width; ++i)
                mapX.at<float>(0, i) = pick(i, plan.read.width, plan.region.width);
            for (int i = 0; i < plan.region.height; ++i)
                mapY.at<float>(i, 0) = pick(i, plan.read.height, plan.region.height);
            cv::Mat scaled;
            cv::remap(tmp, scaled, cv::repeat(mapX, plan.region.height, 1), cv::repeat(mapY, 1, plan.region.width),
                      cv::INTER_NEAREST);
            tmp = scaled;
        }
        return FinishRead(tmp, dFactor, pHandler->getNullPixelValue(0), plan.region, dst);
    }
    catch (const cv::Exception&)
    {
        return 0;
    }
}

// Reads the window at the given zoom into *pImage and paints it at its own size; nDstWidth and
// nDstHeight are only checked to be at least 2 and do not scale it. The image is handed back even
// when no active painter is given, although the result is then 0.
int DrawDatasetOnDC(GDALDataset* pDataset, QPainter* pPainter, int nDstX, int nDstY,
                    unsigned nDstWidth, unsigned nDstHeight, unsigned nSrcWidth, unsigned nSrcHeight,
                    cv::Mat* pImage, double dZoom, double /*dReserved*/, int nSrcX, int nSrcY)
{
    if (!pDataset || !pImage || nDstWidth < 2 || nDstHeight < 2)
        return 0;
    // Rounds the width up to a multiple of 4, so 10 becomes 12. Columns past the image's edge are
    // clipped by PlanWindow and show the no-data fill.
    const unsigned nReadWidth = (nSrcWidth + 3u) / 4u * 4u;
    const double dDrawnWidth = std::trunc(nReadWidth * dZoom);
    const double dDrawnHeight = std::trunc(nSrcHeight * dZoom);
    constexpr double kMaxSide = std::numeric_limits<int>::max();
    *pImage = cv::Mat();
    CSampleType type;
    GDALRasterBand* pBand1 = pDataset->GetRasterBand(1);
    if (!pBand1 || !GdalSampleType(pBand1->GetRasterDataType(), type))
        return 0;
    // Written as a negated condition so that a zoom of NaN, for which each comparison is false, is
    // refused too. The upper limits protect the conversions to int that follow.
    if (!(dDrawnWidth >= 1.0 && dDrawnHeight >= 1.0 && dDrawnWidth <= kMaxSide && dDrawnHeight <= kMaxSide) ||
        nReadWidth > kMaxSide || nSrcHeight > kMaxSide)
        return 0;

    const cv::Rect window(nSrcX, nSrcY, static_cast<int>(nReadWidth), static_cast<int>(nSrcHeight));
    cv::Mat drawn(static_cast<int>(dDrawnHeight), static_cast<int>(dDrawnWidth), CV_8UC3);
    // Above zoom 1 the window is read at native size and smoothed while enlarging; at 1 or below
    // the reader reduces it during the read.
    if (dZoom > 1.0)
    {
        cv::Mat source(window.height, window.width, CV_8UC3);
        if (!ReadDatasetWindow(pDataset, source, &window, -2.0))
            return 0;
        cv::resize(source, drawn, drawn.size(), 0.0, 0.0, cv::INTER_LINEAR);
    }
    else if (!ReadDatasetWindow(pDataset, drawn, &window, -2.0))
        return 0;
    *pImage = drawn;

    if (!pPainter || !pPainter->isActive())
        return 0;
    QImage image(drawn.cols, drawn.rows, QImage::Format_RGB888);
    if (image.isNull())
        return 0;
    // Wraps the QImage's own buffer, with its padded row length, so that cvtColor writes into it
    // without another copy. This depends on size and type matching the output; otherwise OpenCV
    // would allocate a new buffer and the image would stay unfilled.
    cv::Mat rgb(drawn.rows, drawn.cols, CV_8UC3, image.bits(), static_cast<size_t>(image.bytesPerLine()));
    cv::cvtColor(drawn, rgb, cv::COLOR_BGR2RGB);
    pPainter->save();
    pPainter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    pPainter->drawImage(QPoint(nDstX, nDstY), image);
    pPainter->restore();
    return 1;
}

// Finds which source pixels are visible and draws only those. The scale is taken from the widths
// and used for both directions. Returns 1 when nothing is visible, since there is nothing to draw.
int DrawDatasetInPlacement(GDALDataset* pDataset, QPainter* pPainter, const QRect& clip, const QRect& place)
{
    if (!pDataset)
        return 0;
    const int nDsWidth = pDataset->GetRasterXSize(), nDsHeight = pDataset->GetRasterYSize();
    if (nDsWidth <= 0 || nDsHeight <= 0 || place.width() <= 0)
        return 0;
    const double dScale = double(place.width()) / nDsWidth;
    const QRect vis = clip.intersected(place);
    if (vis.isEmpty())
        return 1;
    const int nSrcX = std::clamp(int((vis.left() - place.left()) / dScale), 0, nDsWidth - 1);
    const int nSrcY = std::clamp(int((vis.top() - place.top()) / dScale), 0, nDsHeight - 1);
    // The start index is at most the last pixel, so at least one pixel remains and the upper bound
    // never falls below 1, which std::clamp requires.
    const int nSrcW = std::clamp(int(std::ceil(vis.width() / dScale)), 1, nDsWidth - nSrcX);
    const int nSrcH = std::clamp(int(std::ceil(vis.height() / dScale)), 1, nDsHeight - nSrcY);
    // The image DrawDatasetOnDC hands back is a local, released after the drawing.
    cv::Mat drawn;
    // The position is computed back from the whole source pixel, not from the clip edge, so the
    // image stays on its grid while scrolling. At scale 4 a clip starting 10 pixels in gives
    // source pixel 2 and a start at 8.
    const int nDstX = place.left() + int(std::lround(nSrcX * dScale));
    const int nDstY = place.top() + int(std::lround(nSrcY * dScale));
    // The minimum of 2 only satisfies the size check in DrawDatasetOnDC, so that a visible strip
    // one pixel wide is still drawn.
    return DrawDatasetOnDC(pDataset, pPainter, nDstX, nDstY, unsigned(std::max(vis.width(), 2)),
                           unsigned(std::max(vis.height(), 2)), unsigned(nSrcW), unsigned(nSrcH), &drawn, dScale,
                           0.0, nSrcX, nSrcY);
}
