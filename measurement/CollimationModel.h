#pragma once

// The monoscopic measurement of one point on chips of every image that sees it, apart from the
// dialog's widgets: chips, stretch, display, navigation, measuring, transfer, pictures.

#include "measurement/ChipView.h"

#include "wml/WmlVector2.h"

#include <ossim/base/ossimRefPtr.h>
#include <ossim/imaging/ossimImageHandler.h>

#include <opencv2/core.hpp>

#include <QString>

#include <vector>

class CProjectState;
class CTRImage;
class GDALDataset;

/// The per-image arrays of one measurement, all parallel: entry i describes image i. They belong
/// to the caller, which keeps them alive while the measurement runs; the measurement writes only
/// the initial and result positions (image column, row; NOT_MEASURED in both when not measured).
struct SCollimationArrays
{
    std::vector<CTRImage*>* pImages = nullptr;
    std::vector<GDALDataset*>* pDatasets = nullptr;       ///< opened with GDAL, or null
    std::vector<GDALDataset*>* pSpareDatasets = nullptr;  ///< not read
    std::vector<ossimRefPtr<ossimImageHandler>>* pHandlers = nullptr; ///< when GDAL failed, else null
    std::vector<double>* pAngles = nullptr;               ///< image rotation; every caller gives 0
    std::vector<Wml::Point2<double>>* pInitial = nullptr; ///< where the point is shown first
    std::vector<Wml::Point2<double>>* pResult = nullptr;  ///< the measured positions
};

/// What the measurement shows outside its CAD view; the dialog implements it. Defaults do nothing.
class ICollimationUi
{
public:
    virtual ~ICollimationUi() = default;
    /// "Image %d/%d - %s".
    virtual void SetImageLabel(const QString&) {}
    /// Slider range 0..nMax with both thumbs at the ends.
    virtual void SetSliderRange(int) {}
    virtual void SetSliderPos(int, int) {}
    /// The low and high stretch values as the labels show them ("%.1f").
    virtual void SetStretchLabels(const QString&, const QString&) {}
    virtual void SetProgressRange(int, int) {}
    virtual void SetProgressPos(int) {}
    /// Busy: the up-down control, Track Point, Hide Image, OK and Cancel disabled.
    virtual void EnableControls(bool) {}
};

/// One measurement. Construct, Validate, then LoadChips (or LoadChip / ShowImageChip one by one).
///
/// Stretch values are pairs (low, high) in tenths of a bit: a chip value s is shown as
/// 255 x (s - L) / (H - L), saturated, with L = 2^(low/10) - 1 and H = 2^(high'/10) - 1, where
/// high' = max(high, low + 1) so equal or crossed values still give a mapping; (0, 0) = not set.
///
/// Chip matrices are 3 x 3 CV_32F perspective transforms between chip and image pixels.
class CCollimationModel : public IChipViewListener
{
public:
    /// Per image: chip at the image's own depth (empty until loaded) with one channel when the
    /// three display bands are one band, else three; 8-bit display chip of the same channels
    /// (empty until first shown), stretch and the two matrices.
    struct SChip
    {
        cv::Mat chip;
        cv::Mat display;
        int nLow = 0;
        int nHigh = 0;
        cv::Mat chipToImage;
        cv::Mat imageToChip;
        /// 8-bit: nonzero where the chip shows the image, zero on the reader's fill around it;
        /// empty when the whole chip shows the image.
        cv::Mat imageMask;
        /// The image position the chip was built around (result, initial position or centre).
        Wml::Point2<double> centre{0.0, 0.0};
    };

    /// pState may be null (no settings, preview or project images then); nothing is read from
    /// the arrays before Validate.
    CCollimationModel(CProjectState* pState, const QString& sFolder, const QString& sName,
                      const SCollimationArrays& arrays);
    ~CCollimationModel() override;

    void SetUi(ICollimationUi* pUi) { m_pUi = pUi ? pUi : &m_nullUi; }
    CChipView& View() { return m_view; }

    /// The arrays are present, of one length, every image non-null with a dataset or a handler.
    /// Then sizes the per-image data and finds the finest GSD. False: the measurement must end.
    bool Validate();
    int ImageCount() const { return m_nImages; }
    int Current() const { return m_nCurrent; }
    int LastMeasured() const { return m_nLastMeasured; }
    Wml::Point2<double> LastMeasuredPos() const { return m_ptLastMeasured; }
    double FinestGsd() const { return m_dFinestGsd; }
    const SChip& Chip(int i) const { return m_chips[size_t(i)]; }
    const std::vector<int>& Hidden() const { return m_hiddenImages; }
    int SliderMax() const { return m_nSliderMax; }

