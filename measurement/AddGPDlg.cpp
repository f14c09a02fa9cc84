/*
 * Runs the modal window in which an operator picks a ground point against reference data, while
 * the candidate image chips are shown beside it. exec opens two CAD views on the model's two
 * drawings, registers static CAD callbacks, loads the chips and the saved selection, and then
 * enters the Qt event loop. The callbacks find the dialog through one file-wide pointer, so one
 * dialog at a time can have open views. A pick runs as a CAD command with its own input loop,
 * controlled by m_bPickActive, and passes its point to the model, whose values then fill the
 * edits. OK sends the edits back to the model for acceptance, and each way out of the dialog stops
 * a running pick first.
 */
#include "measurement/AddGPDlg.h"

#include "measurement/ChipView.h"
#include "measurement/EditSelectionDlg.h"

#include "project/ImageReaders.h"
#include "project/MakerInfo.h"
#include "project/ProjectState.h"
#include "ui/Beep.h"
#include "ui/ButtonST.h"
#include "ui/DialogService.h"
#include "ui/FileFilter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace
{
// Side of each square view in pixels. The host widgets, the CAD windows and the relative point
// size all use it, so they have to change together.
constexpr int kViewSize = 520;
// Set in exec and cleared in CloseViews. The CAD callbacks are plain functions without a user
// argument, so this is how they reach the dialog, and each of them returns at once while it is
// null.
CAddGPDlg* s_pCurrent = nullptr;

QIcon StdIcon(QStyle::StandardPixmap e)
{
    return QApplication::style()->standardIcon(e);
}

// The filter is given in the Windows form, with text and patterns separated by bars, and converted
// for the Qt file dialog here.
QStringList PickFiles(QWidget* pOwner, const QString& sTitle, const QString& sFilter)
{
    return UiOpenFiles(pOwner, sTitle, QString(), UiFilterFromWindows(sFilter));
}
} // namespace

