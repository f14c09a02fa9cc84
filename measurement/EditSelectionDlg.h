#pragma once

// The Edit Selection dialog of Add Ground Point: the remembered DEMs, orthophotos and drawings
// in three lists, from which the operator removes entries.

#include <QDialog>
#include <QStringList>

class QListWidget;

class CEditSelectionDlg : public QDialog
{
public:
    explicit CEditSelectionDlg(QWidget* pParent = nullptr);

    /// The caller's lists (not owned), set before the dialog runs.
    const QStringList* m_pDemPaths = nullptr;
    const QStringList* m_pOrthoPaths = nullptr;
    const QStringList* m_pDrawingPaths = nullptr;

    /// The kept paths after OK.
    QStringList m_keptDems;
    QStringList m_keptOrthos;
    QStringList m_keptDrawings;
    int m_bModified = 0;

    /// Fills the lists; ends with 0 at once when an input list is missing.
    int exec() override;
    /// "Remove Selected": the selected entries of every list go.
    void OnRemoveSelected();
    /// "Reset All": every list empties.
    void OnResetAll();
    QListWidget* List(int i) const { return m_pLists[i]; }

private:
    void RebuildKept();

    QListWidget* m_pLists[3] = {};
};
