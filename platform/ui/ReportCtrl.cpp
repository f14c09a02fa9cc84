/*
 * A table of whole rows with optional check boxes, editable columns, row colours and a pointer per
 * row. The first column's item carries the check state and the pointer for its row, so
 * InsertColumn has to move them when a new first column appears. Changes made by the code raise
 * m_nUpdating, which keeps OnItemChanged quiet; check changes by the operator or SetCheck pass
 * through it and become checkChanged. Typed text takes another path, from the delegate to
 * CommitEdit, which emits editEnded.
 */
#include "ui/ReportCtrl.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace
{
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kCheckedRole = Qt::UserRole + 2;   //!< last check state reported
}

/// Commits edits through the control, which reports them.
class CReportCellDelegate : public QStyledItemDelegate
{
public:
    explicit CReportCellDelegate(CReportCtrl* pCtrl) : QStyledItemDelegate(pCtrl), m_pCtrl(pCtrl) {}

    // Does not call the base class, so CommitEdit alone writes the text and can compare it with
    // the old one.
    void setModelData(QWidget* pEditor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        if (auto* pEdit = qobject_cast<QLineEdit*>(pEditor))
            m_pCtrl->CommitEdit(index.row(), index.column(), pEdit->text());
    }

private:
    CReportCtrl* m_pCtrl;
};

CReportCtrl::CReportCtrl(QWidget* pParent) : QTableWidget(pParent)
{
    setItemDelegate(new CReportCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // Rows stay where they were inserted, so the row numbers handed out remain usable; a header
    // click is only passed on as headerClicked.
    setSortingEnabled(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CReportCtrl::headerClicked);
    connect(this, &QTableWidget::itemChanged, this, &CReportCtrl::OnItemChanged);
    connect(this, &QTableWidget::itemSelectionChanged, this, &CReportCtrl::selectionChanged);
}

// A position out of range appends the column; the return value is the index really used.
int CReportCtrl::InsertColumn(int nColumn, const QString& sTitle, int nWidth, Qt::Alignment eAlign)
{
    if (nColumn < 0 || nColumn > columnCount())
        nColumn = columnCount();
    // A counter and not a flag, because Cell raises it again inside this block and must not end
    // the silence early.
    ++m_nUpdating;
    insertColumn(nColumn);
    auto* pHeader = new QTableWidgetItem(sTitle);
    pHeader->setTextAlignment(eAlign);
    setHorizontalHeaderItem(nColumn, pHeader);
    setColumnWidth(nColumn, nWidth);
    // Editable columns after the inserted one move right.
    QSet<int> moved;
    // With columns 1 and 3 editable, a column inserted at 2 gives 1 and 4. The result is collected
    // in a second set, as changing the one being walked would upset the loop.
    for (int c : m_editableColumns)
        moved.insert(c >= nColumn ? c + 1 : c);
    m_editableColumns = moved;
    for (int r = 0; r < rowCount(); ++r)
    {
        QTableWidgetItem* pNew = Cell(r, nColumn, true);
        // The check box and the row data belong to the first column.
        if (nColumn == 0 && columnCount() > 1)
            if (QTableWidgetItem* pOld = item(r, 1))
            {
                // The former first column is now column 1. Its pointer, last reported state and
                // check mark move together; if they parted, OnItemChanged would compare against
                // the wrong state.
                pNew->setData(kDataRole, pOld->data(kDataRole));
                pNew->setData(kCheckedRole, pOld->data(kCheckedRole));
                pNew->setData(Qt::CheckStateRole, pOld->data(Qt::CheckStateRole));
                pOld->setData(kDataRole, QVariant());
                pOld->setData(kCheckedRole, QVariant());
                // Column 1 may not show a box, so this also removes the check mark left on the old
                // item.
                ApplyFlags(pOld, 1);
            }
        ApplyFlags(pNew, nColumn);
    }
    --m_nUpdating;
    return nColumn;
}

// The viewport leaves out the scroll bar, so this is the width the columns can fill.
int CReportCtrl::GetClientWidth() const
{
    return viewport()->width();
}

// Gives null for a position outside the table, and for an empty cell unless bCreate is set.
// Callers that create need only test for null to cover a bad index.
QTableWidgetItem* CReportCtrl::Cell(int nRow, int nColumn, bool bCreate)
{
    if (nRow < 0 || nRow >= rowCount() || nColumn < 0 || nColumn >= columnCount())
        return nullptr;
    QTableWidgetItem* pItem = item(nRow, nColumn);
    if (!pItem && bCreate)
    {
        pItem = new QTableWidgetItem;
        ApplyFlags(pItem, nColumn);
        // A new cell takes the row's colours.
        if (QTableWidgetItem* pOther = item(nRow, nColumn == 0 ? 1 : 0))
        {
            pItem->setData(Qt::BackgroundRole, pOther->data(Qt::BackgroundRole));
            pItem->setData(Qt::ForegroundRole, pOther->data(Qt::ForegroundRole));
        }
        ++m_nUpdating;
        setItem(nRow, nColumn, pItem);
        --m_nUpdating;
    }
    return pItem;
}

// Derives the flags afresh from the column and the control's settings, so it can be repeated at
// will. Callers working on items in the table raise m_nUpdating first, as the changes here are
// signalled too.
void CReportCtrl::ApplyFlags(QTableWidgetItem* pItem, int nColumn) const
{
    if (!pItem)
        return;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_editableColumns.contains(nColumn))
        flags |= Qt::ItemIsEditable;
    if (nColumn == 0 && m_bCheckboxes)
        flags |= Qt::ItemIsUserCheckable;
    pItem->setFlags(flags);
    if (nColumn == 0 && m_bCheckboxes)
    {
        // Qt draws a box only when a check state is present, so a missing one starts as unchecked
        // while an existing one is kept.
        if (!pItem->data(Qt::CheckStateRole).isValid())
            pItem->setCheckState(Qt::Unchecked);
    }
    else if (pItem->data(Qt::CheckStateRole).isValid())
        pItem->setData(Qt::CheckStateRole, QVariant());
}