// Builds widgets and connections only; the CAD windows wait for exec. The dialog keeps a reference
// to the model, so the model must outlive it.
CAddGPDlg::CAddGPDlg(CAddGPModel& model, QWidget* pParent) : QDialog(pParent), m_model(model)
{
    setWindowTitle(MakerCaption() + " - Add Ground Point");

    auto makeButton = [this](const QString& sText, QStyle::StandardPixmap eIcon) {
        auto* p = new CButtonST(sText, this);
        p->SetIcon(StdIcon(eIcon));
        // Push buttons in a QDialog are auto-default, so pressing Enter in one of the edits would
        // otherwise click a button such as Add DEM.
        p->setAutoDefault(false);
        return p;
    };
    auto* pBtnAddDem = makeButton("Add DEM", QStyle::SP_DriveHDIcon);
    auto* pBtnAddOrtho = makeButton("Add Orthophoto", QStyle::SP_FileDialogContentsView);
    auto* pBtnAddDrawing = makeButton("Add Drawing", QStyle::SP_FileDialogDetailedView);
    auto* pBtnEdit = makeButton("Edit Selection", QStyle::SP_FileDialogListView);
    auto* pBtnLayers = makeButton("Layer Order", QStyle::SP_ArrowUp);
    m_pBtnZoomIn = makeButton("Zoom In", QStyle::SP_ArrowForward);
    m_pBtnZoomOut = makeButton("Zoom Out", QStyle::SP_ArrowBack);
    m_pBtnRestore = makeButton("Restore View", QStyle::SP_BrowserReload);
    m_pBtnPick = makeButton("Pick Point", QStyle::SP_DialogApplyButton);
    auto* pBtnOk = makeButton("OK", QStyle::SP_DialogOkButton);
    auto* pBtnCancel = makeButton("Cancel", QStyle::SP_DialogCancelButton);

    m_pHostLeft = new QWidget(this);
    m_pHostRight = new QWidget(this);
    for (QWidget* p : {m_pHostLeft, m_pHostRight})
        p->setFixedSize(kViewSize, kViewSize);

    auto* pLeft = new QGroupBox("Current Image", this);
    (new QVBoxLayout(pLeft))->addWidget(m_pHostLeft);
    auto* pRight = new QGroupBox("Reference Data", this);
    auto* pRightLayout = new QVBoxLayout(pRight);
    pRightLayout->addWidget(m_pHostRight);

    auto* pPointData = new QGroupBox("Point Data", this);
    auto* pForm = new QFormLayout(pPointData);
    m_pEditId = new QLineEdit(this);
    pForm->addRow("ID", m_pEditId);
    const char* const labels[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i)
    {
        m_pEditXyz[i] = new QLineEdit(this);
        pForm->addRow(labels[i], m_pEditXyz[i]);
    }
    m_pComboType = new QComboBox(this);
    // The order is part of the contract: the index goes to the model as the point type, 0 for GCP
    // and 1 for CP.
    m_pComboType->addItems({"GCP", "CP"});
    pForm->addRow("Type", m_pComboType);
    m_pCheckAuto = new QCheckBox("Auto adjustment", this);
    pForm->addRow(m_pCheckAuto);

    auto* pControls = new QVBoxLayout;
    pControls->addWidget(pPointData);
    pControls->addWidget(m_pBtnPick);
    auto* pData = new QGridLayout;
    pData->addWidget(pBtnAddDem, 0, 0);
    pData->addWidget(pBtnAddOrtho, 0, 1);
    pData->addWidget(pBtnAddDrawing, 1, 0);
    pData->addWidget(pBtnEdit, 1, 1);
    pData->addWidget(pBtnLayers, 2, 0);
    pData->addWidget(m_pBtnRestore, 2, 1);
    pData->addWidget(m_pBtnZoomIn, 3, 0);
    pData->addWidget(m_pBtnZoomOut, 3, 1);
    pControls->addLayout(pData);
    pControls->addStretch();
    auto* pEnd = new QHBoxLayout;
    pEnd->addWidget(pBtnOk);
    pEnd->addWidget(pBtnCancel);
    pControls->addLayout(pEnd);

    auto* pLayout = new QHBoxLayout(this);
    pLayout->addWidget(pLeft);
    pLayout->addWidget(pRight);
    pLayout->addLayout(pControls);

    connect(pBtnAddDem, &QPushButton::clicked, this, &CAddGPDlg::OnAddDem);
    connect(pBtnAddOrtho, &QPushButton::clicked, this, &CAddGPDlg::OnAddOrthophoto);
    connect(pBtnAddDrawing, &QPushButton::clicked, this, &CAddGPDlg::OnAddDrawing);
    connect(pBtnEdit, &QPushButton::clicked, this, &CAddGPDlg::OnEditSelection);
    connect(pBtnLayers, &QPushButton::clicked, this, &CAddGPDlg::OnLayerOrder);
    connect(m_pBtnZoomIn, &QPushButton::clicked, this, &CAddGPDlg::OnZoomIn);
    connect(m_pBtnZoomOut, &QPushButton::clicked, this, &CAddGPDlg::OnZoomOut);
    connect(m_pBtnRestore, &QPushButton::clicked, this, &CAddGPDlg::OnRestoreView);
    connect(m_pBtnPick, &QPushButton::clicked, this, &CAddGPDlg::OnPickPoint);
    connect(m_pCheckAuto, &QCheckBox::toggled, this, &CAddGPDlg::OnAutoAdjustment);
    connect(pBtnOk, &QPushButton::clicked, this, &CAddGPDlg::OnClickedOk);
    connect(pBtnCancel, &QPushButton::clicked, this, &CAddGPDlg::reject);
}

// Closes the CAD windows while their host widgets still exist, because Qt deletes the child
// widgets only after this body. It does nothing when exec refused or has already cleaned up.
CAddGPDlg::~CAddGPDlg()
{
    CloseViews();
}

CAddGPDlg* CAddGPDlg::Current()
{
    return s_pCurrent;
}

