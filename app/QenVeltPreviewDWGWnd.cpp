/*
 * Hosts the CAD view of the overview drawing in a widget, creating the view after the drawing,
 * resizing it with the widget and destroying it before the drawing.
 */
#include "app/QenVeltPreviewDWGWnd.h"

#include <QResizeEvent>

CQenVeltPreviewDWGWnd* g_pOverview = nullptr;

CQenVeltPreviewDWGWnd::CQenVeltPreviewDWGWnd(QWidget* pParent) : QWidget(pParent)
{
    g_pOverview = this;
}

CQenVeltPreviewDWGWnd::~CQenVeltPreviewDWGWnd()
{
    DestroyDrawing();
    // A window constructed later may have taken over the pointer, which must then stay.
    if (g_pOverview == this)
        g_pOverview = nullptr;
}

int CQenVeltPreviewDWGWnd::CreateDrawing(CProjectState* pOwner)
{
    if (m_hDrawing || m_hCadWnd || !pOwner)
        return 0;
    if (!COverviewDrawing::CreateDrawing(pOwner))
        return 0;
    m_hCadWnd = CadWndCreate(m_hDrawing, this, 0, 0, 0, width(), height());
    COverviewDrawing::InstallCallbacks();
    return 1;
}

void CQenVeltPreviewDWGWnd::DestroyDrawing()
{
    CancelCommand();
    if (m_hCadWnd && CadWndGetDrawing(m_hCadWnd))
        CadWndDestroy(m_hCadWnd);
    m_hCadWnd = nullptr;
    // The qualified name matters: unqualified, this method would call itself.
    COverviewDrawing::DestroyDrawing();
}

void CQenVeltPreviewDWGWnd::ZoomExtents()
{
    if (m_hDrawing)
        CadExecute(m_hDrawing, m_hCadWnd, CAD_CMD_ZOOM_EXTENTS);
}

void CQenVeltPreviewDWGWnd::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    if (m_hCadWnd)
        CadWndResize(m_hCadWnd, 0, 0, width(), height());
}