// With three rows, -1 or 9 appends the row as number 3. Each cell is created at once so that it
// gets its flags.
int CReportCtrl::InsertItem(int nRow, const QString& sText)
{
    if (nRow < 0 || nRow > rowCount())
        nRow = rowCount();
    ++m_nUpdating;
    insertRow(nRow);
    for (int c = 0; c < columnCount(); ++c)
        Cell(nRow, c, true);
    if (QTableWidgetItem* pItem = item(nRow, 0))
    {
        pItem->setText(sText);
        // Matches the unchecked start, so the first tick is seen as a change.
        pItem->setData(kCheckedRole, false);
    }
    --m_nUpdating;
    return nRow;
}

// Rows below move up by one, so delete several from the bottom. The pointer set with SetItemData
// is not freed here.
bool CReportCtrl::DeleteItem(int nRow)
{
    if (nRow < 0 || nRow >= rowCount())
        return false;
    removeRow(nRow);
    return true;
}

// Columns, titles and editable marks stay.
void CReportCtrl::DeleteAllItems()
{
    setRowCount(0);
}

// A change by the program emits no editEnded, unlike CommitEdit.
bool CReportCtrl::SetItemText(int nRow, int nColumn, const QString& sText)
{
    QTableWidgetItem* pItem = Cell(nRow, nColumn, true);
    if (!pItem)
        return false;
    ++m_nUpdating;
    pItem->setText(sText);
    --m_nUpdating;
    return true;
}

// Never creates a cell; a missing cell and a bad index both read as empty text.
QString CReportCtrl::GetItemText(int nRow, int nColumn) const
{
    const QTableWidgetItem* pItem = (nRow >= 0 && nColumn >= 0) ? item(nRow, nColumn) : nullptr;
    return pItem ? pItem->text() : QString();
}

