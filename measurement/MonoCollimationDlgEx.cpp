/*
 * Puts the widgets around a measurement model: button clicks and slider moves become model calls,
 * and the model reports back through the UI interface this dialog implements. DoModal() validates,
 * attaches the CAD view and starts the event loop; a timer then loads the chips inside that loop,
 * with the controls disabled until loading is finished. Both OK and Cancel leave through done(),
 * which ends the measurement and detaches the view. Since loading pumps messages, the dialog can
 * be closed in the middle of it, and the code after the load has to allow for that.
 */
#include "measurement/MonoCollimationDlgEx.h"

#include "measurement/SliderBoth.h"

#include "project/ProjectState.h"
#include "ui/ButtonST.h"
#include "ui/SpinButtonCtrl.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
constexpr int kViewWidth = 786;  // 524 x 310 dialog units of the host frame
constexpr int kViewHeight = 504;
constexpr int kSliderWidth = 520;

QIcon StdIcon(QStyle::StandardPixmap e)
{
    return QApplication::style()->standardIcon(e);
}
}

CMonoCollimationDlgEx::CMonoCollimationDlgEx(CProjectState* pState, const QString& sFolder, const QString& sName,
                                             const QString& sTitle, const SCollimationArrays& arrays, QWidget* pParent)
    : QDialog(pParent), m_pState(pState), m_model(pState, sFolder, sName, arrays)
{
    setWindowTitle(sTitle);
    // This just stores the pointer, so it may come before the labels and the slider exist. The
    // model must not report anything until the constructor has built them; its first work is
    // Validate() in DoModal().
    m_model.SetUi(this);

    m_pImageLabel = new QLabel(this);
    m_pCadHost = new QFrame(this);
    m_pCadHost->setFrameShape(QFrame::NoFrame);
    m_pCadHost->setFixedSize(kViewWidth, kViewHeight);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setTextVisible(false);
    m_pSpinImage = new CSpinButtonCtrl(this);
    m_pBtnTrackPoint = new CButtonST("Track Point", this);
    m_pBtnHideImage = new CButtonST("Hide Image", this);
    m_pBtnOK = new CButtonST("OK", this);
    m_pBtnCancel = new CButtonST("Cancel", this);
    m_pBtnApplySelection = new CButtonST("Apply to current selection", this);
    m_pBtnApplyDataset = new CButtonST("Apply to entire dataset", this);
    m_pBtnTrackPoint->SetIcon(StdIcon(QStyle::SP_ArrowRight));
    m_pBtnHideImage->SetIcon(StdIcon(QStyle::SP_TitleBarMinButton));
    m_pBtnOK->SetIcon(StdIcon(QStyle::SP_DialogOkButton));
    m_pBtnCancel->SetIcon(StdIcon(QStyle::SP_DialogCancelButton));
    for (CButtonST* p : {m_pBtnTrackPoint, m_pBtnHideImage, m_pBtnOK, m_pBtnCancel, m_pBtnApplySelection,
                         m_pBtnApplyDataset})
    {
        // Without this, Enter in the dialog could press one of these buttons, such as OK, and end
        // the measurement.
        p->setAutoDefault(false);
        p->setFocusPolicy(Qt::NoFocus); // keys belong to the CAD view
    }

    // The slider's frame gives it its place; the slider sits 5 pixels below the frame's top.
    m_pSliderFrame = new QWidget(this);
    m_pSliderFrame->setFixedSize(kSliderWidth, 32);
    m_pSlider = new SliderBoth(m_pSliderFrame);
    // Top 5 plus height 27 fills the frame's 32 pixels; change these numbers together.
    m_pSlider->Create(m_pSliderFrame, QRect(0, 5, kSliderWidth, 27));
    m_pStaticLow = new QLabel(this);
    m_pStaticHigh = new QLabel(this);
    auto* pStretch = new QGroupBox("Histogram stretch adjustment (bit depth)", this);
    auto* pStretchLayout = new QVBoxLayout(pStretch);
    auto* pSliderRow = new QHBoxLayout;
    pSliderRow->addWidget(m_pStaticLow);
    pSliderRow->addWidget(m_pSliderFrame);
    pSliderRow->addWidget(m_pStaticHigh);
    auto* pApplyRow = new QHBoxLayout;
    pApplyRow->addWidget(m_pBtnApplySelection);
    pApplyRow->addWidget(m_pBtnApplyDataset);
    pStretchLayout->addLayout(pSliderRow);
    pStretchLayout->addLayout(pApplyRow);

    auto* pButtons = new QVBoxLayout;
    auto* pNav = new QHBoxLayout;
    pNav->addWidget(m_pSpinImage);
    pNav->addWidget(m_pBtnHideImage, 1);
    pButtons->addLayout(pNav);
    pButtons->addWidget(m_pBtnTrackPoint);
    pButtons->addStretch(1);
    pButtons->addWidget(m_pBtnOK);
    pButtons->addWidget(m_pBtnCancel);
    auto* pBottom = new QHBoxLayout;
    pBottom->addWidget(pStretch, 1);
    pBottom->addLayout(pButtons);
    auto* pMain = new QVBoxLayout(this);
    pMain->addWidget(m_pImageLabel);
    pMain->addWidget(m_pCadHost);
    pMain->addLayout(pBottom);
    pMain->addWidget(m_pProgress);

    connect(m_pSpinImage, &CSpinButtonCtrl::DeltaPos, this, [this](int nDelta) {
        // A negative step goes forward through the images, a positive one back.
        if (nDelta < 0)
            m_model.ShowNextImage();
        else
            m_model.ShowPreviousImage();
    });
    connect(m_pBtnTrackPoint, &QPushButton::clicked, this, [this] { m_model.OnTrackPoint(); });
    connect(m_pBtnHideImage, &QPushButton::clicked, this, [this] { m_model.HideImage(); });
    connect(m_pBtnOK, &QPushButton::clicked, this, &CMonoCollimationDlgEx::accept);
    connect(m_pBtnCancel, &QPushButton::clicked, this, &CMonoCollimationDlgEx::reject);
    connect(m_pBtnApplySelection, &QPushButton::clicked, this, [this] { m_model.ApplyToCurrentSelection(); });
    connect(m_pBtnApplyDataset, &QPushButton::clicked, this, [this] { m_model.ApplyToEntireDataset(); });
    connect(m_pSlider, &SliderBoth::Notify, this, &CMonoCollimationDlgEx::OnSliderNotify);
}

