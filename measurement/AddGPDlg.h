#pragma once

// The Add Ground Point dialog: the candidate images' chips on the left, the reference data on
// the right, the pick, the point's ID and type. The logic is CAddGPModel's; this is its window.

#include "measurement/AddGPModel.h"

#include <QCursor>
#include <QDialog>

class CButtonST;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

class CAddGPDlg : public QDialog
{
public:
    /// Id of the reference view's pick command.
    static constexpr int CMD_PICKPOINT = 11001;

    CAddGPDlg(CAddGPModel& model, QWidget* pParent = nullptr);
    ~CAddGPDlg() override;

    /// Runs the dialog: its end code (CAddGPModel::End*); EndRefused at once without a candidate.
    int exec() override;
    /// The dialog whose views are open, or null (the CAD callbacks reach it through this).
    static CAddGPDlg* Current();

    CAddGPModel& Model() { return m_model; }
    QLineEdit* IdEdit() const { return m_pEditId; }
    QComboBox* TypeCombo() const { return m_pComboType; }
    /// The X, Y, Z edits (0, 1, 2).
    QLineEdit* CoordinateEdit(int i) const { return m_pEditXyz[i]; }
    QCheckBox* AutoAdjustment() const { return m_pCheckAuto; }
    int IsPickActive() const { return m_bPickActive; }

    /// The button handlers.
    void OnAddDem();
    void OnAddOrthophoto();
    void OnAddDrawing();
    void OnEditSelection();
    void OnLayerOrder();
    void OnZoomIn();
    void OnZoomOut();
    void OnRestoreView();
    void OnAutoAdjustment(bool bChecked);
    void OnPickPoint();
    void OnClickedOk();
    /// A pick: SetPickedPoint, then the edits.
    void PickedAt(double dX, double dY, double dZ);
    void reject() override;

private:
    /// The model's X, Y and Z in the three edits.
    void ShowCoordinates();
    static void OnCmdPickPoint(VDWG hDrawing);
    static void CadDrawImageProc(VDWG hDrawing, QPainter* pPainter, int nClipLeft, int nClipTop, int nClipRight,
                                 int nClipBottom, int nImageId, int nLeft, int nBottom, int nWidth, int nHeight);
    static void CadMouseMoveProc(VDWG hDrawing, int nButton, int nFlags, int nXWin, int nYWin, double dX, double dY);
    static void CadMouseDownProc(VDWG hDrawing, int nButton, int nFlags, int nXWin, int nYWin, double dX, double dY);
    static void CadMouseUpProc(VDWG hDrawing, int nButton, int nFlags, int nXWin, int nYWin, double dX, double dY);
    static void CadMouseWheelProc(VDWG hDrawing, int nFlags, int nDelta, int nXWin, int nYWin, double dX, double dY);
    void CancelPick();
    void CloseViews();
    void SetViewButtonsEnabled(bool bEnable);
    static bool WindowCentre(VDWG hDrawing, double& dX, double& dY);

    CAddGPModel& m_model;
    QWidget* m_pHostLeft = nullptr;
    QWidget* m_pHostRight = nullptr;
    VHWND m_hWndLeft = nullptr;
    VHWND m_hWndRight = nullptr;
    QLineEdit* m_pEditId = nullptr;
    QLineEdit* m_pEditXyz[3] = {};
    QComboBox* m_pComboType = nullptr;
    QCheckBox* m_pCheckAuto = nullptr;
    CButtonST* m_pBtnPick = nullptr;
    CButtonST* m_pBtnZoomIn = nullptr;
    CButtonST* m_pBtnZoomOut = nullptr;
    CButtonST* m_pBtnRestore = nullptr;
    QCursor m_pickCursor{Qt::CrossCursor};
    int m_bPickActive = 0;
    bool m_bDegrees = false; ///< X and Y in degrees (a geographic project): shown to 1e-8
    int m_nCommand = -1;
    VDWG m_hPanDrawing = 0; ///< the view whose middle-button pan is recorded
    double m_dPanX = 0.0;
    double m_dPanY = 0.0;
};
