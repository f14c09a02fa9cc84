/*
 * Edits a CProcessSettings store through a property grid. exec fills the grid from the store by
 * way of OnInitDialog and FillGrid, and OK writes it back through ApplyToSettings. The store must
 * be set before exec. Restore and the sort box act on the grid alone.
 */
#include "app/ProcessSettingsDlg.h"

#include "project/ProcessSettings.h"
#include "ui/PropertyGrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CProcessSettingsDlg::CProcessSettingsDlg(QWidget* pParent)
    : QDialog(pParent),
      m_pGrid(new CPropertyGrid),
      m_pSortAlphabetical(new QCheckBox(QStringLiteral("Sort Alphabetical"))),
      m_pRestore(new QPushButton(QStringLiteral("Restore"))),
      m_pOk(new QPushButton(QStringLiteral("OK"))),
      m_pCancel(new QPushButton(QStringLiteral("Cancel")))
{
    setWindowTitle(QStringLiteral("Process Settings"));
    m_pOk->setDefault(true);

    // The widgets were made without a parent; they become children of the dialog when this row
    // joins the dialog's layout.
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pSortAlphabetical);
    pButtons->addWidget(m_pRestore);
    pButtons->addStretch(1);
    pButtons->addWidget(m_pOk);
    pButtons->addWidget(m_pCancel);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pGrid, 1);
    pLayout->addLayout(pButtons);
    resize(600, 560);

    connect(m_pOk, &QPushButton::clicked, this, &CProcessSettingsDlg::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &CProcessSettingsDlg::reject);
    connect(m_pRestore, &QPushButton::clicked, m_pGrid, &CPropertyGrid::ResetOriginalValues);
    connect(m_pSortAlphabetical, &QCheckBox::toggled, m_pGrid, &CPropertyGrid::SetAlphabeticMode);
}

// A failed initialisation returns before any window is shown.
int CProcessSettingsDlg::exec()
{
    if (!OnInitDialog())
        return QDialog::Rejected;
    return QDialog::exec();
}

bool CProcessSettingsDlg::OnInitDialog()
{
    m_pSortAlphabetical->setChecked(false);
    if (!FillGrid())
        return false;
    setWindowTitle(m_strTitle);
    return true;
}

bool CProcessSettingsDlg::FillGrid()
{
    if (!m_pSettings)
        return false;
    m_pGrid->RemoveAll();
    for (const QString& sGroup : m_pSettings->GroupNames())
    {
        const int nGroup = m_pGrid->AddGroup(sGroup);
        for (const QString& sName : m_pSettings->GroupProperties(sGroup))
        {
            // The first entry is the current value and the rest are the allowed ones: {"B", "A",
            // "B"} shows B and offers A and B. An empty list gives an empty value.
            const QStringList values = m_pSettings->Values(sName);
            const QStringList description = m_pSettings->Description(sName);
            const int nId = m_pGrid->AddProperty(nGroup, sName, values.value(0), description.value(0));
            if (values.size() >= 2)
            {
                for (qsizetype i = 1; i < values.size(); ++i)
                    m_pGrid->AddOption(nId, values[i]);
                m_pGrid->AllowEdit(nId, false);
            }
        }
    }
    return true;
}

int CProcessSettingsDlg::ApplyToSettings()
{
    if (!m_pSettings)
        return 0;
    // The map is rebuilt from the grid alone, with each value put back in front of its options: B
    // with options A and B becomes {"B", "A", "B"} again, the layout FillGrid reads.
    m_pSettings->ClearValues();
    for (int nGroup = 0; nGroup < m_pGrid->GetGroupCount(); ++nGroup)
        for (int nId : m_pGrid->GetGroupProperties(nGroup))
            m_pSettings->SetValues(m_pGrid->GetName(nId), QStringList{m_pGrid->GetValue(nId)} + m_pGrid->GetOptions(nId));
    return m_pSettings->Validate();
}

void CProcessSettingsDlg::accept()
{
    // When validation fails the dialog stays open for correction.
    if (ApplyToSettings())
        QDialog::accept();
}
