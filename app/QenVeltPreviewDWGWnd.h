#pragma once

// The main window's 2D overview: a widget hosting the CAD view of the overview drawing. What the
// overview decides and draws lives in COverviewDrawing (project/); this widget only gives it a
// window, keeps the view the size of the widget and offers the toggles' view calls.

#include "project/OverviewDrawing.h"

#include <QWidget>

class CProjectState;

/// The one overview window. Usage by the main window:
///   m_wndOverview = new CQenVeltPreviewDWGWnd(this);   // in its layout
///   m_wndOverview->CreateDrawing(this);                 // once, during initialisation
///   m_wndOverview->SetActions(&launchers);              // the measurements clicks start
///   m_wndOverview->SetCommand(COverviewDrawing::CMD_ADDTP, &OnCmdAddTP);  // command procedures
/// and connect CProjectUi::ShowCursorPosition to the cursor label. The drawing lives until the
/// widget is destroyed; projects are opened and closed inside it. g_pOverview points to the
/// widget from construction to destruction.
class CQenVeltPreviewDWGWnd : public QWidget, public COverviewDrawing
{
    Q_OBJECT
public:
    explicit CQenVeltPreviewDWGWnd(QWidget* pParent = nullptr);
    ~CQenVeltPreviewDWGWnd() override;

    /// Builds the drawing (COverviewDrawing::CreateDrawing), its view filling this widget and
    /// the overview's CAD callbacks. Returns 0 and changes nothing when a drawing or a view
    /// exists already, or the owner is null.
    int CreateDrawing(CProjectState* pOwner);
    /// Cancels a running command, destroys the view and deletes the drawing.
    void DestroyDrawing();
    /// Zooms to the drawing's extents (CAD command 102).
    void ZoomExtents();

    VHWND m_hCadWnd = nullptr;  ///< the CAD view inside this widget; null before CreateDrawing

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
};

/// The overview window; null while none exists.
extern CQenVeltPreviewDWGWnd* g_pOverview;
