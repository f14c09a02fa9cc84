#pragma once

#include "ui/ColorRef.h"

#include <QSet>
#include <QTableWidget>

#include <vector>

/// Report list: rows of text cells under a header, with an optional check box in the first
/// column, per-row text and background colours, one pointer of row data, single or multiple
/// selection, and in-place editing of chosen columns. Sorting belongs to the caller: a header
/// click is only reported. Row and column numbers count from 0; every call with a row or
/// column outside the list does nothing (getters return the empty value).
class CReportCtrl : public QTableWidget
{
    Q_OBJECT

public:
    explicit CReportCtrl(QWidget* pParent = nullptr);

    // Columns
    /// Inserts a column before `nColumn` (appends when it is past the end); returns its index.
    int InsertColumn(int nColumn, const QString& sTitle, int nWidth = 100,
                     Qt::Alignment eAlign = Qt::AlignLeft | Qt::AlignVCenter);
    int GetColumnCount() const { return columnCount(); }
    void SetColumnWidth(int nColumn, int nWidth) { setColumnWidth(nColumn, nWidth); }
    /// Width left for the columns: the viewport's width.
    int GetClientWidth() const;

    // Rows
    /// Inserts a row before `nRow` (appends when past the end or negative) with `sText` in
    /// column 0, unchecked, no data, default colours; returns its index.
    int InsertItem(int nRow, const QString& sText);
    bool DeleteItem(int nRow);
    void DeleteAllItems();
    int GetItemCount() const { return rowCount(); }
    bool SetItemText(int nRow, int nColumn, const QString& sText);
    QString GetItemText(int nRow, int nColumn) const;
    /// Row data (not owned: the caller frees what it points to).
    bool SetItemData(int nRow, void* pData);
    void* GetItemData(int nRow) const;

    // Check boxes (column 0). A click on a box toggles it and leaves the selection as it was,
    // so that a caller can apply the new state to every selected row.
    void SetCheckboxes(bool bOn);
    bool HasCheckboxes() const { return m_bCheckboxes; }
    bool SetCheck(int nRow, bool bChecked);
    bool GetCheck(int nRow) const;

    // Colours of a whole row
    bool SetItemBkColor(int nRow, UiColorRef cr);
    bool SetItemTextColor(int nRow, UiColorRef cr);
    /// The row's colours; the list's default (base, text) when none was set.
    UiColorRef GetItemBkColor(int nRow) const;
    UiColorRef GetItemTextColor(int nRow) const;

    // Selection (whole rows)
    void SetSingleSelection(bool bSingle);
    /// Selected rows in ascending order.
    std::vector<int> GetSelectedRows() const;
    int GetSelectedCount() const;
    /// The lowest selected row, -1 when none.
    int GetFirstSelectedItem() const;
    bool SelectItem(int nRow, bool bSelect);
    void SelectAllItems(bool bSelect);

    // In-place editing
    /// Lets the operator edit the cells of `nColumn` (F2, or a click on a cell of a selected
    /// row). Double clicks never start an edit: they are reported by itemDoubleClicked.
    void SetEditable(int nColumn, bool bEditable);
    bool IsEditable(int nColumn) const { return m_editableColumns.contains(nColumn); }
    void SetGridLines(bool bOn) { setShowGrid(bOn); }

signals:
    /// The check box of `nRow` changed, by the operator or by SetCheck (callers that fill the
    /// list keep their own guard, or block signals).
    void checkChanged(int nRow, bool bChecked);
    /// An in-place edit was committed with a text different from the cell's previous text;
    /// the cell already holds `sText`. A cancelled edit (Escape) sends nothing.
    void editEnded(int nRow, int nColumn, const QString& sText);
    void headerClicked(int nColumn);
    /// A double click; `nRow` is -1 when it hit no row.
    void itemDoubleClicked(int nRow, int nColumn);
    /// The set of selected rows changed.
    void selectionChanged();

protected:
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;

private:
    friend class CReportCellDelegate;
    QTableWidgetItem* Cell(int nRow, int nColumn, bool bCreate);
    void ApplyFlags(QTableWidgetItem* pItem, int nColumn) const;
    void CommitEdit(int nRow, int nColumn, const QString& sText);
    bool SetRowColor(int nRow, int nRole, UiColorRef cr);
    UiColorRef RowColor(int nRow, int nRole, QPalette::ColorRole eDefault) const;

    void OnItemChanged(QTableWidgetItem* pItem);

    bool m_bCheckboxes = false;
    QSet<int> m_editableColumns;
    int m_nUpdating = 0;   //!< > 0 while the control itself changes items
};
