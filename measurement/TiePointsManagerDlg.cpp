/*
 * Shows the model's tie-point rows in a list and passes selections and button clicks on to the
 * model. List row n must stay model row n, since selected row numbers go to the model as they are;
 * so each removal is followed by a full refill or by deleting the same row. While m_bFilling is
 * set, selection changes are ignored, so the dialog's own list changes do not move the overview.
 * DoModal is the way to run it, because without a project neither the model nor the list exists.
 */
#include "measurement/TiePointsManagerDlg.h"

#include "measurement/InputValueDlg.h"
#include "project/OverviewDrawing.h"
#include "project/ProjectState.h"
#include "ui/MessageBox.h"
#include "ui/ReportCtrl.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CTiePointsManagerDlg::CTiePointsManagerDlg(CProjectState* pProject, QWidget* pParent)
    : QDialog(pParent), m_pProject(pProject)
{
    if (!m_pProject)
        return;
    m_pModel = std::make_unique<CTiePointsManagerModel>(*m_pProject);
    setWindowTitle(QStringLiteral("Tie Points Manager"));
    auto* pLayout = new QHBoxLayout(this);
    m_pList = new CReportCtrl(this);
    m_pList->SetGridLines(true);
    m_pList->SetSingleSelection(false);
    m_pList->InsertColumn(0, QStringLiteral("ID"));
    m_pList->InsertColumn(1, QStringLiteral("Residual (pix)"));
    pLayout->addWidget(m_pList, 1);
    auto* pButtons = new QVBoxLayout;
    for (const char* pszText : {"Remove TPs by residuals", "Remove selected TPs", "Collimate selected TP", "Zoom In",
                                "Zoom Out", "Close"})
    {
        auto* pButton = new QPushButton(QString::fromLatin1(pszText), this);
        // Qt makes buttons in a dialog auto-default; without this, Enter could trigger one of
        // them, such as a removal.
        pButton->setAutoDefault(false);
        m_buttons.push_back(pButton);
        pButtons->addWidget(pButton);
    }
    pButtons->addStretch(1);
    pLayout->addLayout(pButtons);
    resize(520, 560);

    // Button looks up the exact label, so these texts must match the list above; a changed label
    // yields null and the button stays unconnected.
    connect(Button("Remove TPs by residuals"), &QPushButton::clicked, this, &CTiePointsManagerDlg::OnRemoveByResidual);
    connect(Button("Remove selected TPs"), &QPushButton::clicked, this, &CTiePointsManagerDlg::OnRemoveSelected);
    connect(Button("Collimate selected TP"), &QPushButton::clicked, this, &CTiePointsManagerDlg::OnCollimateSelected);
    connect(Button("Zoom In"), &QPushButton::clicked, this, [this] { OnZoom(true); });
    connect(Button("Zoom Out"), &QPushButton::clicked, this, [this] { OnZoom(false); });
    connect(Button("Close"), &QPushButton::clicked, this, [this] {
        // Stops selection changes during closing from moving the overview once more.
        m_bFilling = true;
        done(kCloseCode);
    });
    connect(m_pList, &CReportCtrl::selectionChanged, this, &CTiePointsManagerDlg::OnSelectionChanged);

    m_pModel->Fill();
    FillList();
}

CTiePointsManagerDlg::~CTiePointsManagerDlg()
{
    // The circle belongs to the project state and would outlive the dialog in the overview. The
    // model is still alive here, as members are destroyed after this body.
    if (m_pModel)
        m_pModel->HideHighlight();
}

QPushButton* CTiePointsManagerDlg::Button(const QString& sText) const
{
    for (QPushButton* pButton : m_buttons)
    {
        if (pButton->text() == sText)
            return pButton;
    }
    return nullptr;
}