int CAddGPDlg::exec()
{
    // Refused before any view is opened, so s_pCurrent stays unset and there is nothing to close.
    if (m_model.m_candidates.empty())
        return CAddGPModel::EndRefused;
    // The windows must exist before the chips are loaded: LoadCurrentImage zooms a drawing only
    // when CadGetWindow finds a window for it.
    m_hWndLeft = CadWndCreate(m_model.LeftDrawing(), m_pHostLeft, 0, 0, 0, kViewSize, kViewSize);
    m_hWndRight = CadWndCreate(m_model.RightDrawing(), m_pHostRight, 0, 0, 0, kViewSize, kViewSize);
    // A negative point size is relative to the view: three pixels of the right view's height.
    CadPutPointSize(m_model.RightDrawing(), -(3.0 / kViewSize) * 100.0);
    CadOnEventDrawImage(&CadDrawImageProc);
    CadOnEventMouseMove(&CadMouseMoveProc);
    CadOnEventMouseDown(&CadMouseDownProc);
    CadOnEventMouseUp(&CadMouseUpProc);
    CadOnEventMouseWheel(&CadMouseWheelProc);
    // Clamped because the combo has just two entries; a stored type of 5, for example, selects CP.
    m_pComboType->setCurrentIndex(std::clamp(m_model.m_nPointType, 0, 1));
    {
        // Without the blocker, checking the box would emit toggled and OnAutoAdjustment would load
        // every chip once more, in addition to the explicit load below.
        const QSignalBlocker block(m_pCheckAuto);
        m_pCheckAuto->setChecked(true);
    }
    // Set before anything is loaded, so that draw requests raised by the loading already find the
    // dialog and its chips.
    s_pCurrent = this;
    m_model.LoadCurrentImage(1);
    m_model.LoadSelection();
    CadPutSnapMode(m_model.RightDrawing(), 2);
    CadPutSnap(m_model.RightDrawing(), 1);
    CadAddCommand(m_model.RightDrawing(), CMD_PICKPOINT, "PICKPOINT", "PP", &m_pickCursor, &OnCmdPickPoint, nullptr);
    // Must be known before ShowCoordinates, which uses it to choose the number format of X and Y.
    m_bDegrees = m_model.PlanimetryInDegrees();
    ShowCoordinates();
    const int nEnd = QDialog::exec();
    CloseViews();
    return nEnd;
}

void CAddGPDlg::CloseViews()
{
    // Makes a second call harmless: exec calls this after the event loop and the destructor calls
    // it again. It also keeps a dialog that never opened its views from removing the callbacks of
    // another one.
    if (s_pCurrent != this)
        return;
    // The pick is cancelled and the callbacks are removed before the windows go, so no callback
    // runs for a window being destroyed.
    CancelPick();
    CadOnEventDrawImage(nullptr);
    CadOnEventMouseMove(nullptr);
    CadOnEventMouseDown(nullptr);
    CadOnEventMouseUp(nullptr);
    CadOnEventMouseWheel(nullptr);
    CadWndDestroy(m_hWndLeft);
    CadWndDestroy(m_hWndRight);
    m_hWndLeft = m_hWndRight = nullptr;
    s_pCurrent = nullptr;
}

void CAddGPDlg::CancelPick()
{
    // Sends the cancel command to the right view and clears the flag on which the loop in
    // OnCmdPickPoint depends. The window is null before exec and after CloseViews, when there is
    // no command to cancel.
    if (m_hWndRight)
        CadExecute(m_model.RightDrawing(), m_hWndRight, CAD_CMD_CANCEL);
    m_bPickActive = 0;
}

void CAddGPDlg::SetViewButtonsEnabled(bool bEnable)
{
    for (CButtonST* p : {m_pBtnZoomIn, m_pBtnZoomOut, m_pBtnRestore})
        p->setEnabled(bEnable);
}

// Needs no restart, unlike the other two imports: the DEMs are looked up at the next pick.
void CAddGPDlg::OnAddDem()
{
    const QStringList files = PickFiles(this, "Add DEM", "DEM File (*.gtif;*.tif;*.img)|*.gtif;*.tif;*.img||");
    m_model.AddDems(files);
}

