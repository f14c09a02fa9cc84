#include "measurement/MonoCollimationDlgEx.h"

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
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
constexpr int kViewWidth = 786;  // 524 x 310 dialog units of the host frame
constexpr int kViewHeight = 504;

QIcon StdIcon(QStyle::StandardPixmap e)
{
    return QApplication::style()->standardIcon(e);
}

QSlider* MakeSlider(QWidget* pParent)
{
    auto* p = new QSlider(Qt::Horizontal, pParent);
    p->setRange(0, 160);
    p->setSingleStep(1);
    p->setPageStep(10);
    return p;
}
}

CMonoCollimationDlgEx::CMonoCollimationDlgEx(CProjectState* pState, const QString& sFolder, const QString& sName,
                                             const QString& sTitle, const SCollimationArrays& arrays, QWidget* pParent)
    : QDialog(pParent), m_pState(pState), m_model(pState, sFolder, sName, arrays)
{
    setWindowTitle(sTitle);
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
        p->setAutoDefault(false);
        p->setFocusPolicy(Qt::NoFocus); // keys belong to the CAD view
    }

    // The low and high thumbs of the stretch.
    m_pSliderLow = MakeSlider(this);
    m_pSliderHigh = MakeSlider(this);
    m_pStaticLow = new QLabel(this);
    m_pStaticHigh = new QLabel(this);
    auto* pStretch = new QGroupBox("Histogram stretch adjustment (bit depth)", this);
    auto* pStretchLayout = new QVBoxLayout(pStretch);
    auto* pLowRow = new QHBoxLayout;
    pLowRow->addWidget(m_pStaticLow);
    pLowRow->addWidget(m_pSliderLow, 1);
    auto* pHighRow = new QHBoxLayout;
    pHighRow->addWidget(m_pStaticHigh);
    pHighRow->addWidget(m_pSliderHigh, 1);
    auto* pApplyRow = new QHBoxLayout;
    pApplyRow->addWidget(m_pBtnApplySelection);
    pApplyRow->addWidget(m_pBtnApplyDataset);
    pStretchLayout->addLayout(pLowRow);
    pStretchLayout->addLayout(pHighRow);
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
    connect(m_pSliderLow, &QSlider::valueChanged, this, &CMonoCollimationDlgEx::OnSliderMoved);
    connect(m_pSliderHigh, &QSlider::valueChanged, this, &CMonoCollimationDlgEx::OnSliderMoved);
}

CMonoCollimationDlgEx::~CMonoCollimationDlgEx()
{
    m_model.SetUi(nullptr);
}

int CMonoCollimationDlgEx::DoModal()
{
    EnableControls(true);
    if (!m_model.Validate())
        return QDialog::Rejected;
    m_model.View().AttachWindow(m_pCadHost, 0, 0, kViewWidth, kViewHeight);
    if (m_model.ImageCount() == 1)
        m_pSpinImage->hide();
    setWindowModality(Qt::WindowModal);
    QTimer::singleShot(250, this, [this] { LoadChips(); });
    return exec();
}

void CMonoCollimationDlgEx::LoadChips()
{
    if (m_bLoadStarted)
        return;
    m_bLoadStarted = true;
    m_model.LoadChips();
    if (VHWND hWnd = m_model.View().Window())
    {
        // A middle press and release, as the view gets after loading, then the keyboard focus.
        const QPointF pt(10, 10);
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
    m_model.Ok();
    QDialog::accept();
}

void CMonoCollimationDlgEx::done(int nResult)
{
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
    m_bSettingSlider = true;
    for (QSlider* p : {m_pSliderLow, m_pSliderHigh})
        p->setRange(0, nMax);
    m_pSliderLow->setValue(0);
    m_pSliderHigh->setValue(nMax);
    m_bSettingSlider = false;
}

void CMonoCollimationDlgEx::SetSliderPos(int nLow, int nHigh)
{
    m_bSettingSlider = true;
    m_pSliderLow->setValue(nLow);
    m_pSliderHigh->setValue(nHigh);
    m_bSettingSlider = false;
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
    for (QWidget* p : std::initializer_list<QWidget*>{m_pSpinImage, m_pBtnTrackPoint, m_pBtnHideImage, m_pBtnOK,
                                                      m_pBtnCancel})
        p->setEnabled(!bBusy);
}

void CMonoCollimationDlgEx::OnSliderMoved()
{
    if (!m_bSettingSlider)
        m_model.SetStretch(m_pSliderLow->value(), m_pSliderHigh->value());
}
