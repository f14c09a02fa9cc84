/*
 * Cuts a chip around the point from each usable image, shows one chip at a time in a CChipView and
 * turns mouse and key input into positions in the caller's initial and result arrays. Validate has
 * to succeed first, as it sizes m_chips and finds the finest ground sample distance that LoadChip
 * scales by. A chip keeps the raw samples, a stretched 8-bit copy made on demand, and the matrices
 * between image and chip pixels. Measuring, correlation and the saved pictures all work through
 * those matrices. The stretch runs in tenths of a binary logarithm, from the sliders to the files
 * beside the chips.
 */
#include "measurement/CollimationModel.h"

#include "adjustment/TiePointMatcher.h"
#include "geometry/GeometryDefs.h"
#include "nertools/nertools.h"
#include "nertools/IniFile.h"
#include "project/ImageReaders.h"
#include "project/LogMessage.h"
#include "project/MakeValidFileName.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimConstants.h>

#include <gdal_priv.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QFileInfo>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr int kColorMeasured = 3;
constexpr int kColorNotMeasured = 2;
// The cross drawn in SaveSnapshots has fixed coordinates around (200, 200), half this size, so
// both must change together.
constexpr int kPictureSize = 400;
const char* const kStretchSection = "HistogramMinMax";

/// The wait cursor while an object lives (nothing without a GUI application).
class CWaitCursor
{
public:
    CWaitCursor()
        : m_bOn(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_bOn)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~CWaitCursor()
    {
        if (m_bOn)
            QGuiApplication::restoreOverrideCursor();
    }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool m_bOn;
};

/// An 8-bit chip part of one or three channels as one grey channel.
void ToGrey(const cv::Mat& part, cv::Mat& grey)
{
    if (part.channels() == 3)
        cv::cvtColor(part, grey, cv::COLOR_RGB2GRAY);
    else
        part.copyTo(grey);
}

bool IsNotMeasured(const Wml::Point2<double>& p)
{
    return p.X() == NOT_MEASURED || p.Y() == NOT_MEASURED;
}

const Wml::Point2<double> kNotMeasured(NOT_MEASURED, NOT_MEASURED);

cv::Mat Translation(double dX, double dY)
{
    cv::Mat m = cv::Mat::eye(3, 3, CV_32F);
    m.at<float>(0, 2) = float(dX);
    m.at<float>(1, 2) = float(dY);
    return m;
}

cv::Point2f Apply(const cv::Mat& m, double dX, double dY)
{
    // No matrix means the chip was never loaded; the marker value comes back instead of a
    // position.
    if (m.empty())
        return {float(NOT_MEASURED), float(NOT_MEASURED)};
    const float x = float(dX), y = float(dY);
    const float u = m.at<float>(0, 0) * x + m.at<float>(0, 1) * y + m.at<float>(0, 2);
    const float v = m.at<float>(1, 0) * x + m.at<float>(1, 1) * y + m.at<float>(1, 2);
    const float w = m.at<float>(2, 0) * x + m.at<float>(2, 1) * y + m.at<float>(2, 2);
    // The division by w is needed for perspective matrices; for a pure translation w is 1.
    // Translation(-100, -50) takes (130, 60) to (30, 10).
    return {u / w, v / w};
}

/// Range bits of the slider and clamp bits of the statistics by sample type. Types the table
/// of the measurement does not name get a 32-bit range and no clamp.
void StretchBits(int nScalarType, int& nRangeBits, int& nClampBits)
{
    switch (nScalarType) {
    case OSSIM_UINT8: nRangeBits = 8; nClampBits = 8; break;
    case OSSIM_UINT16: nRangeBits = 16; nClampBits = 16; break;
    // The samples are 11 bits wide in 16-bit storage: the slider spans 16 bits, while the
    // statistics stop at 2047.
    case OSSIM_USHORT11: nRangeBits = 16; nClampBits = 11; break;
    default: nRangeBits = 32; nClampBits = 32; break;
    }
}

/// Scale and shift of the stretch mapping; the high value is kept above the low one.
void StretchMapping(int nLow, int nHigh, double& dScale, double& dShift)
{
    // Equal values would make the divisor below zero. With low 50 and high 50, the high value
    // becomes 51.
    nHigh = std::max(nHigh, nLow + 1);
    // A slider value n stands for the sample value 2^(n/10) - 1. For 0 and 80 these are 0 and 255,
    // which gives scale 1 and shift 0: 8-bit samples pass unchanged.
    const double dL = std::pow(2.0, nLow / 10.0) - 1.0, dH = std::pow(2.0, nHigh / 10.0) - 1.0;
    dScale = 255.0 / (dH - dL);
    dShift = -dL * dScale;
}
}

CCollimationModel::CCollimationModel(CProjectState* pState, const QString& sFolder, const QString& sName,
                                     const SCollimationArrays& arrays)
    : m_pState(pState), m_strFolder(sFolder), m_strName(sName), m_arrays(arrays)
{
    m_view.SetListener(this);
}

CCollimationModel::~CCollimationModel()
{
    // Takes the listener away before the members are destroyed, so the view cannot call into a
    // model that is going away.
    m_view.SetListener(nullptr);
}

bool CCollimationModel::Validate()
{
    const SCollimationArrays& a = m_arrays;
    // The angles are not required, since LoadChip takes a missing angle as 0. Of the spare
    // datasets only the pointer is checked, not the length.
    if (!a.pImages || !a.pDatasets || !a.pSpareDatasets || !a.pHandlers || !a.pInitial || !a.pResult)
        return false;
    const size_t n = a.pImages->size();
    if (a.pDatasets->size() != n || a.pHandlers->size() != n || a.pInitial->size() != n || a.pResult->size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        // Later code uses the handler without a test whenever the dataset is null, so one of the
        // two must be there.
        if (!(*a.pImages)[i] || (!(*a.pDatasets)[i] && !(*a.pHandlers)[i].valid()))
            return false;
    }
    m_nImages = int(n);
    m_chips.assign(n, SChip());
    // An image without a usable ground sample distance gets no chip; it must not shrink the
    // chips of all the others to nothing.
    m_dFinestGsd = DBL_MAX;
    for (CTRImage* pImage : *a.pImages) {
        if (std::isfinite(pImage->m_dGsd) && pImage->m_dGsd > 0.0)
            m_dFinestGsd = std::min(m_dFinestGsd, pImage->m_dGsd);
        else
            LogMessage(QStringLiteral("%1: no ground sample distance, left out of the measurement")
                           .arg(pImage->GetName()));
    }
    return true;
}