void CAddGPDlg::OnAddOrthophoto()
{
    const QStringList files = PickFiles(this, "Add Orthophoto", "OrthoPhoto File (*.tif;*.img)|*.tif;*.img||");
    // Ends this run with EndRestart, which tells the caller to open the dialog again. An empty
    // file list returns 0 and the dialog stays open.
    if (m_model.AddOrthophotos(files) == CAddGPModel::EndRestart)
        done(CAddGPModel::EndRestart);
}

void CAddGPDlg::OnAddDrawing()
{
    const QStringList files =
        PickFiles(this, "Add Drawing",
                  "Drawing File (*.dwg;*.dxf;*.shp;)|*.dwg;*.dxf;*.shp;|DWG File (*.dwg;)|*.dwg;|"
                  "DXF File (*.dxf;)|*.dxf;|SHP File (*.shp;)|*.shp;||");
    if (m_model.AddDrawings(files) == CAddGPModel::EndRestart)
        done(CAddGPModel::EndRestart);
}

void CAddGPDlg::OnEditSelection()
{
    CEditSelectionDlg dlg(this);
    const CAddGPReference& reference = m_model.Reference();
    // Named copies rather than temporaries, since the edit dialog receives their addresses and
    // reads them while it runs.
    const QStringList dems = reference.DemPaths(), orthos = reference.OrthoPaths(), drawings = reference.DrawingPaths();
    dlg.m_pDemPaths = &dems;
    dlg.m_pOrthoPaths = &orthos;
    dlg.m_pDrawingPaths = &drawings;
    if (dlg.exec() == QDialog::Accepted)
        m_model.Reference().ApplySelection(dlg.m_keptDems, dlg.m_keptOrthos, dlg.m_keptDrawings);
}

void CAddGPDlg::OnLayerOrder()
{
    CadExecute(m_model.RightDrawing(), m_hWndRight, CAD_CMD_LAYERS_DIALOG);
}

void CAddGPDlg::OnZoomIn()
{
    CadExecute(m_model.LeftDrawing(), m_hWndLeft, CAD_CMD_ZOOM_IN);
    CadExecute(m_model.RightDrawing(), m_hWndRight, CAD_CMD_ZOOM_IN);
}

void CAddGPDlg::OnZoomOut()
{
    CadExecute(m_model.LeftDrawing(), m_hWndLeft, CAD_CMD_ZOOM_OUT);
    CadExecute(m_model.RightDrawing(), m_hWndRight, CAD_CMD_ZOOM_OUT);
}

void CAddGPDlg::OnRestoreView()
{
    CadExecute(m_model.LeftDrawing(), m_hWndLeft, CAD_CMD_ZOOM_EXTENTS);
    // The left view can show its whole extent, but the right drawing may hold data far larger than
    // the chips, so it returns to the frame around them. Without a placed chip there is no frame
    // and the right view keeps its position.
    m_model.Reference().EnsureReferenceLayers();
    if (const VHANDLE h = m_model.ReferenceArea())
        CadViewRect(m_model.RightDrawing(), m_hWndRight, CadEntityGetLeft(h), CadEntityGetTop(h),
                    CadEntityGetRight(h), CadEntityGetBottom(h));
}

void CAddGPDlg::OnAutoAdjustment(bool bChecked)
{
    // Reloads every chip with or without the statistical stretch. The load also resets both views,
    // so a zoom made before is lost.
    m_model.LoadCurrentImage(bChecked ? 1 : 0);
}

void CAddGPDlg::OnPickPoint()
{
    // The flag must be set before the command starts: OnCmdPickPoint tests it first and would
    // otherwise leave its loop at once.
    m_bPickActive = 1;
    CadExecute(m_model.RightDrawing(), m_hWndRight, CMD_PICKPOINT);
}

void CAddGPDlg::PickedAt(double dX, double dY, double dZ)
{
    // A refused point, for example one outside every DEM, leaves the edits as they were.
    if (!m_model.SetPickedPoint(dX, dY, dZ))
        return;
    ShowCoordinates();
}