// Needs at least one column, since the pointer is kept in the first cell. The caller keeps
// ownership.
bool CReportCtrl::SetItemData(int nRow, void* pData)
{
    QTableWidgetItem* pItem = Cell(nRow, 0, true);
    if (!pItem)
        return false;
    ++m_nUpdating;
    pItem->setData(kDataRole, QVariant::fromValue(pData));
    --m_nUpdating;
    return true;
}

void* CReportCtrl::GetItemData(int nRow) const
{
    const QTableWidgetItem* pItem = nRow >= 0 ? item(nRow, 0) : nullptr;
    return pItem ? pItem->data(kDataRole).value<void*>() : nullptr;
}

void CReportCtrl::SetCheckboxes(bool bOn)
{
    m_bCheckboxes = bOn;
    ++m_nUpdating;
    for (int r = 0; r < rowCount(); ++r)
        ApplyFlags(item(r, 0), 0);
    --m_nUpdating;
}

bool CReportCtrl::SetCheck(int nRow, bool bChecked)
{
    QTableWidgetItem* pItem = m_bCheckboxes ? Cell(nRow, 0, true) : nullptr;
    if (!pItem)
        return false;
    // m_nUpdating is left alone on purpose: the change must reach OnItemChanged to be reported
    // like a click.
    pItem->setCheckState(bChecked ? Qt::Checked : Qt::Unchecked);   // reported by OnItemChanged
    return true;
}

bool CReportCtrl::GetCheck(int nRow) const
{
    const QTableWidgetItem* pItem = (m_bCheckboxes && nRow >= 0) ? item(nRow, 0) : nullptr;
    return pItem && pItem->checkState() == Qt::Checked;
}

// itemChanged comes for a change of any role, so the state is compared with the last one reported,
// and only a real difference is passed on.
void CReportCtrl::OnItemChanged(QTableWidgetItem* pItem)
{
    if (m_nUpdating > 0 || !m_bCheckboxes || pItem->column() != 0)
        return;
    const bool bChecked = pItem->checkState() == Qt::Checked;
    if (pItem->data(kCheckedRole).toBool() == bChecked)
        return;
    ++m_nUpdating;
    // Storing the state changes the item again, hence the guard. It is stored before the signal,
    // so a handler that calls SetCheck compares against the new state and is reported in turn.
    pItem->setData(kCheckedRole, bChecked);
    --m_nUpdating;
    emit checkChanged(pItem->row(), bChecked);
}

// Colours every cell, creating missing ones; nRole is the background or the foreground role.
bool CReportCtrl::SetRowColor(int nRow, int nRole, UiColorRef cr)
{
    if (nRow < 0 || nRow >= rowCount())
        return false;
    ++m_nUpdating;
    for (int c = 0; c < columnCount(); ++c)
        Cell(nRow, c, true)->setData(nRole, QBrush(UiColorFromRef(cr)));
    --m_nUpdating;
    return true;
}

// The first cell stands for the row, as SetRowColor paints all cells alike. Without a colour of
// its own the row reports the palette's.
UiColorRef CReportCtrl::RowColor(int nRow, int nRole, QPalette::ColorRole eDefault) const
{
    const QTableWidgetItem* pItem = nRow >= 0 ? item(nRow, 0) : nullptr;
    const QVariant v = pItem ? pItem->data(nRole) : QVariant();
    return UiRefFromColor(v.isValid() ? v.value<QBrush>().color() : palette().color(eDefault));
}

bool CReportCtrl::SetItemBkColor(int nRow, UiColorRef cr)
{
    return SetRowColor(nRow, Qt::BackgroundRole, cr);
}

bool CReportCtrl::SetItemTextColor(int nRow, UiColorRef cr)
{
    return SetRowColor(nRow, Qt::ForegroundRole, cr);
}

