#pragma once

// The ground control point and check-point managers: the mode's points listed with their
// measurements and residuals, added from a file or by hand, edited, removed, switched on and off,
// and the control points' variances. The work is CPointManagerModel's; this window shows it.

#include "measurement/PointManagerModel.h"

#include <QDialog>

#include <functional>

class CAddGCPDlg;
class CQenPointsImportDlg;
class CReportCtrl;
class QLabel;
class QProgressBar;
class QPushButton;

class CPointManagerDlg : public QDialog
{
    Q_OBJECT

public:
    /// nMode 0 control points, 1 check points. pProject is not owned; without it the dialog
    /// ends at once, rejected.
    CPointManagerDlg(CProjectState* pProject, int nMode, QWidget* pParent = nullptr);
    ~CPointManagerDlg() override;

    int DoModal();

    /// How the two dialogs the manager opens are run; tests answer them without a window.
    std::function<int(CQenPointsImportDlg&)> m_runImport;
    std::function<int(CAddGCPDlg&)> m_runAddGcp;

    CReportCtrl* List() const { return m_pList; }
    QLabel* CountLabel() const { return m_pCount; }
    QPushButton* Button(const QString& sText) const;

    void OnAddFromFile();
    /// Add (nRow -1) or edit the point of a row.
    void AddOrEditPoint(int nRow);
    void OnRemove(bool bAll);
    void OnHeaderClick(int nColumn);
    void OnCheckChanged(int nRow, bool bChecked);
    void OnEditEnded(int nRow, int nColumn, const QString& sText);

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void FillList();
    void ShowCount();
    void AskVarianceForAll(int nColumn);

    CProjectState* m_pProject = nullptr;
    std::unique_ptr<CPointManagerModel> m_pModel;
    bool m_bFilling = false;
    CReportCtrl* m_pList = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QLabel* m_pCount = nullptr;
    std::vector<QPushButton*> m_buttons;
};

/// The main window's "GCP" (nMode 0) and "Check Points" (1) commands: restarts the log clock,
/// runs the manager and refreshes the main window's buttons however the manager was closed.
int RunPointManager(CProjectState& state, int nMode, QWidget* pParent = nullptr);
