/*
 * Lets the user pick a parent folder in a tree and type a project name, and shows the resulting
 * path as both change. The tree and the name box signal OnFolderSelected and OnNameChanged, which
 * store the value and call UpdatePath. The name check decides whether OK is enabled, and accept
 * repeats it before it saves the folder for the next start.
 */
#include "app/NewProjectDlg.h"

#include "project/ProjectState.h"

#include "nertools/Profile.h"
#include "ui/DirTreeCtrl.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CNewProjectDlg::CNewProjectDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("Select new project folder and name"));

    auto* pFolderGroup = new QGroupBox(this);
    m_treeFolders = new CDirTreeCtrl(pFolderGroup);
    m_treeFolders->setMinimumSize(420, 320);
    auto* pFolderLayout = new QVBoxLayout(pFolderGroup);
    pFolderLayout->addWidget(m_treeFolders);

    auto* pNameGroup = new QGroupBox(this);
    m_editName = new QLineEdit(pNameGroup);
    m_editPath = new QLineEdit(pNameGroup);
    m_editPath->setReadOnly(true);
    m_staticHint = new QLabel(pNameGroup);
    m_staticHint->setStyleSheet(QStringLiteral("color: #b00020;"));
    auto* pForm = new QFormLayout(pNameGroup);
    pForm->addRow(QStringLiteral("Name:"), m_editName);
    pForm->addRow(QStringLiteral("Folder:"), m_editPath);
    pForm->addRow(QString(), m_staticHint);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_btnOk = pButtons->button(QDialogButtonBox::Ok);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CNewProjectDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pFolderGroup, 1);
    pLayout->addWidget(pNameGroup);
    pLayout->addWidget(pButtons);

    QString sStart;
    NVT_GetUserProfileString(QStringLiteral("NewProject"), QStringLiteral("CurrentFolder"), QDir::currentPath(),
                             sStart, 4096);
    // No name has been typed yet and textChanged has not fired, so OK is disabled by hand.
    m_btnOk->setEnabled(false);
    connect(m_treeFolders, &CDirTreeCtrl::pathSelected, this, &CNewProjectDlg::OnFolderSelected);
    connect(m_editName, &QLineEdit::textChanged, this, &CNewProjectDlg::OnNameChanged);
    m_treeFolders->DisplayTree();
    m_treeFolders->SetSelPath(sStart);
    // Read straight from the tree, so the folder is right even if selecting the start path sent no
    // signal.
    m_strFolder = m_treeFolders->GetSelectedPath();
    UpdatePath();
}

void CNewProjectDlg::OnFolderSelected(const QString& sFolder)
{
    m_strFolder = sFolder;
    UpdatePath();
}

void CNewProjectDlg::OnNameChanged(const QString& sName)
{
    m_strName = sName;
    const bool bValid = CProjectState::IsValidProjectName(sName);
    m_btnOk->setEnabled(bValid);
    // An empty name shows no hint, so the dialog does not open with a complaint.
    m_staticHint->setText(bValid || sName.isEmpty()
                              ? QString()
                              : QStringLiteral("A project name cannot hold '/' or '\\' nor be '.' or '..'."));
    UpdatePath();
}

void CNewProjectDlg::UpdatePath()
{
    QString sFolder = m_strFolder;
    // Folder "/data" and name "demo" give "/data/demo"; without the chop, "/" would give "//demo".
    if (sFolder.endsWith(u'/'))
        sFolder.chop(1); // the root "/" gives "/<name>"
    m_editPath->setText(sFolder + u'/' + m_strName);
}

void CNewProjectDlg::accept()
{
    // Repeated here so that no other route to accept can close the dialog or store the folder with
    // an unusable name.
    if (!CProjectState::IsValidProjectName(m_strName))
        return;
    NVT_WriteUserProfileString(QStringLiteral("NewProject"), QStringLiteral("CurrentFolder"), m_strFolder);
    QDialog::accept();
}
