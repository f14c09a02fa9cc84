#include "app/SelectImageBandCompositionType.h"

#include "ui/MessageBox.h"
#include "ui/ReportCtrl.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>

CSelectImageBandCompositionType::CSelectImageBandCompositionType(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("Select images"));
    m_list = new CReportCtrl(this);
    m_list->SetGridLines(true);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_list);
    pLayout->addWidget(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CSelectImageBandCompositionType::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(360, 240);
}

bool CSelectImageBandCompositionType::Fill()
{
    if (!m_pCounts)
        return false;
    m_list->DeleteAllItems();
    if (m_list->GetColumnCount() == 0)
    {
        const int nHalf = std::max(40, m_list->GetClientWidth() / 2);
        m_list->InsertColumn(0, QStringLiteral("Image type"), nHalf);
        m_list->InsertColumn(1, QStringLiteral("Number of images"), nHalf);
        // Before the dialog shows, the list is not laid out and its client width says little:
        // no column is narrower than its title, and the last one takes the rest of the list.
        for (int i = 0; i < 2; ++i)
            m_list->SetColumnWidth(
                i, std::max(m_list->columnWidth(i), m_list->horizontalHeader()->sectionSizeHint(i)));
        m_list->horizontalHeader()->setStretchLastSection(true);
    }
    // The list control does not sort: each row goes in before the first row with a greater text.
    for (const auto& [sText, nCount] : *m_pCounts)
    {
        int nRow = 0;
        while (nRow < m_list->GetItemCount() && m_list->GetItemText(nRow, 0) < sText)
            ++nRow;
        nRow = m_list->InsertItem(nRow, sText);
        m_list->SetItemText(nRow, 1, QString::asprintf("%d", nCount));
    }
    return true;
}

int CSelectImageBandCompositionType::DoModal()
{
    if (!Fill())
        return QDialog::Rejected;
    return exec();
}

void CSelectImageBandCompositionType::accept()
{
    const int nRow = m_list->GetFirstSelectedItem();
    if (nRow < 0)
    {
        UiMessageBox(this, QStringLiteral("Select image type"), EMsgButtons::Ok, EMsgIcon::Warning);
        return;
    }
    m_strChoice = m_list->GetItemText(nRow, 0);
    QDialog::accept();
}