CMonoCollimationDlgEx::~CMonoCollimationDlgEx()
{
    // m_model is a member and is destroyed after this body, when the dialog's overrides can no
    // longer be called. Null switches the model to its own UI object that does nothing.
    m_model.SetUi(nullptr);
}

int CMonoCollimationDlgEx::DoModal()
{
    // True means busy, so this disables the controls; they stay so until LoadChips() has finished.
    // When validation fails, the dialog is never shown and no view is attached.
    EnableControls(true);
    if (!m_model.Validate())
        return QDialog::Rejected;
    m_model.View().AttachWindow(m_pCadHost, 0, 0, kViewWidth, kViewHeight);
    if (m_model.ImageCount() == 1)
        m_pSpinImage->hide();
    setWindowModality(Qt::WindowModal);
    // The delay lets exec() show the window first, so that progress and the first image are
    // visible while the other chips are read. With this as context, the timer does not fire once
    // the dialog is destroyed.
    QTimer::singleShot(250, this, [this] { LoadChips(); });
    return exec();
}

void CMonoCollimationDlgEx::LoadChips()
{
    // The model pumps messages while it reads, so a second call could arrive in the middle of the
    // first. The flag is not cleared afterwards: one dialog loads its chips once.
    if (m_bLoadStarted)
        return;
    m_bLoadStarted = true;
    m_model.LoadChips();
    if (m_model.IsEnded())
        return; // closed while loading: the preview stays hidden, the controls stay as they are
    if (VHWND hWnd = m_model.View().Window())
    {
        // A middle press and release, as the view gets after loading, then the keyboard focus.
        const QPointF pt(10, 10);
        // The position is the same point twice, local to the view and on the screen. The last
        // button argument is the state after the event: middle held for the press, none for the
        // release. sendEvent delivers at once and takes no ownership, so both events can live on
        // the stack.
        QMouseEvent press(QEvent::MouseButtonPress, pt, hWnd->mapToGlobal(pt), Qt::MiddleButton, Qt::MiddleButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, pt, hWnd->mapToGlobal(pt), Qt::MiddleButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(hWnd, &press);
        QCoreApplication::sendEvent(hWnd, &release);
        CadWndSetFocus(hWnd);
    }
    m_model.UpdatePreview();
    EnableControls(false);
}

void CMonoCollimationDlgEx::accept()
{
    // Comes before the base call, which runs done() and detaches the view: the pictures are
    // written while the measurement is still in place. Ok() returns no result, so a picture that
    // fails does not keep the dialog open.
    m_model.Ok();
    QDialog::accept();
}

// The common exit of accept() and reject(), including a window closed during loading, when the
// Cancel button is disabled. End() comes first so that a load still running further up the call
// stack stops at its next step and shows nothing more. The view is detached while its host frame
// still exists, and the empty name hides the preview that UpdatePreview() may have shown.
void CMonoCollimationDlgEx::done(int nResult)
{
    m_model.End();
    m_model.View().DetachWindow();
    if (m_pState)
        m_pState->Ui()->ShowImagePreview(QString());
    QDialog::done(nResult);
}

void CMonoCollimationDlgEx::SetImageLabel(const QString& sText)
{
    m_pImageLabel->setText(sText);
}

void CMonoCollimationDlgEx::SetSliderRange(int nMax)
{
    // The limits are written straight into the slider's fields, before the thumbs are placed at
    // both ends, and the repaint is requested by hand.
    m_pSlider->m_nMin = 0;
    m_pSlider->m_nMax = nMax;
    m_pSlider->SetPos(0, nMax);
    m_pSlider->update();
}

// Places the thumbs for the image now shown. Say the last image reported (10, 80) and this one
// starts at (20, 90): without the reset, dragging to (10, 80) would match the old pair and pass
// for no change.
void CMonoCollimationDlgEx::SetSliderPos(int nLow, int nHigh)
{
    m_pSlider->SetPos(nLow, nHigh);
    // The pair reported last belongs to the image shown before: a drag on this image that ends
    // on it is still a change.
    m_pSlider->m_nLastLow = m_pSlider->m_nLow;
    m_pSlider->m_nLastHigh = m_pSlider->m_nHigh;
}

void CMonoCollimationDlgEx::SetStretchLabels(const QString& sLow, const QString& sHigh)
{
    m_pStaticLow->setText(sLow);
    m_pStaticHigh->setText(sHigh);
}

void CMonoCollimationDlgEx::SetProgressRange(int nLower, int nUpper)
{
    m_pProgress->setRange(nLower, nUpper);
}

void CMonoCollimationDlgEx::SetProgressPos(int nPos)
{
    m_pProgress->setValue(nPos);
}

void CMonoCollimationDlgEx::EnableControls(bool bBusy)
{
    // The slider and the two apply buttons are not in this list, so they keep their state while
    // the dialog is busy.
    for (QWidget* p : std::initializer_list<QWidget*>{m_pSpinImage, m_pBtnTrackPoint, m_pBtnHideImage, m_pBtnOK,
                                                      m_pBtnCancel})
        p->setEnabled(!bBusy);
}

// The signal is used without values; the thumbs are read from the slider, in tenths of a bit. For
// example (0, 80) gives L = 2^0 - 1 = 0 and H = 2^8 - 1 = 255, which shows 8-bit samples
// unchanged, while (0, 110) spreads 0..2047 over the display range.
void CMonoCollimationDlgEx::OnSliderNotify()
{
    m_model.SetStretch(m_pSlider->m_nLow, m_pSlider->m_nHigh);
}