void CAddGPDlg::ShowCoordinates()
{
    m_pEditXyz[0]->setText(CAddGPModel::FormatCoordinate(m_model.m_dX, m_bDegrees));
    m_pEditXyz[1]->setText(CAddGPModel::FormatCoordinate(m_model.m_dY, m_bDegrees));
    m_pEditXyz[2]->setText(CAddGPModel::FormatCoordinate(m_model.m_dZ));
}

void CAddGPDlg::OnCmdPickPoint(VDWG hDrawing)
{
    CAddGPDlg* pDlg = s_pCurrent;
    if (!pDlg || hDrawing != pDlg->m_model.RightDrawing())
        return;
    // The button stays down and the zoom and restore buttons are disabled while the command runs;
    // processEvents makes this visible before the loop starts waiting for input.
    pDlg->m_nCommand = CMD_PICKPOINT;
    pDlg->m_pBtnPick->setDown(true);
    pDlg->SetViewButtonsEnabled(false);
    QApplication::processEvents();
    // Input codes other than those handled below are ignored and the loop waits again. CancelPick
    // can also end it from outside by clearing the flag.
    while (pDlg->m_bPickActive)
    {
        const int nCode = CadCmdUserInput();
        if (nCode == CAD_INPUT_POINT)
        {
            double dX = 0.0, dY = 0.0, dZ = 0.0;
            CadCmdGetInputPoint(&dX, &dY, &dZ);
            pDlg->PickedAt(dX, dY, dZ);
            // Cleared even when the model refused the point, so each press of the button allows
            // one attempt.
            pDlg->m_bPickActive = 0;
        }
        else if (nCode == CAD_INPUT_RBUTTON || nCode == CAD_INPUT_ESCAPE)
        {
            pDlg->m_bPickActive = 0;
        }
    }
    pDlg->m_nCommand = -1;
    pDlg->m_pBtnPick->setDown(false);
    pDlg->SetViewButtonsEnabled(true);
    QApplication::processEvents();
}

void CAddGPDlg::OnClickedOk()
{
    // The coordinates are the edits' (the operator may have typed them); no number reads 0.
    for (int i = 0; i < 3; ++i)
    {
        // The edits are the source even after a pick, so the accepted value has the precision
        // FormatCoordinate displayed. Typing alone is not enough, because Accept also demands that
        // a point was picked.
        const double dValue = m_pEditXyz[i]->text().trimmed().toDouble();
        (i == 0 ? m_model.m_dX : i == 1 ? m_model.m_dY : m_model.m_dZ) = dValue;
    }
    if (!m_model.Accept(m_pEditId->text(), m_pComboType->currentIndex()))
        return;
    CancelPick();
    done(CAddGPModel::EndOk);
}

void CAddGPDlg::reject()
{
    // Escape and the window's close button arrive here too, so they give the caller EndCancel
    // instead of Qt's own Rejected code.
    CancelPick();
    done(CAddGPModel::EndCancel);
}

// Centre of the visible part of a drawing in its own coordinates. On failure dX and dY are not
// touched.
bool CAddGPDlg::WindowCentre(VDWG hDrawing, double& dX, double& dY)
{
    double dL = 0, dT = 0, dR = 0, dB = 0;
    if (!CadGetWinRect(hDrawing, &dL, &dT, &dR, &dB))
        return false;
    dX = (dL + dR) * 0.5;
    dY = (dT + dB) * 0.5;
    return true;
}

