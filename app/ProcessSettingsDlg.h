#pragma once

// The settings editor: one collapsible group per settings group, one row per property, a locked
// drop-down for a property with allowed values, the property's description below the grid.

#include <QDialog>

class CProcessSettings;
class CPropertyGrid;
class QCheckBox;
class QPushButton;

/// Modal editor of a settings store. The caller sets the store (not owned; it must outlive the
/// dialog), then runs exec(). Accepted means the store's value map holds the edited values and
/// they passed the store's Validate. A rejected OK keeps the dialog open, with the edited values
/// already in the store's value map; Cancel leaves the store as it was after the last OK.
/// The groups and descriptions of the store are never changed.
class CProcessSettingsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CProcessSettingsDlg(QWidget* pParent = nullptr);

    void SetSettings(CProcessSettings* pSettings) { m_pSettings = pSettings; }

    /// Fills the grid, then runs the dialog; Rejected at once when no store is set.
    int exec() override;

    /// The dialog's initialisation: unchecks the sort box, fills the grid and sets the title.
    /// False when no store is set.
    bool OnInitDialog();

    /// Builds the grid from the store; false when no store is set.
    bool FillGrid();
    /// Rebuilds the store's value map from the grid and returns the store's Validate; 0 when no
    /// store is set.
    int ApplyToSettings();

    /// OK: closes with Accepted only when ApplyToSettings returns 1.
    void accept() override;

    CPropertyGrid* Grid() const { return m_pGrid; }
    QCheckBox* SortAlphabeticalBox() const { return m_pSortAlphabetical; }
    QPushButton* RestoreButton() const { return m_pRestore; }
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }

private:
    QString m_strTitle = QStringLiteral("Process settings");
    CPropertyGrid* m_pGrid;
    QCheckBox* m_pSortAlphabetical;
    QPushButton* m_pRestore;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
    CProcessSettings* m_pSettings = nullptr;
};
