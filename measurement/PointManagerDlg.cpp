/*
 * Shows the model's points as checkable rows and passes each operator action to
 * CPointManagerModel, which works on the project directly. The name in column 0 links a row to its
 * point, so handlers read it from the list and look the point up again. Adding, editing and
 * removing rebuild the list with FillList and then call ShowCount; checks and variances update
 * only the cells or colours concerned. m_bFilling is raised around the dialog's own bulk writes to
 * the list, so that OnCheckChanged does not take them for operator input.
 */
#include "measurement/PointManagerDlg.h"

#include "measurement/AddGCPDlg.h"
#include "measurement/BarProgress.h"
#include "measurement/InputValueDlg.h"
#include "measurement/QenPointsImportDlg.h"
#include "project/GroundPt.h"
#include "project/LogMessage.h"
#include "project/ProjectState.h"
#include "project/ProjectUi.h"
#include "ui/BCMenu.h"
#include "ui/MessageBox.h"
#include "ui/ReportCtrl.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace
{
enum EMenu
{
    MenuSetValue = 1,
    MenuClearAll,
};
} // namespace

CPointManagerDlg::CPointManagerDlg(CProjectState* pProject, int nMode, QWidget* pParent)
    : QDialog(pParent), m_pProject(pProject)
{
    // The child dialogs are opened through these two members, so replacing one changes how its
    // dialog is run without touching the handlers.
    m_runImport = [](CQenPointsImportDlg& dlg) { return dlg.DoModal(); };
    m_runAddGcp = [](CAddGCPDlg& dlg) { return dlg.DoModal(); };
    // Without a project there is neither a model nor a single widget. DoModal then returns
    // Rejected, and showEvent tests the list pointer for the same reason.
    if (!m_pProject)
        return;
    m_pModel = std::make_unique<CPointManagerModel>(*m_pProject, nMode);
    setWindowTitle(m_pModel->Title());

    auto* pLayout = new QVBoxLayout(this);
    m_pList = new CReportCtrl(this);
    m_pList->SetCheckboxes(true);
    m_pList->SetGridLines(true);
    m_pList->SetSingleSelection(false);
    const QStringList titles = m_pModel->ColumnTitles();
    for (int i = 0; i < titles.size(); ++i)
        m_pList->InsertColumn(i, titles[i]);
    // The two variance columns can be edited in mode 0 only; OnHeaderClick and OnEditEnded test
    // the same mode and columns.
    if (m_pModel->Mode() == 0)
    {
        m_pList->SetEditable(CPointManagerModel::kVarXYColumn, true);
        m_pList->SetEditable(CPointManagerModel::kVarZColumn, true);
    }
    pLayout->addWidget(m_pList, 1);

    m_pProgress = new QProgressBar(this);
    m_pProgress->setTextVisible(false);
    QPalette palette = m_pProgress->palette();
    palette.setColor(QPalette::Highlight, QColor(0x58, 0xB1, 0x00));   // 0x00B158
    m_pProgress->setPalette(palette);
    pLayout->addWidget(m_pProgress);

    auto* pButtons = new QHBoxLayout;
    m_pCount = new QLabel(QStringLiteral("0 points added"), this);
    pButtons->addWidget(m_pCount);
    pButtons->addStretch(1);
    for (const char* pszText : {"Add from file", "Add", "Remove", "Remove All", "Close"})
    {
        auto* pButton = new QPushButton(QString::fromLatin1(pszText), this);
        // Inside a QDialog push buttons are auto-default, so Enter could press one of them, for
        // instance while a cell is being edited.
        pButton->setAutoDefault(false);
        // Button() finds these by their caption and the connections below use its result
        // unchecked, so a caption changed here must be changed in each lookup too.
        m_buttons.push_back(pButton);
        pButtons->addWidget(pButton);
    }
    pLayout->addLayout(pButtons);
    resize(820, 520);

    connect(Button("Add from file"), &QPushButton::clicked, this, &CPointManagerDlg::OnAddFromFile);
    // A row of -1 means a new point; a double click passes the real row and edits it.
    connect(Button("Add"), &QPushButton::clicked, this, [this] { AddOrEditPoint(-1); });
    connect(Button("Remove"), &QPushButton::clicked, this, [this] { OnRemove(false); });
    connect(Button("Remove All"), &QPushButton::clicked, this, [this] { OnRemove(true); });
    // Closing only ends the dialog. Changes reached the model as they were made, and leaving
    // another way does not take them back.
    connect(Button("Close"), &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pList, &CReportCtrl::itemDoubleClicked, this, [this](int nRow, int) { AddOrEditPoint(nRow); });
    connect(m_pList, &CReportCtrl::headerClicked, this, &CPointManagerDlg::OnHeaderClick);
    connect(m_pList, &CReportCtrl::checkChanged, this, &CPointManagerDlg::OnCheckChanged);
    connect(m_pList, &CReportCtrl::editEnded, this, &CPointManagerDlg::OnEditEnded);

    FillList();
    ShowCount();
}