void CAddGPDlg::CadDrawImageProc(VDWG hDrawing, QPainter* pPainter, int nClipLeft, int nClipTop, int nClipRight,
                                 int nClipBottom, int nImageId, int nLeft, int nBottom, int nWidth, int nHeight)
{
    CAddGPDlg* pDlg = s_pCurrent;
    if (!pDlg)
        return;
    const CAddGPModel& model = pDlg->m_model;
    int nDrawn = 0;
    if (hDrawing == model.LeftDrawing())
    {
        // Undoes the numbering of LoadCurrentImage, where chip i is placed with image id 100 + i:
        // id 102 is chip 2. A candidate that could not be read has an empty chip, which is not
        // painted.
        const int i = nImageId - 100;
        if (i >= 0 && i < int(model.Chips().size()) && !model.Chips()[size_t(i)].empty())
            nDrawn = CChipView::PaintChip(pPainter, model.Chips()[size_t(i)], nClipLeft, nClipTop, nClipRight,
                                          nClipBottom, nLeft, nBottom, nWidth, nHeight) == 1;
    }
    else if (hDrawing == model.RightDrawing())
    {
        // QRect built from two points includes both corners, hence the minus one: a clip from 0 to
        // 520 becomes 520 pixels wide. The placement is given by its bottom edge, so with nBottom
        // 500 and nHeight 200 the top is 300.
        if (GDALDataset* pDataset = model.OrthoDataset(nImageId))
            nDrawn = DrawDatasetInPlacement(pDataset, pPainter,
                                            QRect(QPoint(nClipLeft, nClipTop), QPoint(nClipRight - 1, nClipBottom - 1)),
                                            QRect(nLeft, nBottom - nHeight, nWidth, nHeight));
    }
    CadSetReturnInt(nDrawn ? 1 : 0);
}

void CAddGPDlg::CadMouseMoveProc(VDWG hDrawing, int, int, int, int, double dX, double dY)
{
    CAddGPDlg* pDlg = s_pCurrent;
    if (!pDlg)
        return;
    // The model may have no project state; then no position is shown.
    if (pDlg->m_model.m_pState)
        pDlg->m_model.m_pState->Ui()->ShowCursorPosition(CAddGPModel::FormatCoordinate(dX, pDlg->m_bDegrees) + ", " +
                                                          CAddGPModel::FormatCoordinate(dY, pDlg->m_bDegrees));
    // Gives keyboard focus to the view under the cursor without a click.
    if (VHWND hWnd = CadGetWindow(hDrawing))
        CadWndSetFocus(hWnd);
}

void CAddGPDlg::CadMouseDownProc(VDWG hDrawing, int nButton, int, int, int, double, double)
{
    CAddGPDlg* pDlg = s_pCurrent;
    if (!pDlg)
        return;
    if (nButton == CAD_MOUSE_LEFT && hDrawing == pDlg->m_model.LeftDrawing())
        Beep(300, 50);
    // Remembers the centre before a middle-button pan, so that CadMouseUpProc can measure how far
    // the view moved.
    if (nButton == CAD_MOUSE_MIDDLE && WindowCentre(hDrawing, pDlg->m_dPanX, pDlg->m_dPanY))
        pDlg->m_hPanDrawing = hDrawing;
}

void CAddGPDlg::CadMouseUpProc(VDWG, int nButton, int nFlags, int, int, double, double)
{
    CAddGPDlg* pDlg = s_pCurrent;
    // With Shift held the other view is not moved, and neither is it when no pan start was
    // recorded.
    if (!pDlg || nButton != CAD_MOUSE_MIDDLE || (nFlags & CAD_KEY_SHIFT) || !pDlg->m_hPanDrawing)
        return;
    // Panning one view pans the other by the same ground offset.
    double dX = 0.0, dY = 0.0;
    const VDWG hPanned = pDlg->m_hPanDrawing;
    pDlg->m_hPanDrawing = 0;
    if (!WindowCentre(hPanned, dX, dY))
        return;
    const VDWG hOther =
        hPanned == pDlg->m_model.LeftDrawing() ? pDlg->m_model.RightDrawing() : pDlg->m_model.LeftDrawing();
    double dL = 0, dT = 0, dR = 0, dB = 0;
    if (!CadGetWinRect(hOther, &dL, &dT, &dR, &dB))
        return;
    // The other view keeps its size, and so its zoom, and only shifts: if the panned centre went
    // from 1000 to 1025, both its left and right edges grow by 25.
    const double dDx = dX - pDlg->m_dPanX, dDy = dY - pDlg->m_dPanY;
    CadViewRect(hOther, CadGetWindow(hOther), dL + dDx, dT + dDy, dR + dDx, dB + dDy);
}

void CAddGPDlg::CadMouseWheelProc(VDWG, int, int, int, int, double, double)
{
    CadSetReturnInt(-1);
}