UiColorRef CReportCtrl::GetItemBkColor(int nRow) const
{
    return RowColor(nRow, Qt::BackgroundRole, QPalette::Base);
}

UiColorRef CReportCtrl::GetItemTextColor(int nRow) const
{
    return RowColor(nRow, Qt::ForegroundRole, QPalette::Text);
}

void CReportCtrl::SetSingleSelection(bool bSingle)
{
    setSelectionMode(bSingle ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

std::vector<int> CReportCtrl::GetSelectedRows() const
{
    // From the selection's ranges: selectedRows() tests every row of every range against all
    // ranges, which takes seconds on a scattered selection of thousands of rows.
    std::vector<int> rows;
    const int nLastColumn = columnCount() - 1;
    for (const QItemSelectionRange& range : selectionModel()->selection())
    {
        // A range over all columns proves its rows selected without the costly test; narrower
        // ranges still need it for each row.
        const bool bWholeRows = range.left() == 0 && range.right() == nLastColumn;
        for (int nRow = range.top(); nRow <= range.bottom(); ++nRow)
        {
            if (bWholeRows || selectionModel()->isRowSelected(nRow))
                rows.push_back(nRow);
        }
    }
    // Ranges come in no fixed order, and one row can lie in several: row 4 selected as columns 0-1
    // and 2-3 is found twice. Sorting puts the copies side by side for unique.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Builds the whole list on each call, so a loop should fetch GetSelectedRows once.
int CReportCtrl::GetSelectedCount() const
{
    return static_cast<int>(GetSelectedRows().size());
}

// The topmost selected row, not the one selected first.
int CReportCtrl::GetFirstSelectedItem() const
{
    const std::vector<int> rows = GetSelectedRows();
    return rows.empty() ? -1 : rows.front();
}

bool CReportCtrl::SelectItem(int nRow, bool bSelect)
{
    if (nRow < 0 || nRow >= rowCount() || columnCount() == 0)
        return false;
    // The selection model does not apply the view's selection mode, so the old row must be cleared
    // here to keep a single one.
    if (bSelect && selectionMode() == QAbstractItemView::SingleSelection)
        clearSelection();
    selectionModel()->select(model()->index(nRow, 0),
                             (bSelect ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
    return true;
}

// In single selection mode a request to select all does nothing.
void CReportCtrl::SelectAllItems(bool bSelect)
{
    if (bSelect && selectionMode() != QAbstractItemView::SingleSelection)
        selectAll();
    else if (!bSelect)
        clearSelection();
}

// Call it after the column is inserted: InsertColumn moves a mark at its own position to the
// right, so marking 2 and then inserting at 2 leaves 3 editable.
void CReportCtrl::SetEditable(int nColumn, bool bEditable)
{
    if (bEditable)
        m_editableColumns.insert(nColumn);
    else
        m_editableColumns.remove(nColumn);
    ++m_nUpdating;
    for (int r = 0; r < rowCount(); ++r)
        ApplyFlags(item(r, nColumn), nColumn);
    --m_nUpdating;
}

void CReportCtrl::CommitEdit(int nRow, int nColumn, const QString& sText)
{
    QTableWidgetItem* pItem = Cell(nRow, nColumn, true);
    // Leaving an editor without a change is not reported.
    if (!pItem || pItem->text() == sText)
        return;
    ++m_nUpdating;
    pItem->setText(sText);
    --m_nUpdating;
    // Sent after the text is stored, so a handler can already read it with GetItemText.
    emit editEnded(nRow, nColumn, sText);
}

// Replaces the base handling, so a double click starts no edit. A click beside the cells is
// reported as -1, -1.
void CReportCtrl::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    const QModelIndex index = indexAt(pEvent->position().toPoint());
    emit itemDoubleClicked(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : -1);
    pEvent->accept();
}