    /// OpenCV depth of a sample type (CV_8U ...); -1 when the type is not supported.
    static int ScalarTypeToIplDepth(int nScalarType);
    /// `<image path with extension ini>`: the image's display stretch.
    static QString StretchFilePath(const QString& sImagePath);
    /// "min" and "max" of the file's section "HistogramMinMax"; 0 when missing.
    static void ReadStretchFile(const QString& sImagePath, int& nLow, int& nHigh);
    /// Writes both; false when the file cannot be written.
    static bool WriteStretchFile(const QString& sImagePath, int nLow, int nHigh);
    /// Stretch from chip statistics for a sample type: mean and deviation of the grey chip over
    /// the nonzero pixels of mask (all pixels when it is empty).
    static void StretchFromStatistics(const cv::Mat& chip, const cv::Mat& mask, int nScalarType, int& nLow,
                                      int& nHigh);
    /// 8-bit mask of a window read from an image: nonzero where the window lies on the image,
    /// zero on the reader's fill around it; empty when the whole window lies on the image.
    static cv::Mat WindowImageMask(const cv::Rect& window, const cv::Rect& image);
    /// Scale and shift of the display mapping of a stretch (see the class comment).
    static void StretchToScaleShift(int nLow, int nHigh, double& dScale, double& dShift);

    /// Loads every chip with progress, showing image 0 as soon as it is read; pumps messages.
    /// Stops at the next step once the measurement has ended (End) meanwhile.
    void LoadChips();
    /// The dialog has ended: no further chip is read, nothing more is shown.
    void End() { m_bEnded = true; }
    bool IsEnded() const { return m_bEnded; }
    /// Makes sure chip i exists. Returns false when i is out of range or the read fails.
    bool LoadChip(int i);
    /// Shows image i (true when shown or already current).
    bool ShowImageChip(int i);
    void ShowNextImage();
    void ShowPreviousImage();
    void HideImage();
    /// Image rectangle test on the whole image (not the chip).
    bool IsInsideImage(int i, const Wml::Point2<double>& p) const;
    bool IsMeasured(int i) const;
    int MeasuredCount() const;

    /// Drawing point to image position of the current image.
    Wml::Point2<double> DrawingToImage(double dX, double dY) const;
    /// Image position to chip pixel of image i (single precision).
    cv::Point2f ImageToChip(int i, const Wml::Point2<double>& p) const;
    cv::Point2f ChipToImage(int i, cv::Point2f chip) const;

    /// Mouse press on the chip (button 1 measures, 2 un-measures).
    void MouseDown(int nButton, double dX, double dY);
    /// The keys of the CAD view.
    void HandleKey(int nVirtKey);
    /// Transfers the point measured at p on image s to the other visible images.
    void TrackPoint(int s, const Wml::Point2<double>& p);
    void OnTrackPoint();
    /// The slider moved to (low, high).
    void SetStretch(int nLow, int nHigh);
    void ApplyToCurrentSelection();
    void ApplyToEntireDataset();
    /// The two pictures of the point; false when one could not be written (sError tells).
    /// Nothing is written (and true returned) without a folder or a valid image.
    bool SaveSnapshots(int i, const Wml::Point2<double>& p, QString* pError = nullptr);
    /// The pictures of the image measured last; a failure is logged and shown. Always ends
    /// the measurement (the dialog then closes with OK).
    void Ok();
    /// `<folder>/<valid name>_SOURCE.jpg` when the folder is set; empty otherwise.
    QString SourcePicturePath() const;
    /// Shows the point's source picture in the main window's preview, or hides the preview.
    void UpdatePreview() const;

    // IChipViewListener
    void OnChipMouseDown(int nButton, double dX, double dY) override { MouseDown(nButton, dX, dY); }
    void OnChipKeyDown(int nVirtKey) override { HandleKey(nVirtKey); }

private:
    bool ValidIndex(int i) const { return i >= 0 && i < m_nImages; }
    Wml::Point2<double> ImageCentre(int i) const;
    /// Image rectangle of image i in pixels.
    cv::Rect ImageRect(int i) const;
    /// Stretch set (file, default or statistics) and display chip built when missing.
    void EnsureDisplayChip(int i);
    /// The stretch alone (file, default or statistics) when not set yet.
    void EnsureStretch(int i);
    void RefillDisplayChip(int i);
    void ShowStretchLabels(int nLow, int nHigh);
    /// Accepts the point where it stands (Insert, Numpad moves).
    void AcceptPoint();
    void Unmeasure(int i);

    CProjectState* m_pState;
    QString m_strFolder;
    QString m_strName;
    SCollimationArrays m_arrays;
    CChipView m_view;
    ICollimationUi m_nullUi;
    ICollimationUi* m_pUi = &m_nullUi;
    int m_nImages = 0;
    int m_nCurrent = -1;
    int m_nLastMeasured = -1;
    Wml::Point2<double> m_ptLastMeasured{0.0, 0.0};
    int m_nChipSize = 3000;
    double m_dFinestGsd = 0.0;
    int m_nSliderMax = 0;
    bool m_bEnded = false;
    std::vector<SChip> m_chips;
    std::vector<int> m_hiddenImages;
};