int CCollimationModel::ScalarTypeToIplDepth(int nScalarType)
{
    // The result is an OpenCV depth, and -1 makes LoadChip fail. Unsigned 32-bit samples become
    // floats, which are exact for whole numbers only up to 16,777,216.
    switch (nScalarType) {
    case OSSIM_UINT8:
    case OSSIM_SINT8: return CV_8U;
    case OSSIM_UINT16:
    case OSSIM_USHORT11: return CV_16U;
    case OSSIM_SINT16: return CV_16S;
    case OSSIM_UINT32:
    case OSSIM_FLOAT32:
    case OSSIM_NORMALIZED_FLOAT: return CV_32F;
    case OSSIM_SINT32: return CV_32S;
    case OSSIM_FLOAT64:
    case OSSIM_NORMALIZED_DOUBLE: return CV_64F;
    default: return -1;
    }
}

QString CCollimationModel::StretchFilePath(const QString& sImagePath)
{
    return NVT_TranslatePath(sImagePath, "ini", "", "");
}

void CCollimationModel::ReadStretchFile(const QString& sImagePath, int& nLow, int& nHigh)
{
    CIniFile ini(StretchFilePath(sImagePath));
    // The pair 0 and 0 stands for nothing stored, and EnsureStretch relies on it to go on to its
    // other sources.
    nLow = nHigh = 0;
    if (!ini.Load())
        return;
    // atoi: leading digits, 0 for none
    nLow = std::atoi(ini.Value(kStretchSection, "min", "0").toLatin1().constData());
    nHigh = std::atoi(ini.Value(kStretchSection, "max", "0").toLatin1().constData());
}

bool CCollimationModel::WriteStretchFile(const QString& sImagePath, int nLow, int nHigh)
{
    CIniFile ini(StretchFilePath(sImagePath));
    // Stops before Save, so a file that could not be read is not replaced by one holding just
    // these two values.
    if (!ini.Load())
        return false;
    return ini.SetValue(kStretchSection, "min", QString::number(nLow)) &&
           ini.SetValue(kStretchSection, "max", QString::number(nHigh)) && ini.Save();
}

// Derives the slider values from the mean and deviation of the grey chip. Each band adds its sum
// and sum of squares, weighted by its pixel count. Two equal bands with means 10 and 20 and no
// spread give a mean of 15 and a mean square of 250, hence a deviation of sqrt(250 - 225) = 5.
void CCollimationModel::StretchFromStatistics(const cv::Mat& chip, const cv::Mat& mask, int nScalarType, int& nLow,
                                              int& nHigh)
{
    int nRangeBits = 0, nClampBits = 0;
    StretchBits(nScalarType, nRangeBits, nClampBits);
    // Mean and deviation of the grey chip, a band of rows at a time: a float copy of a whole
    // 3000 x 3000 chip would take four bytes a sample for a moment. The colour conversion takes
    // no 8S, 16S, 32S or 64F chip, so each band is converted to float first.
    // Only the chip's pixels that come from the image count: the fill around an image near the
    // chip's border would pull the stretch down and flatten the bright parts.
    double dSum = 0.0, dSumSq = 0.0, dCount = 0.0;
    constexpr int kRows = 64;
    cv::Mat f, grey;
    for (int r = 0; r < chip.rows; r += kRows) {
        const cv::Range rows(r, std::min(chip.rows, r + kRows));
        const cv::Mat band = chip.rowRange(rows);
        const cv::Mat bandMask = mask.empty() ? cv::Mat() : mask.rowRange(rows);
        const double n = bandMask.empty() ? double(band.total()) : double(cv::countNonZero(bandMask));
        // A band wholly in the fill has no statistics to add.
        if (n == 0.0)
            continue;
        band.convertTo(f, CV_MAKETYPE(CV_32F, chip.channels()));
        if (f.channels() == 3)
            cv::cvtColor(f, grey, cv::COLOR_RGB2GRAY);
        else
            grey = f;
        cv::Scalar mean, sdv;
        cv::meanStdDev(grey, mean, sdv, bandMask);
        dSum += mean[0] * n;
        // The mean of the squares is the squared deviation plus the squared mean, which lets the
        // bands be added up without a second pass.
        dSumSq += (sdv[0] * sdv[0] + mean[0] * mean[0]) * n;
        dCount += n;
    }
    const double m = dCount > 0.0 ? dSum / dCount : 0.0;
    // Rounding can make the difference slightly negative for an even chip, and the square root
    // would then give NaN.
    const double s = dCount > 0.0 ? std::sqrt(std::max(0.0, dSumSq / dCount - m * m)) : 0.0;
    // Three deviations to either side of the mean, kept at or above 0 and at or below the largest
    // value of the sample type.
    const double dLo = std::max(0.0, m - 3.0 * s);
    const double dHi = std::max(0.0, std::min(m + 3.0 * s, std::pow(2.0, nClampBits) - 1.0));
    // Inverse of the formula in StretchMapping: 255 gives 10 x log2(256) = 80, and 2047 gives 110.
    // The conversion to int drops the fraction.
    nLow = int(10.0 * std::log2(dLo + 1.0));
    nHigh = int(10.0 * std::log2(dHi + 1.0));
}

void CCollimationModel::StretchToScaleShift(int nLow, int nHigh, double& dScale, double& dShift)
{
    StretchMapping(nLow, nHigh, dScale, dShift);
}

