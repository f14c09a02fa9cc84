#include "app/SearchTiePointDlg.h"

#include "adjustment/SearchTiePoints.h"
#include "app/ButtonIcons.h"
#include "app/ProgressTimeToComplete.h"
#include "project/OverviewDrawing.h"
#include "project/ProjectState.h"

#include "nertools/Desktop.h"
#include "ui/ButtonST.h"
#include "ui/MessageBox.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
/// Fill of footprints (the polylines marked with the footprint user data) in the search
/// dialog's drawing and in the overview, while the dialog's callback is installed.
void OnSearchPolyFill(VDWG hDrawing, VHANDLE hEntity, QPainter* pPainter, const double* pXY, const int* pCounts,
                      int nPolygons, unsigned int crColor)
{
    if (!pPainter || CadEntityGetType(hEntity) != CAD_ENT_POLYLINE ||
        CadEntityGetUserData(hEntity) != COverviewDrawing::FootprintUserData)
        return;
    (void)hDrawing;
    CadSetReturnInt(1);
    COverviewDrawing::PaintFootprint(pPainter, pXY, pCounts, nPolygons, crColor);
}
} // namespace

CSearchTiePointDlg::CSearchTiePointDlg(CProjectState* pOwner, CProgressSink* pMainProgress, QWidget* pParent)
    : QDialog(pParent), m_pOwner(pOwner), m_pMainProgress(pMainProgress)
{
    setWindowTitle(QStringLiteral("Tracking Tie Points..."));
    m_hDrawing = CadCreate();
    CadPutPointMode(m_hDrawing, 32);

    m_host = new QWidget(this);
    m_host->setMinimumSize(200, 120);
    m_btnResetView = new CButtonST(QStringLiteral("Reset View"), this);
    m_btnResetView->SetIcon(ThemeIcon("zoom-fit-best"));
    m_btnAbort = new CButtonST(QStringLiteral("Abort"), this);
    m_btnAbort->SetIcon(ThemeIcon("process-stop"));
    m_progress = new TProgressTimeToComplete(this);
    m_progress->m_crBar = 45400; // RGB(88, 177, 0)

    // The view fills the space above; Reset View keeps the bottom-left, Abort the bottom-right
    // corner, and the bar stretches between them.
    auto* pBottom = new QHBoxLayout;
    pBottom->addWidget(m_btnResetView);
    pBottom->addWidget(m_progress, 1);
    pBottom->addWidget(m_btnAbort);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_host, 1);
    pLayout->addLayout(pBottom);

    connect(m_btnAbort, &QAbstractButton::clicked, this, &CSearchTiePointDlg::OnAbort);
    connect(m_btnResetView, &QAbstractButton::clicked, this, &CSearchTiePointDlg::OnResetView);

    int nWidth = 1024, nHeight = 768;
    NVT_GetScreenSize(nWidth, nHeight);
    resize(nWidth - static_cast<int>(0.2 * nWidth), nHeight - static_cast<int>(0.2 * nHeight));
}

CSearchTiePointDlg::~CSearchTiePointDlg()
{
    // The view goes first, while the drawing it shows still exists.
    if (m_hWnd)
        CadWndDestroy(m_hWnd);
    CadDelete(m_hDrawing);
    // The engine's callbacks are process-wide: the overview's come back with the dialog gone.
    if (m_bStarted)
        COverviewDrawing::InstallCallbacks();
}

void CSearchTiePointDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    if (m_bStarted)
        return;
    m_bStarted = true;
    // Above the main window, but not above every window: the questions the main window asks
    // while the search runs (its close box) must show over this dialog.
    raise();
    CadOnEventPolyFill(&OnSearchPolyFill, 0);
    m_hWnd = CadWndCreate(m_hDrawing, m_host, 0, 0, 0, m_host->width() + 1, m_host->height() + 1);
    UpdatePointSize();
    QTimer::singleShot(SearchTimerDelay, this, &CSearchTiePointDlg::OnTimer);
}

void CSearchTiePointDlg::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    if (m_hWnd)
        m_hWnd->setGeometry(0, 0, m_host->width(), m_host->height());
    UpdatePointSize();
}

void CSearchTiePointDlg::UpdatePointSize()
{
    // Keeps points at 3 pixels whatever the height: 600 pixels give -0.5, 300 give -1. The test
    // above avoids dividing by zero before the host has a height.
    if (m_host && m_host->height() > 0)
        CadPutPointSize(m_hDrawing, -(3.0 / m_host->height() * 100.0));
}

void CSearchTiePointDlg::OnTimer()
{
    // Failure calls QDialog::reject directly, because the override does nothing once the dialog
    // has started and the search is over.
    if (RunSearch())
        accept();
    else
        QDialog::reject();
}

int CSearchTiePointDlg::RunSearch()
{
    if (!m_pOwner)
        return 0;
    CSearchTiePoints search(m_pOwner, m_hDrawing, m_progress);
    search.SetView(m_hWnd);
    m_progress->SetPos(0);
    // Set only around Run, so that Escape or the close box during the search reaches OnAbort
    // through reject.
    m_bRunning = true;
    const int nResult = search.Run();
    m_bRunning = false;
    m_nFound = search.GetFoundCount();
    return nResult;
}

void CSearchTiePointDlg::OnAbort()
{
    if (UiMessageBox(this, QStringLiteral("Abort Process?"), EMsgButtons::YesNo, EMsgIcon::Stop) == EMsgResult::No)
        return;
    if (m_pMainProgress)
        m_pMainProgress->SetPos(0);
    if (m_pOwner)
        m_pOwner->m_bAbort = 1;
}

void CSearchTiePointDlg::OnResetView()
{
    if (m_hWnd)
        CadExecute(m_hDrawing, m_hWnd, CAD_CMD_ZOOM_EXTENTS);
}

// Before the first show this closes normally. Between the show and the timer the request is
// ignored, as the search is already due.
void CSearchTiePointDlg::reject()
{
    // The dialog closes itself when the search returns; until then closing means aborting.
    if (m_bRunning)
        OnAbort();
    else if (!m_bStarted)
        QDialog::reject();
}
