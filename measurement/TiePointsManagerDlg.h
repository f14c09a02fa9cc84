#pragma once

// The tie-point manager: the tie points with their residuals, coloured by quality; a selected
// point shown in the overview, points removed by residual or by selection, one point measured
// again. The work is CTiePointsManagerModel's; this window shows it.

#include "measurement/TiePointsManagerModel.h"

#include <QDialog>

#include <memory>
#include <vector>

class CReportCtrl;
class QPushButton;

class CTiePointsManagerDlg : public QDialog
{
    Q_OBJECT

public:
    /// The code Close ends the dialog with.
    static constexpr int kCloseCode = 1163;

    /// pProject is not owned; without it the dialog ends at once, rejected.
    explicit CTiePointsManagerDlg(CProjectState* pProject, QWidget* pParent = nullptr);
    ~CTiePointsManagerDlg() override;

    int DoModal();

    /// How a point is measured again (CollimateTP by default); tests replace it.
    CTiePointsManagerModel::CCollimate m_collimate;

    CReportCtrl* List() const { return m_pList; }
    QPushButton* Button(const QString& sText) const;

    void OnSelectionChanged();
    void OnRemoveByResidual();
    void OnRemoveSelected();
    void OnCollimateSelected();
    void OnZoom(bool bIn);

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void FillList();

    CProjectState* m_pProject = nullptr;
    std::unique_ptr<CTiePointsManagerModel> m_pModel;
    bool m_bFilling = false;
    CReportCtrl* m_pList = nullptr;
    std::vector<QPushButton*> m_buttons;
};
