#pragma once

// Asks for the parent folder and the name of a new project.

#include <QDialog>
#include <QString>

class CDirTreeCtrl;
class QLabel;
class QLineEdit;
class QPushButton;

/// Modal dialog of the New command: a folder tree for the parent folder and the project name.
/// OK is enabled only while the name is a usable folder name (CProjectState::IsValidProjectName); on OK the
/// folder is stored in the profile ("NewProject" / "CurrentFolder") as the next start folder.
class CNewProjectDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CNewProjectDlg(QWidget* pParent = nullptr);

    /// The chosen parent folder and the typed name (after Accepted).
    QString GetFolder() const { return m_strFolder; }
    QString GetName() const { return m_strName; }

    void accept() override;

    CDirTreeCtrl* m_treeFolders = nullptr;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editPath = nullptr;   ///< read-only: "<folder>/<name>"
    QLabel* m_staticHint = nullptr;    ///< why OK is disabled for a typed name
    QPushButton* m_btnOk = nullptr;

private:
    void OnFolderSelected(const QString& sFolder);
    void OnNameChanged(const QString& sName);
    void UpdatePath();

    QString m_strFolder;
    QString m_strName;
};
