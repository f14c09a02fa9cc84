#pragma once

// The dialog in which the operator measures one point on a chip of every image that sees it.

#include "measurement/CollimationModel.h"

#include <QDialog>

class CButtonST;
class CSpinButtonCtrl;
class QFrame;
class QLabel;
class QProgressBar;
class SliderBoth;

/// "Monoscopic Collimation": the CAD view of the chips, the image label, the up-down control,
/// Track Point, Hide Image, the stretch slider with its values and the two Apply buttons, OK
/// and Cancel. The work is CCollimationModel's; this window shows it and passes the controls on.
/// DoModal returns Accepted after OK and Rejected after Cancel or when the arrays are refused.
/// The dialog is modal to its parent only, so other top-level windows (the image preview) keep
/// their input.
class CMonoCollimationDlgEx : public QDialog, private ICollimationUi
{
    Q_OBJECT
public:
    CMonoCollimationDlgEx(CProjectState* pState, const QString& sFolder, const QString& sName,
                          const QString& sTitle, const SCollimationArrays& arrays, QWidget* pParent = nullptr);
    ~CMonoCollimationDlgEx() override;

    /// Validates the arrays (Rejected at once, nothing shown, when refused), shows the dialog
    /// and loads the chips 250 ms later.
    int DoModal();

    CCollimationModel& Model() { return m_model; }
    /// Loads every chip now (the start timer's work, done once), then enables the controls.
    void LoadChips();

    QLabel* ImageLabel() const { return m_pImageLabel; }
    QFrame* CadHost() const { return m_pCadHost; }
    CSpinButtonCtrl* SpinImage() const { return m_pSpinImage; }
    CButtonST* TrackPointButton() const { return m_pBtnTrackPoint; }
    CButtonST* HideImageButton() const { return m_pBtnHideImage; }
    CButtonST* OkButton() const { return m_pBtnOK; }
    CButtonST* CancelButton() const { return m_pBtnCancel; }
    CButtonST* ApplySelectionButton() const { return m_pBtnApplySelection; }
    CButtonST* ApplyDatasetButton() const { return m_pBtnApplyDataset; }
    SliderBoth* Slider() const { return m_pSlider; }
    QLabel* LowLabel() const { return m_pStaticLow; }
    QLabel* HighLabel() const { return m_pStaticHigh; }
    QProgressBar* Progress() const { return m_pProgress; }

public slots:
    void accept() override;
    void done(int nResult) override;

private:
    // ICollimationUi
    void SetImageLabel(const QString& sText) override;
    void SetSliderRange(int nMax) override;
    void SetSliderPos(int nLow, int nHigh) override;
    void SetStretchLabels(const QString& sLow, const QString& sHigh) override;
    void SetProgressRange(int nLower, int nUpper) override;
    void SetProgressPos(int nPos) override;
    void EnableControls(bool bBusy) override;

    /// The slider's notification: its thumbs give the current image's stretch.
    void OnSliderNotify();

    CProjectState* m_pState;
    CCollimationModel m_model;
    bool m_bLoadStarted = false;   ///< loading pumps events: the start timer must not load again
    QLabel* m_pImageLabel = nullptr;
    QFrame* m_pCadHost = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QWidget* m_pSliderFrame = nullptr;
    SliderBoth* m_pSlider = nullptr;
    QLabel* m_pStaticLow = nullptr;
    QLabel* m_pStaticHigh = nullptr;
    CSpinButtonCtrl* m_pSpinImage = nullptr;
    CButtonST* m_pBtnTrackPoint = nullptr;
    CButtonST* m_pBtnHideImage = nullptr;
    CButtonST* m_pBtnOK = nullptr;
    CButtonST* m_pBtnCancel = nullptr;
    CButtonST* m_pBtnApplySelection = nullptr;
    CButtonST* m_pBtnApplyDataset = nullptr;
};