CPointManagerDlg::~CPointManagerDlg() = default;

void CPointManagerDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    if (!m_pList)
        return;
    // Column widths from the client width W, which the list has only once shown: mode 0 W / 7
    // (the last 18 less), mode 1 W / 5.
    const int nWidth = m_pList->GetClientWidth();
    const int nColumns = m_pList->GetColumnCount();
    // Seven columns in a width of 705 give lround(100.7) = 101 each and 83 for the last one.
    const int nColumn = static_cast<int>(std::lround(nWidth / double(nColumns)));
    for (int i = 0; i < nColumns; ++i)
        m_pList->SetColumnWidth(i, nColumns == 7 && i == 6 ? nColumn - 18 : nColumn);
}

QPushButton* CPointManagerDlg::Button(const QString& sText) const
{
    for (QPushButton* pButton : m_buttons)
    {
        if (pButton->text() == sText)
            return pButton;
    }
    return nullptr;
}

int CPointManagerDlg::DoModal()
{
    if (!m_pProject)
        return QDialog::Rejected;
    return exec();
}

void CPointManagerDlg::FillList()
{
    // Setting a check mark below may raise checkChanged, which would write the value straight back
    // into the model while the list is half built.
    m_bFilling = true;
    // Repainting is held back until all rows are in, so a long list is drawn once.
    m_pList->setUpdatesEnabled(false);
    m_pList->DeleteAllItems();
    const std::vector<CPointManagerModel::CRow> rows = m_pModel->Rows();
    for (const CPointManagerModel::CRow& row : rows)
    {
        const int nRow = m_pList->InsertItem(m_pList->GetItemCount(), row.cells.value(0));
        for (int j = 1; j < row.cells.size(); ++j)
            m_pList->SetItemText(nRow, j, row.cells[j]);
        m_pList->SetCheck(nRow, row.bChecked);
        m_pList->SetItemBkColor(nRow, row.crBackground);
    }
    m_pList->setUpdatesEnabled(true);
    m_bFilling = false;
}

void CPointManagerDlg::ShowCount()
{
    // The count is taken from the list, not from the model, so this must run after FillList. An
    // empty list disables both remove buttons.
    const int nRows = m_pList->GetItemCount();
    m_pCount->setText(CPointManagerModel::CountText(nRows));
    Button("Remove")->setEnabled(nRows > 0);
    Button("Remove All")->setEnabled(nRows > 0);
}

void CPointManagerDlg::OnAddFromFile()
{
    CQenPointsImportDlg import(m_pModel->Mode(), 0, 0, m_pProject, this);
    // The import dialog only collects points; they reach the project through AddFromFile below,
    // after it was accepted.
    if (m_runImport(import) != QDialog::Accepted)
        return;
    CBarProgress progress(m_pProgress);
    // When no point was added the list is still correct, so rows and count are left alone.
    if (m_pModel->AddFromFile(import.m_controlPoints, &progress) == 0)
        return;
    FillList();
    ShowCount();
}

void CPointManagerDlg::AddOrEditPoint(int nRow)
{
    // A row past the end is treated as a request to add: with three rows, row 3 becomes -1.
    if (nRow >= m_pList->GetItemCount())
        nRow = -1;
    CAddGCPDlg dialog(this);
    QString sOldName;
    if (nRow >= 0)
    {
        // Kept apart from the dialog's id because the operator may rename the point; EditPoint
        // needs the old name to find it and the new one to store.
        sOldName = m_pList->GetItemText(nRow, 0);
        const auto it = m_pModel->Points().find(sOldName);
        // A row whose point is no longer in the model opens no dialog.
        if (it == m_pModel->Points().end() || !it->second)
            return;
        dialog.m_strId = sOldName;
        dialog.m_dX = it->second->m_dX;
        dialog.m_dY = it->second->m_dY;
        dialog.m_dZ = it->second->m_dZ;
    }
    if (m_runAddGcp(dialog) != QDialog::Accepted)
        return;
    QString sMessage;
    const bool bDone = nRow >= 0
                           ? m_pModel->EditPoint(sOldName, dialog.m_strId, dialog.m_dX, dialog.m_dY, dialog.m_dZ, sMessage)
                           : m_pModel->AddPoint(dialog.m_strId, dialog.m_dX, dialog.m_dY, dialog.m_dZ, sMessage);
    if (!bDone)
    {
        // The model can refuse without giving a text; the dialog then ends quietly, with the list
        // unchanged.
        if (!sMessage.isEmpty())
        {
            LogMessage(sMessage);
            UiMessageBox(this, sMessage, EMsgButtons::Ok, EMsgIcon::Exclamation);
        }
        return;
    }
    FillList();
    ShowCount();
}