void CTiePointsManagerDlg::showEvent(QShowEvent* pEvent)
{
    // The list is used without a null check, which holds only because DoModal never shows a dialog
    // that has no project.
    QDialog::showEvent(pEvent);
    // The list has its width only once shown: each column (W - 18) / 2 of the client width W.
    const int nWidth = (m_pList->GetClientWidth() - 18) / 2;
    m_pList->SetColumnWidth(0, nWidth);
    m_pList->SetColumnWidth(1, nWidth);
}

int CTiePointsManagerDlg::DoModal()
{
    if (!m_pProject)
        return QDialog::Rejected;
    return exec();
}

void CTiePointsManagerDlg::FillList()
{
    // Emptying the list can change the selection, and OnSelectionChanged would then show a row in
    // the middle of the refill.
    m_bFilling = true;
    m_pList->setUpdatesEnabled(false);
    m_pList->DeleteAllItems();
    const std::vector<CTiePointsManagerModel::CRow>& rows = m_pModel->Rows();
    for (const CTiePointsManagerModel::CRow& row : rows)
    {
        // Appending in the model's order is what makes the row numbers of list and model agree.
        const int nRow = m_pList->InsertItem(m_pList->GetItemCount(), row.sId);
        m_pList->SetItemText(nRow, 1, row.sResidual);
        m_pList->SetItemBkColor(nRow, row.crBackground);
    }
    m_pList->setUpdatesEnabled(true);
    m_bFilling = false;
}

void CTiePointsManagerDlg::OnSelectionChanged()
{
    if (m_bFilling)
        return;
    // With several rows selected the first one is shown; with none, the overview and the circle
    // stay as they were.
    const int nRow = m_pList->GetFirstSelectedItem();
    if (nRow >= 0)
        m_pModel->ShowRow(nRow);
}

void CTiePointsManagerDlg::OnZoom(bool bIn)
{
    COverviewDrawing* pOv = m_pProject->m_pOverview;
    if (!pOv || !pOv->m_hDrawing)
        return;
    CadExecute(pOv->m_hDrawing, CadGetWindow(pOv->m_hDrawing), bIn ? CAD_CMD_ZOOM_IN : CAD_CMD_ZOOM_OUT);
}

void CTiePointsManagerDlg::OnRemoveByResidual()
{
    double dThreshold = 0.0;
    // Asks again after an invalid entry until the value is accepted or the prompt is cancelled;
    // cancelling removes nothing.
    for (;;)
    {
        CInputValueDlg prompt(5.0, this);
        prompt.m_strTitle = QStringLiteral("Input residuals threshold (pix)");
        if (prompt.DoModal() != QDialog::Accepted)
            return;
        if (CTiePointsManagerModel::ParseThreshold(prompt.GetValue(), dThreshold))
            break;
        UiMessageBox(this, QStringLiteral("Invalid threshold value!"), EMsgButtons::Ok, EMsgIcon::Exclamation);
    }
    if (m_pModel->Rows().empty())
        return;
    const int nRemoved = m_pModel->RemoveByResidual(dThreshold);
    // Refilled before the message, so the list behind it already lacks the removed points.
    FillList();
    UiMessageBox(this, QString::asprintf("%d points removed", nRemoved), EMsgButtons::Ok, EMsgIcon::Information);
}

void CTiePointsManagerDlg::OnRemoveSelected()
{
    const std::vector<int> rows = m_pList->GetSelectedRows();
    if (rows.empty())
        return;
    m_pModel->RemoveRows(rows);
    // A refill rather than single deletions, because the model may have skipped some of the rows
    // and renumbers those it keeps.
    FillList();
}

void CTiePointsManagerDlg::OnCollimateSelected()
{
    if (m_pList->GetSelectedCount() != 1)
        return;
    const int nRow = m_pList->GetFirstSelectedItem();
    // True means the model has already dropped its row, so the list deletes the same number and
    // the later rows of both move up together.
    if (m_pModel->CollimateRow(nRow, m_collimate))
    {
        m_bFilling = true;
        m_pList->DeleteItem(nRow);
        m_bFilling = false;
    }
}
