#pragma once

// "Images Manager": the modeless window in which the operator builds the project's image list.

#include "app/ImagesManagerModel.h"

#include <QDialog>

#include <functional>

class CButtonST;
class CReportCtrl;
class CZelTrovikDlg;
class TProgressTimeToComplete;

/// One row per image: its name, a check box for the use in the adjustment, white when used and
/// grey otherwise; the row data points at the image (not owned: the project owns it). Close
/// only hides the window.
class CImagesManagerDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CImagesManagerDlg(CZelTrovikDlg* pOwner, QWidget* pParent = nullptr);

    /// Fills the list from the project's images; false without a project.
    bool OnInitDialog();
    void OnAdd();
    void OnAddByFolder();
    void OnRemove();
    void OnRemoveAll();
    void OnAbort() { m_model.m_bAbort = 1; }
    void OnClose() { hide(); }
    /// Input Mode (0) and Check Mode (1). Input Mode widens the window to trunc((frame width +
    /// 30) x 1.5), its height unchanged; Check Mode makes the frame 65 + trunc(0.6 x client
    /// width) wide and client height + 25 high. The position stays.
    void OnInputMode();

    CReportCtrl* m_list = nullptr;
    TProgressTimeToComplete* m_progress = nullptr;
    CButtonST* m_btnAbort = nullptr;
    CButtonST* m_btnAdd = nullptr;
    CButtonST* m_btnRemove = nullptr;
    CButtonST* m_btnRemoveAll = nullptr;
    CButtonST* m_btnClose = nullptr;
    CButtonST* m_btnInputMode = nullptr;
    CButtonST* m_btnAddByFolder = nullptr;
    CImagesManagerModel m_model;
    int m_nMode = 0;

protected:
    /// Resizes of the list's client area: the name column spans it less 6 pixels.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void Refill();
    void AddRow(CTRImage* pImage);
    void UpdateButtons(bool bAdding);
    void OnSelectionChanged();
    void OnCheckChanged(int nRow, bool bChecked);
    /// Runs one add of images as a job of the main window, then refreshes the list.
    void RunAdd(const std::function<void()>& add);
    void AfterAdd();

    CZelTrovikDlg* m_pOwner;
    int m_bBusy = 0;
};