void CPointManagerDlg::OnRemove(bool bAll)
{
    const QString sQuestion = bAll ? QStringLiteral("Remove all points?") : QStringLiteral("Remove selected points?");
    if (UiMessageBox(this, sQuestion, EMsgButtons::YesNo, EMsgIcon::Question) != EMsgResult::Yes)
        return;
    // Names are collected, not row numbers, because the model knows points by name and the rows
    // are rebuilt afterwards.
    QStringList names;
    if (bAll)
    {
        for (int nRow = 0; nRow < m_pList->GetItemCount(); ++nRow)
            names << m_pList->GetItemText(nRow, 0);
    }
    else
    {
        for (int nRow : m_pList->GetSelectedRows())
            names << m_pList->GetItemText(nRow, 0);
    }
    m_pModel->RemovePoints(names);
    FillList();
    ShowCount();
}

void CPointManagerDlg::OnCheckChanged(int nRow, bool bChecked)
{
    if (m_bFilling)
        return;
    const QString sName = m_pList->GetItemText(nRow, 0);
    // When the model does not take the change, the row keeps its colour. Otherwise only this row
    // is coloured again, without rebuilding the list.
    if (!m_pModel->SetUsed(sName, bChecked))
        return;
    const auto it = m_pModel->Points().find(sName);
    if (it != m_pModel->Points().end() && it->second)
        m_pList->SetItemBkColor(nRow, m_pModel->RowColor(*it->second));
}

void CPointManagerDlg::OnHeaderClick(int nColumn)
{
    if (m_pModel->Mode() != 0
        || (nColumn != CPointManagerModel::kVarXYColumn && nColumn != CPointManagerModel::kVarZColumn))
        return;
    BCMenu menu;
    menu.AppendMenu(MenuSetValue, QStringLiteral("Set value to all"));
    menu.AppendMenu(MenuClearAll, QStringLiteral("Clear all"));
    switch (menu.TrackPopupMenu(this, QCursor::pos()))
    {
    case MenuSetValue:
        AskVarianceForAll(nColumn);
        break;
    case MenuClearAll:
    {
        // The model clears the values first and returns the text that every row's cell is to show
        // for them.
        const QString sCell = m_pModel->ClearVariances(nColumn);
        m_bFilling = true;
        for (int nRow = 0; nRow < m_pList->GetItemCount(); ++nRow)
            m_pList->SetItemText(nRow, nColumn, sCell);
        m_bFilling = false;
        break;
    }
    default:
        break;
    }
}

void CPointManagerDlg::AskVarianceForAll(int nColumn)
{
    QString sAnswer;
    // The leading :: selects the free function that asks the operator; without it the name would
    // find this method. A refused question changes neither model nor list.
    if (!::AskVarianceForAll(this, nColumn == CPointManagerModel::kVarXYColumn, sAnswer))
        return;
    m_pModel->SetVarianceOfAll(nColumn, sAnswer);
    m_bFilling = true;
    for (int nRow = 0; nRow < m_pList->GetItemCount(); ++nRow)
        m_pList->SetItemText(nRow, nColumn, sAnswer);
    m_bFilling = false;
}

void CPointManagerDlg::OnEditEnded(int nRow, int nColumn, const QString& sText)
{
    if (m_pModel->Mode() != 0
        || (nColumn != CPointManagerModel::kVarXYColumn && nColumn != CPointManagerModel::kVarZColumn))
        return;
    // The model answers with the text the cell should show, which can differ from what was typed.
    // An empty answer leaves the cell as it is.
    const QString sCell = m_pModel->EditVariance(m_pList->GetItemText(nRow, 0), nColumn, sText);
    if (!sCell.isEmpty())
        m_pList->SetItemText(nRow, nColumn, sCell);
}

int RunPointManager(CProjectState& state, int nMode, QWidget* pParent)
{
    ResetLogClock();
    CPointManagerDlg dialog(&state, nMode, pParent);
    const int nResult = dialog.DoModal();
    // Done whatever the result, because points may have changed even when the dialog was not
    // accepted.
    state.Ui()->UpdateControls();
    return nResult;
}
