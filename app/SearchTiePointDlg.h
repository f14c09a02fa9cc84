#pragma once

// The progress dialog of the tie-point search: the footprints and grid points in a CAD view of
// its own, a progress bar with the time left, Abort and Reset View. The search starts from a
// one-shot timer once the dialog is on screen.

#include "cad/cad.h"

#include <QDialog>

class CButtonST;
class CProgressSink;
class CProjectState;
class TProgressTimeToComplete;

/// "Tracking Tie Points...": modal, for one search over the project (not owned). Ends with
/// Accepted when the search succeeded, Rejected otherwise.
class CSearchTiePointDlg : public QDialog
{
    Q_OBJECT

public:
    /// Timer that starts the search, and its delay in milliseconds.
    static constexpr int SearchTimerId = 1000;
    static constexpr int SearchTimerDelay = 200;

    /// pOwner: the project; pMainProgress: the main window's progress bar (reset by Abort), may
    /// be null.
    CSearchTiePointDlg(CProjectState* pOwner, CProgressSink* pMainProgress, QWidget* pParent = nullptr);
    /// Deletes the dialog's drawing.
    ~CSearchTiePointDlg() override;

    /// Builds the search over the dialog's drawing and bar and runs it: CSearchTiePoints::Run's
    /// result, 0 without a project.
    int RunSearch();
    /// Automatic tie points the last search produced.
    int FoundCount() const { return m_nFound; }

    /// "Abort Process?"; unless the answer is No the main progress bar goes to 0 and the
    /// project's abort flag is set, so the search stops at its next poll.
    void OnAbort();
    /// Zooms the view to the drawing's extents.
    void OnResetView();

    CButtonST* m_btnAbort = nullptr;
    CButtonST* m_btnResetView = nullptr;
    TProgressTimeToComplete* m_progress = nullptr;
    QWidget* m_host = nullptr;       ///< hosts the CAD view
    VDWG m_hDrawing = 0;             ///< the dialog's own drawing, owned
    VHWND m_hWnd = nullptr;          ///< the CAD view in m_host

protected:
    void showEvent(QShowEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    /// Escape and the close box stand for Abort while the search runs.
    void reject() override;

private:
    /// Point size of the view from the host's height: -(3 / height * 100), in percent of the view.
    void UpdatePointSize();
    void OnTimer();

    CProjectState* m_pOwner;
    CProgressSink* m_pMainProgress;
    bool m_bStarted = false;
    bool m_bRunning = false;
    int m_nFound = 0;
};