cv::Mat CCollimationModel::WindowImageMask(const cv::Rect& window, const cv::Rect& image)
{
    // The part of the window that lies on the image, in window coordinates. A window starting at x
    // = -10 over an image starting at 0 gives x = 10.
    const cv::Rect inside = (window & image) - window.tl();
    // An empty mask means that all pixels are the image's. StretchFromStatistics and LoadChip both
    // treat it so.
    if (inside == cv::Rect(0, 0, window.width, window.height))
        return {};
    cv::Mat mask = cv::Mat::zeros(window.size(), CV_8UC1);
    mask(inside).setTo(255);
    return mask;
}

// Middle of the raster, used as the position when nothing better is known and as the pivot for
// rotated chips.
Wml::Point2<double> CCollimationModel::ImageCentre(int i) const
{
    if (GDALDataset* pDs = (*m_arrays.pDatasets)[size_t(i)])
        return {pDs->GetRasterXSize() * 0.5, pDs->GetRasterYSize() * 0.5};
    const ossimIrect rc = (*m_arrays.pHandlers)[size_t(i)]->getBoundingRect(0);
    return {(rc.ul().x + rc.lr().x) * 0.5, (rc.ul().y + rc.lr().y) * 0.5};
}

cv::Rect CCollimationModel::ImageRect(int i) const
{
    if (GDALDataset* pDs = (*m_arrays.pDatasets)[size_t(i)])
        return {0, 0, pDs->GetRasterXSize(), pDs->GetRasterYSize()};
    const ossimIrect rc = (*m_arrays.pHandlers)[size_t(i)]->getBoundingRect(0);
    // The lower-right corner belongs to the rectangle, hence the + 1. The origin is taken from the
    // handler and need not be 0.
    return {rc.ul().x, rc.ul().y, rc.lr().x - rc.ul().x + 1, rc.lr().y - rc.ul().y + 1};
}

bool CCollimationModel::IsInsideImage(int i, const Wml::Point2<double>& p) const
{
    if (!ValidIndex(i))
        return false;
    const cv::Rect rc = ImageRect(i);
    // Both ends count: an image 1000 columns wide from 0 accepts 0 to 999, and 999.5 is outside.
    // NaN fails every comparison.
    return rc.x <= p.X() && p.X() <= rc.x + rc.width - 1 && rc.y <= p.Y() && p.Y() <= rc.y + rc.height - 1;
}

bool CCollimationModel::IsMeasured(int i) const
{
    return ValidIndex(i) && !IsNotMeasured((*m_arrays.pResult)[size_t(i)]);
}

int CCollimationModel::MeasuredCount() const
{
    int n = 0;
    for (int i = 0; i < m_nImages; ++i)
        n += IsMeasured(i) ? 1 : 0;
    return n;
}

cv::Point2f CCollimationModel::ImageToChip(int i, const Wml::Point2<double>& p) const
{
    return Apply(m_chips[size_t(i)].imageToChip, p.X(), p.Y());
}

cv::Point2f CCollimationModel::ChipToImage(int i, cv::Point2f chip) const
{
    return Apply(m_chips[size_t(i)].chipToImage, chip.x, chip.y);
}

// Goes from the drawing to the chip and from there to the image. It uses the current chip's
// matrix, so m_nCurrent must name a loaded chip.
Wml::Point2<double> CCollimationModel::DrawingToImage(double dX, double dY) const
{
    double dU = 0.0, dV = 0.0;
    m_view.DrawingToChip(dX, dY, dU, dV);
    const cv::Point2f p = ChipToImage(m_nCurrent, cv::Point2f(float(dU), float(dV)));
    return {p.x, p.y};
}

void CCollimationModel::LoadChips()
{
    // Two steps an image, one before the reading and one after it. With three images the range is
    // 6, and the second image sets 3 and then 4.
    m_pUi->SetProgressRange(0, 2 * m_nImages);
    m_pUi->SetProgressPos(0);
    // The pumps may end the dialog (close box, Escape): then the remaining chips are not read.
    for (int i = 0; i < m_nImages && !m_bEnded; ++i) {
        m_pUi->SetProgressPos(2 * i + 1);
        NVT_PumpMessages();
        if (m_bEnded)
            break;
        LoadChip(i);
        m_pUi->SetProgressPos(2 * i + 2);
        NVT_PumpMessages();
        // The first chip appears as soon as it is read, so the operator sees it while the others
        // are still loading.
        if (i == 0 && !m_bEnded) {
            ShowImageChip(0);
            NVT_PumpMessages();
        }
    }
    m_pUi->SetProgressPos(0);
    NVT_PumpMessages();
}

// Cuts the chip of one image around its result, else its initial position, else the image centre.
// The matrices it stores refer to this chip, so they are made together with it. False leaves the
// chip empty, which other methods take as not available.
bool CCollimationModel::LoadChip(int i)
{
    if (!ValidIndex(i))
        return false;
    CTRImage* pImage = (*m_arrays.pImages)[size_t(i)];
    const Wml::Point2<double>& res = (*m_arrays.pResult)[size_t(i)];
    const Wml::Point2<double>& ini = (*m_arrays.pInitial)[size_t(i)];
    const Wml::Point2<double> centre = ImageCentre(i);
    const Wml::Point2<double> p = !IsNotMeasured(res) ? res : !IsNotMeasured(ini) ? ini : centre;
    const CWaitCursor wait;
    SChip& c = m_chips[size_t(i)];
    // A chip is read once. It stays where it was cut even when the point is later measured
    // elsewhere.
    if (!c.chip.empty())
        return true;
    if (!(std::isfinite(pImage->m_dGsd) && pImage->m_dGsd > 0.0))
        return false;
    // Half the chip's side in this image's pixels, scaled so that chips cover about the same
    // ground. With a chip size of 3000 and a finest distance of 0.5 m, the 0.5 m image gets 1500
    // and a 1 m image 750. A much coarser image can fall below 1 and gets no chip.
    const int h = int(m_nChipSize * m_dFinestGsd / pImage->m_dGsd * 0.5);
    if (h < 1)
        return false;
    const int rx = int(std::lround(p.X())), ry = int(std::lround(p.Y()));
    // Angles are optional, and a list that is too short counts as 0 for the rest.
    const double dAngle = m_arrays.pAngles && size_t(i) < m_arrays.pAngles->size() ? (*m_arrays.pAngles)[size_t(i)] : 0.0;
    cv::Point2f corners[4] = {{float(rx - h), float(ry - h)},
                              {float(rx + h - 1), float(ry - h)},
                              {float(rx + h - 1), float(ry + h - 1)},
                              {float(rx - h), float(ry + h - 1)}};
    cv::Point2f rotated[4];
    // Box around the rotated corners. It gives the size of the rotated chip and the shift that
    // puts its upper-left corner at (0, 0).
    double dXmin = DBL_MAX, dYmin = DBL_MAX, dXmax = -DBL_MAX, dYmax = -DBL_MAX;
    for (int k = 0; k < 4; ++k) {
        double dX = corners[k].x, dY = corners[k].y;
        vuRotatePoint(&dX, &dY, centre.X(), centre.Y(), dAngle);
        rotated[k] = cv::Point2f(float(dX), float(dY));
        dXmin = std::min(dXmin, dX);
        dYmin = std::min(dYmin, dY);
        dXmax = std::max(dXmax, dX);
        dYmax = std::max(dYmax, dY);
    }
    const int nDepth = ScalarTypeToIplDepth(pImage->m_nScalarType);
    if (nDepth < 0)
        return false;
    // The chip keeps the image's own bands: one channel when the three display bands are one
    // band (a panchromatic image), so a chip is a third of the bytes of three equal channels.
    std::vector<QString> bands = pImage->GetDisplayBands();
    const bool bOneBand = !bands.empty() && std::all_of(bands.begin(), bands.end(),
                                                         [&](const QString& b) { return b == bands.front(); });
    if (bOneBand)
        bands.resize(1);
    const int nChannels = bOneBand ? 1 : 3;
    // Unrotated, the chip is the window's first 2h - 1 columns and rows: read just those.
    const int nSide = dAngle == 0.0 ? 2 * h - 1 : 2 * h + 1;
    const cv::Rect window(rx - h, ry - h, nSide, nSide);
    // Starts at zero, so pixels that the reader leaves alone are black.
    cv::Mat work(window.height, window.width, CV_MAKETYPE(nDepth, nChannels), cv::Scalar::all(0));
    int bRead = 0;
    if (GDALDataset* pDs = (*m_arrays.pDatasets)[size_t(i)])
        bRead = LoadDatasetImage(pDs, work, &window, -1.0, pImage->GetBandNames(), bands);
    else
        bRead = ReadImageWindowOssim((*m_arrays.pHandlers)[size_t(i)].get(), work, &window, -1.0,
                                     pImage->GetBandNames(), bands);
    if (!bRead)
        return false;
    // TrackPoint measures the distance of a match from here, so it must be the position the chip
    // was really cut at.
    c.centre = p;
    // Where the window reaches past the image, the chip keeps which of its pixels are the image's.
    cv::Mat workMask = WindowImageMask(window, ImageRect(i));
    if (dAngle == 0.0) {
        // The window's corner becomes chip pixel (0, 0). With rx = 1000 and h = 100, image column
        // 1000 is chip column 100, and the second matrix undoes this.
        c.imageToChip = Translation(-(rx - h), -(ry - h));
        c.chipToImage = Translation(rx - h, ry - h);
        c.chip = work;
        c.imageMask = workMask;
        return true;
    }
    cv::Point2f shifted[4], local[4];
    for (int k = 0; k < 4; ++k) {
        // Both sets drop their own origin: shifted is in pixels of the rotated chip, local in
        // pixels of the window read above.
        shifted[k] = rotated[k] - cv::Point2f(float(dXmin), float(dYmin));
        local[k] = corners[k] - corners[0];
    }
    // OpenCV returns these matrices in double precision, while Apply reads floats; without the
    // conversion it would misread them.
    cv::getPerspectiveTransform(corners, shifted).convertTo(c.imageToChip, CV_32F);
    cv::getPerspectiveTransform(shifted, corners).convertTo(c.chipToImage, CV_32F);
    // The warp starts from window pixels, not image pixels, so it needs its own matrix apart from
    // imageToChip.
    const cv::Mat warp = cv::getPerspectiveTransform(local, shifted);
    const cv::Size size(int(std::lround(dXmax - dXmin)), int(std::lround(dYmax - dYmin)));
    // The warp takes no 32-bit integers: warp those as doubles.
    cv::Mat src = work;
    if (nDepth == CV_32S)
        work.convertTo(src, CV_MAKETYPE(CV_64F, nChannels));
    cv::Mat out;
    cv::warpPerspective(src, out, warp, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    if (nDepth == CV_32S)
        out.convertTo(out, CV_MAKETYPE(CV_32S, nChannels));
    c.chip = out;
    // The rotated chip's corners lie outside the window: they are never the image's.
    if (workMask.empty())
        workMask = cv::Mat(window.size(), CV_8UC1, cv::Scalar(255));
    // Nearest neighbour keeps the mask at 0 or 255; interpolation would make values in between
    // along the edge. The border value 0 marks the corners.
    cv::warpPerspective(workMask, c.imageMask, warp, size, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
    return true;
}

void CCollimationModel::RefillDisplayChip(int i)
{
    SChip& c = m_chips[size_t(i)];
    double dScale = 0.0, dShift = 0.0;
    StretchMapping(c.nLow, c.nHigh, dScale, dShift);
    // The conversion saturates: samples below the low value become 0 and those above the high
    // value 255.
    c.chip.convertTo(c.display, CV_MAKETYPE(CV_8U, c.chip.channels()), dScale, dShift);
}

void CCollimationModel::EnsureDisplayChip(int i)
{
    SChip& c = m_chips[size_t(i)];
    if (c.chip.empty())
        return;
    // The stretch must be settled first, because RefillDisplayChip maps with whatever nLow and
    // nHigh hold.
    EnsureStretch(i);
    if (c.display.empty())
        RefillDisplayChip(i);
}

void CCollimationModel::EnsureStretch(int i)
{
    SChip& c = m_chips[size_t(i)];
    if (c.chip.empty())
        return;
    // Both at 0 means not chosen yet. Values set by the operator or applied from another chip are
    // left alone.
    if (c.nLow == 0 && c.nHigh == 0) {
        const CTRImage* pImage = (*m_arrays.pImages)[size_t(i)];
        int nLow = 0, nHigh = 0;
        ReadStretchFile(pImage->GetPath(), nLow, nHigh);
        if (nLow != 0 && nHigh != 0) {
            c.nLow = nLow;
            c.nHigh = nHigh;
        }
        else if (pImage->m_nScalarType == OSSIM_UINT8) {
            c.nLow = 0;
            // The sliders' full range for 8-bit samples, which maps them onto themselves.
            c.nHigh = 80;
        }
        else {
            StretchFromStatistics(c.chip, c.imageMask, pImage->m_nScalarType, c.nLow, c.nHigh);
        }
    }
}

void CCollimationModel::ShowStretchLabels(int nLow, int nHigh)
{
    // Slider values are tenths, so 110 is shown as 11.0.
    m_pUi->SetStretchLabels(QString::asprintf("%.1f", nLow / 10.0), QString::asprintf("%.1f", nHigh / 10.0));
}

bool CCollimationModel::ShowImageChip(int i)
{
    if (!ValidIndex(i))
        return false;
    // The image is already current, so its view, zoom and point are left as they are.
    if (i == m_nCurrent)
        return true;
    m_view.Clear();
    // Set before the chip is loaded. If loading fails, the view stays empty and mouse and point
    // keys do nothing, but stepping to the next or previous image goes on from here.
    m_nCurrent = i;
    CTRImage* pImage = (*m_arrays.pImages)[size_t(i)];
    m_pUi->SetImageLabel(QString("Image %1/%2 - %3").arg(i + 1).arg(m_nImages).arg(QFileInfo(pImage->GetPath()).completeBaseName()));
    const Wml::Point2<double>& res = (*m_arrays.pResult)[size_t(i)];
    const Wml::Point2<double>& ini = (*m_arrays.pInitial)[size_t(i)];
    Wml::Point2<double> p = ImageCentre(i);
    int nColor = kColorNotMeasured;
    if (!IsNotMeasured(res)) {
        p = res;
        nColor = kColorMeasured;
    }
    else if (!IsNotMeasured(ini)) {
        p = ini;
    }
    if (m_chips[size_t(i)].chip.empty() && !LoadChip(i))
        return false;
    SChip& c = m_chips[size_t(i)];
    EnsureDisplayChip(i);
    const cv::Point2f uv = ImageToChip(i, p);
    // The view keeps this address and paints from it, so the display chip must stay in place while
    // shown. The point may lie off the chip's centre, since it can have been measured after the
    // chip was cut.
    m_view.ShowChip(&c.display, c.chip.cols, c.chip.rows, pImage->m_dGsd, uv.x, uv.y, nColor, m_strName);
    int nRangeBits = 0, nClampBits = 0;
    StretchBits(pImage->m_nScalarType, nRangeBits, nClampBits);
    // Ten slider steps for each bit: 80 for 8-bit and 160 for 16-bit images. The range goes first,
    // since a position such as 110 would not fit the range of an 8-bit image shown before.
    if (10 * nRangeBits >= 2) {
        m_nSliderMax = 10 * nRangeBits;
        m_pUi->SetSliderRange(m_nSliderMax);
    }
    m_pUi->SetSliderPos(c.nLow, c.nHigh);
    ShowStretchLabels(c.nLow, c.nHigh);
    return true;
}

void CCollimationModel::ShowNextImage()
{
    if (m_nImages <= 0)
        return;
    // The last round comes back to the current image, so the message appears only when every image
    // is hidden.
    for (int k = 1; k <= m_nImages; ++k) {
        const int i = (m_nCurrent + k) % m_nImages;
        if (std::find(m_hiddenImages.begin(), m_hiddenImages.end(), i) == m_hiddenImages.end()) {
            ShowImageChip(i);
            return;
        }
    }
    UiMessageBox("No more image to display", EMsgButtons::Ok, EMsgIcon::Information);
}

void CCollimationModel::ShowPreviousImage()
{
    if (m_nImages <= 0)
        return;
    for (int k = 1; k <= m_nImages; ++k) {
        // The remainder of a negative number is negative in C++, hence the second step. From image
        // 0 of three, -1 % 3 is -1, and adding 3 gives 2.
        const int i = ((m_nCurrent - k) % m_nImages + m_nImages) % m_nImages;
        if (std::find(m_hiddenImages.begin(), m_hiddenImages.end(), i) == m_hiddenImages.end()) {
            ShowImageChip(i);
            return;
        }
    }
    UiMessageBox("No more image to display", EMsgButtons::Ok, EMsgIcon::Information);
}

void CCollimationModel::HideImage()
{
    // A hidden image is skipped when stepping and as a target of TrackPoint. A result it already
    // has stays in the array.
    if (ValidIndex(m_nCurrent))
        m_hiddenImages.push_back(m_nCurrent);
    ShowNextImage();
}

void CCollimationModel::Unmeasure(int i)
{
    (*m_arrays.pResult)[size_t(i)] = kNotMeasured;
    // Only the result was cleared. The initial position remains, so the point returns there when
    // the image is shown again.
    m_view.PutPointColor(kColorNotMeasured);
}

void CCollimationModel::MouseDown(int nButton, double dX, double dY)
{
    if (!m_view.HasChip() || !ValidIndex(m_nCurrent))
        return;
    const int i = m_nCurrent;
    if (nButton == CAD_MOUSE_LEFT) {
        m_view.PutPoint(dX, dY);
        const Wml::Point2<double> p = DrawingToImage(dX, dY);
        (*m_arrays.pInitial)[size_t(i)] = p;
        int nColor = kColorNotMeasured;
        // Outside the image a former result is dropped, yet the clicked position stays as the
        // initial one.
        if (!IsInsideImage(i, p)) {
            (*m_arrays.pResult)[size_t(i)] = kNotMeasured;
        }
        else {
            (*m_arrays.pResult)[size_t(i)] = p;
            m_nLastMeasured = i;
            m_ptLastMeasured = p;
            // Counted after the result was stored, so 1 means this is the only measured image. The
            // position is then transferred to the others by correlation at once; with two or more
            // measured, the operator has to ask for it.
            if (MeasuredCount() == 1) {
                m_pUi->EnableControls(true);
                TrackPoint(i, p);
                m_pUi->EnableControls(false);
            }
            nColor = kColorMeasured;
        }
        m_view.PutPointColor(nColor);
    }
    else if (nButton == CAD_MOUSE_RIGHT) {
        Unmeasure(i);
    }
}

// Takes the place where the point entity stands now as the measurement, without a transfer to
// other images. Insert uses it to confirm a predicted position, and the arrow keys after each
// step.
void CCollimationModel::AcceptPoint()
{
    double dX = 0.0, dY = 0.0;
    if (!m_view.GetPoint(dX, dY))
        return;
    const int i = m_nCurrent;
    const Wml::Point2<double> p = DrawingToImage(dX, dY);
    (*m_arrays.pInitial)[size_t(i)] = p;
    int nColor = kColorNotMeasured;
    if (IsInsideImage(i, p)) {
        (*m_arrays.pResult)[size_t(i)] = p;
        m_nLastMeasured = i;
        m_ptLastMeasured = p;
        nColor = kColorMeasured;
    }
    else {
        (*m_arrays.pResult)[size_t(i)] = kNotMeasured;
    }
    m_view.PutPointColor(CadSeekColor(CadGetColor(nColor)));
}

void CCollimationModel::HandleKey(int nVirtKey)
{
    const bool bShown = m_view.HasChip();
    // Needed for the keys that write to the arrays, which index them by the current image.
    const bool bValid = bShown && ValidIndex(m_nCurrent);
    int nDx = 0, nDy = 0;
    switch (nVirtKey) {
    case 0x20: // Space
    case 0x22: // Page Down
        ShowNextImage();
        return;
    case 0x21: // Page Up
        ShowPreviousImage();
        return;
    case 0x2D: // Insert
        if (bValid)
            AcceptPoint();
        return;
    case 0x2E: // Delete
        if (bValid)
            Unmeasure(m_nCurrent);
        return;
    case 0x60: // Numpad 0
        OnTrackPoint();
        return;
    case 0x6B: // Numpad +
        m_view.Zoom(CAD_CMD_ZOOM_IN);
        return;
    case 0x6D: // Numpad -
        m_view.Zoom(CAD_CMD_ZOOM_OUT);
        return;
    // The digits move the point as they lie on the keypad, with y downwards: 1 goes left and down,
    // 9 right and up. The 5 does nothing.
    case 0x61: nDx = -1; nDy = 1; break;
    case 0x62: nDy = 1; break;
    case 0x63: nDx = 1; nDy = 1; break;
    case 0x64: nDx = -1; break;
    case 0x66: nDx = 1; break;
    case 0x67: nDx = -1; nDy = -1; break;
    case 0x68: nDy = -1; break;
    case 0x69: nDx = 1; nDy = -1; break;
    default: return;
    }
    // A moved point is measured immediately, so result and colour follow each step.
    if (bValid && m_view.MovePointByPixels(nDx, nDy))
        AcceptPoint();
}

// Transfers a measured position from image s to the images not hidden, by matching a grey template
// of its display chip inside a search window on each target chip. Accepted matches replace the
// target's result, even one measured before. Initial positions and the last measured point stay as
// they are.
void CCollimationModel::TrackPoint(int s, const Wml::Point2<double>& p)
{
    if (!m_pState || !ValidIndex(s) || m_chips[size_t(s)].display.empty())
        return;
    const cv::Mat& source = m_chips[size_t(s)].display;
    const CTRImage* pSource = (*m_arrays.pImages)[size_t(s)];
    const cv::Point2f uv = ImageToChip(s, p);
    const int cx = int(std::lround(uv.x)), cy = int(std::lround(uv.y));
    const int T = m_pState->m_settings.m_nTemplateSize;
    const int S = m_pState->m_settings.m_nSearchAreaSize;
    const double dThreshold = m_pState->m_settings.m_dCorrelationThreshold;
    // Keeps the correlation surface, S - T + 1 on a side, at least one pixel large.
    if (T < 1 || S < T)
        return;
    const cv::Rect tw(cx - T / 2, cy - T / 2, T, T);
    // A template cut off at the chip's border is not used, so points near the edge are not
    // transferred.
    if (tw.x < 0 || tw.x + T > source.cols || tw.y < 0 || tw.y + T > source.rows)
        return;
    cv::Mat templ;
    ToGrey(source(tw), templ);
    // Seven eighths of the template must be other than black: for T = 21 that is 385.875 of 441,
    // rounded to 386.
    if (cv::countNonZero(templ) < int(std::lround(T * T * 0.125 * 7.0)))
        return; // too near the black border of the chip
    std::vector<int> targets;
    for (int j = 0; j < m_nImages; ++j) {
        if (j != s && std::find(m_hiddenImages.begin(), m_hiddenImages.end(), j) == m_hiddenImages.end())
            targets.push_back(j);
    }
    cv::Mat search(S, S, CV_8UC1), corr(S - T + 1, S - T + 1, CV_32FC1), window;
    m_pUi->SetProgressRange(0, int(targets.size()));
    m_pUi->SetProgressPos(0);
    NVT_PumpMessages();
    for (size_t k = 0; k < targets.size(); ++k) {
        const int j = targets[k];
        m_pUi->SetProgressPos(int(k) + 1);
        NVT_PumpMessages();
        // A target never shown has no display chip yet: it gets its own stretch, and only the
        // search window is stretched, as its display chip will show it.
        SChip& t = m_chips[size_t(j)];
        if (t.chip.empty())
            continue;
        EnsureStretch(j);
        // Centred on the chip, because LoadChip cut it around the expected position. A chip
        // smaller than the search window is skipped.
        const cv::Rect sw(t.chip.cols / 2 - S / 2, t.chip.rows / 2 - S / 2, S, S);
        if (sw.x < 0 || sw.x + S > t.chip.cols || sw.y < 0 || sw.y + S > t.chip.rows)
            continue;
        if (!t.display.empty()) {
            ToGrey(t.display(sw), search);
        }
        else {
            double dScale = 0.0, dShift = 0.0;
            StretchMapping(t.nLow, t.nHigh, dScale, dShift);
            t.chip(sw).convertTo(window, CV_MAKETYPE(CV_8U, t.chip.channels()), dScale, dShift);
            ToGrey(window, search);
        }
        // This measure subtracts the means and normalises, so a different brightness or contrast
        // between the two images matters little.
        cv::matchTemplate(search, templ, corr, cv::TM_CCOEFF_NORMED);
        double dMax = 0.0;
        cv::Point loc;
        cv::minMaxLoc(corr, nullptr, &dMax, nullptr, &loc);
        // Below the pixel as the tie-point search refines its peaks; the template was cut around
        // the whole chip pixel nearest the point, so the point's own fraction (in the target's
        // pixels) is added back.
        Wml::Point2<double> peak(loc.x, loc.y);
        // Moves the whole-pixel peak in place to a fraction of a pixel.
        CTiePointMatcher::RefineCorrelationPeak(corr, peak);
        // Converts source pixels to target pixels by ground size: from 1 m to 0.5 m the ratio is
        // 2, and a fraction of 0.3 becomes 0.6.
        const double dRatio = pSource->m_dGsd / (*m_arrays.pImages)[size_t(j)]->m_dGsd;
        // The peak is the template's upper-left corner in the search window. Half the template and
        // the window's origin lead to chip coordinates: 10 + 30 + 100 = 140 for T = 21, a peak at
        // 30 and sw.x = 100.
        const cv::Point2f q = ChipToImage(j, cv::Point2f(float(T / 2 + peak.X() + sw.x + (uv.x - cx) * dRatio),
                                                         float(T / 2 + peak.Y() + sw.y + (uv.y - cy) * dRatio)));
        // The search is centred where the chip was built: the prediction, or an earlier measurement.
        const double dDistance = std::hypot(q.x - t.centre.X(), q.y - t.centre.Y());
        QString sLog = QStringLiteral("Transfer of %1 to %2: correlation %3, %4 px from the predicted position")
                           .arg(m_strName, QFileInfo((*m_arrays.pImages)[size_t(j)]->GetPath()).completeBaseName())
                           .arg(dMax, 0, 'f', 3)
                           .arg(dDistance, 0, 'f', 1);
        // A match outside the image is the correlation of the fill; one farther than half the
        // search window lies beyond what the search was meant to cover.
        if (dMax < dThreshold)
            sLog += QStringLiteral(", below the threshold %1: not taken").arg(dThreshold, 0, 'f', 2);
        else if (!IsInsideImage(j, {q.x, q.y}))
            sLog += QStringLiteral(", outside the image: not taken");
        else if (dDistance > S / 2.0)
            sLog += QStringLiteral(", farther than %1 px: not taken").arg(S / 2);
        else
            (*m_arrays.pResult)[size_t(j)] = Wml::Point2<double>(q.x, q.y);
        LogMessage(sLog);
    }
    m_pUi->SetProgressPos(0);
    NVT_PumpMessages();
}

void CCollimationModel::OnTrackPoint()
{
    // Without a result for the current image there is no position to start from.
    if (ValidIndex(m_nCurrent) && IsMeasured(m_nCurrent))
        TrackPoint(m_nCurrent, (*m_arrays.pResult)[size_t(m_nCurrent)]);
}

void CCollimationModel::SetStretch(int nLow, int nHigh)
{
    if (!ValidIndex(m_nCurrent))
        return;
    SChip& c = m_chips[size_t(m_nCurrent)];
    // Unchanged values end here, which saves the repaint and the writing of the file.
    if (c.nLow == nLow && c.nHigh == nHigh)
        return;
    c.nLow = nLow;
    c.nHigh = nHigh;
    if (c.chip.empty())
        return;
    const CWaitCursor wait;
    RefillDisplayChip(m_nCurrent);
    ShowStretchLabels(nLow, nHigh);
    // The same picture is handed over again because its content changed and the view has to
    // repaint.
    m_view.SetDisplay(&c.display);
    // A stretch file that cannot be written still leaves the stretch on screen.
    WriteStretchFile((*m_arrays.pImages)[size_t(m_nCurrent)]->GetPath(), nLow, nHigh);
}

// Gives the current stretch to the other loaded chips of this measurement, on screen only: unlike
// ApplyToEntireDataset it writes no stretch files.
void CCollimationModel::ApplyToCurrentSelection()
{
    if (!ValidIndex(m_nCurrent))
        return;
    // A copy of the chip record; its matrices share their pixels with the original, so this is
    // cheap.
    const SChip cur = m_chips[size_t(m_nCurrent)];
    const CWaitCursor wait;
    m_pUi->SetProgressPos(0);
    m_pUi->SetProgressRange(0, m_nImages);
    for (int i = 0; i < m_nImages; ++i) {
        m_pUi->SetProgressPos(i);
        SChip& c = m_chips[size_t(i)];
        if (c.chip.empty() || i == m_nCurrent || (c.nLow == cur.nLow && c.nHigh == cur.nHigh))
            continue;
        c.nLow = cur.nLow;
        c.nHigh = cur.nHigh;
        RefillDisplayChip(i);
    }
    m_pUi->SetProgressPos(0);
}

void CCollimationModel::ApplyToEntireDataset()
{
    if (!m_pState || !m_arrays.pImages || !ValidIndex(m_nCurrent))
        return;
    const SChip cur = m_chips[size_t(m_nCurrent)];
    const CWaitCursor wait;
    const std::vector<CTRImage*>& project = m_pState->m_images;
    m_pUi->SetProgressPos(0);
    m_pUi->SetProgressRange(0, int(project.size()));
    for (size_t k = 0; k < project.size(); ++k) {
        CTRImage* pImage = project[k];
        if (!pImage)
            continue;
        m_pUi->SetProgressPos(int(k));
        // Project images that are not part of this measurement have no chip here and only get
        // their stretch file.
        const auto it = std::find(m_arrays.pImages->begin(), m_arrays.pImages->end(), pImage);
        if (it != m_arrays.pImages->end()) {
            SChip& c = m_chips[size_t(it - m_arrays.pImages->begin())];
            if (!c.chip.empty() && (c.nLow != cur.nLow || c.nHigh != cur.nHigh)) {
                c.nLow = cur.nLow;
                c.nHigh = cur.nHigh;
                RefillDisplayChip(int(it - m_arrays.pImages->begin()));
            }
        }
        WriteStretchFile(pImage->GetPath(), cur.nLow, cur.nHigh);
    }
    m_pUi->SetProgressPos(0);
}

bool CCollimationModel::SaveSnapshots(int i, const Wml::Point2<double>& p, QString* pError)
{
    // No folder, as for tie points, or no point measured yet: there is nothing to write, and that
    // counts as success.
    if (!ValidIndex(i) || m_strFolder.isEmpty())
        return true;
    const cv::Mat& display = m_chips[size_t(i)].display;
    const cv::Point2f uv = ImageToChip(i, p);
    int x0 = int(uv.x - kPictureSize / 2), y0 = int(uv.y - kPictureSize / 2);
    int nDstX = 0, nDstY = 0, nW = kPictureSize, nH = kPictureSize;
    // Left of the chip the picture stays black and the copy starts further right. For a point at
    // column 150, x0 is -50: 350 columns are copied to column 50 on, and the point still falls on
    // column 200.
    if (x0 < 0) {
        nDstX = -x0;
        nW += x0;
        x0 = 0;
    }
    if (y0 < 0) {
        nDstY = -y0;
        nH += y0;
        y0 = 0;
    }
    // Cuts the copy at the right and lower edge. Zero or less means no overlap, and the picture
    // stays black.
    nW = std::min(nW, display.cols - x0);
    nH = std::min(nH, display.rows - y0);
    cv::Mat picture(kPictureSize, kPictureSize, CV_8UC3, cv::Scalar::all(0));
    if (nW > 0 && nH > 0 && display.type() == CV_8UC3) {
        display(cv::Rect(x0, y0, nW, nH)).copyTo(picture(cv::Rect(nDstX, nDstY, nW, nH)));
    }
    else if (nW > 0 && nH > 0 && display.type() == CV_8UC1) {
        // A header on the picture's own pixels. Size and type already fit, so the conversion
        // writes straight into the picture.
        cv::Mat part = picture(cv::Rect(nDstX, nDstY, nW, nH));
        cv::cvtColor(display(cv::Rect(x0, y0, nW, nH)), part, cv::COLOR_GRAY2BGR);
    }
    // Point names may hold characters that file names cannot (a '/' would leave the folder).
    const QString sBase = QDir(m_strFolder).filePath(MakeValidFileName(m_strName));
    QStringList failed;
    const auto write = [&](const QString& sPath) {
        bool bOk = false;
        // OpenCV can throw instead of returning false. Catching it here lets the second file be
        // tried even if the first fails.
        try {
            bOk = cv::imwrite(QFile::encodeName(sPath).toStdString(), picture);
        }
        catch (const cv::Exception&) {
            bOk = false;
        }
        if (!bOk)
            failed << sPath;
    };
    // Written before the cross is drawn, so the JPEG shows the plain picture and the bitmap the
    // marked one.
    write(sBase + ".jpg");
    const cv::Scalar white(255, 255, 255), red(0, 0, 255);
    const struct
    {
        cv::Point a, b;
        // The order counts: a thin red line goes over the wider white one before it and leaves a
        // white edge. The arms stop 24 pixels short of the centre, where only a small red cross is
        // drawn.
        bool bWhite;
    } lines[] = {{{98, 200}, {176, 200}, true},  {{99, 200}, {175, 200}, false}, {{302, 200}, {224, 200}, true},
                 {{301, 200}, {225, 200}, false}, {{200, 98}, {200, 176}, true},  {{200, 99}, {200, 175}, false},
                 {{200, 302}, {200, 224}, true},  {{200, 301}, {200, 225}, false}, {{199, 200}, {201, 200}, false},
                 {{200, 199}, {200, 201}, false}};
    for (const auto& l : lines)
        cv::line(picture, l.a, l.b, l.bWhite ? white : red, l.bWhite ? 2 : 1, cv::LINE_8);
    write(sBase + ".bmp");
    if (failed.isEmpty())
        return true;
    if (pError)
        *pError = "Unable to write the point picture " + failed.join(", ");
    return false;
}

void CCollimationModel::Ok()
{
    QString sError;
    // A failed picture is logged and shown but does not undo the measurement, which is already in
    // the result array.
    if (!SaveSnapshots(m_nLastMeasured, m_ptLastMeasured, &sError)) {
        LogMessage(sError);
        UiMessageBox(sError, EMsgButtons::Ok, EMsgIcon::Warning);
    }
}

QString CCollimationModel::SourcePicturePath() const
{
    if (m_strFolder.isEmpty())
        return QString();
    // Cleans the point's name the same way as SaveSnapshots, so both names start alike.
    return QDir(m_strFolder).filePath(MakeValidFileName(m_strName) + "_SOURCE.jpg");
}

void CCollimationModel::UpdatePreview() const
{
    if (!m_pState)
        return;
    const QString sPath = SourcePicturePath();
    if (sPath.isEmpty())
        return;
    // An empty path is passed when there is no such picture, so the path of a previous point is
    // not kept.
    m_pState->Ui()->ShowImagePreview(QFileInfo::exists(sPath) ? sPath : QString());
}
