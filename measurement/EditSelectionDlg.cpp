/*
 * Lets the operator strike paths from copies of three lists. exec() copies the caller's lists into
 * the list widgets, and from then on the widgets are the master: an edit changes them first and
 * then rebuilds the kept lists from the rows that remain. The caller's own lists are just read.
 * The kept lists change before the dialog closes, so they count only when exec() reports OK.
 */
#include "measurement/EditSelectionDlg.h"

#include "project/MakerInfo.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CEditSelectionDlg::CEditSelectionDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(MakerCaption() + " - Edit Selection");
    auto* pGrid = new QGridLayout;
    const char* const titles[3] = {"DEM", "OrthoPhoto", "Drawings"};
    for (int i = 0; i < 3; ++i)
    {
        m_pLists[i] = new QListWidget(this);
        m_pLists[i]->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_pLists[i]->setMinimumWidth(420);
        // List i takes two grid rows, its label in 2i and its entries in 2i + 1, so OrthoPhoto (i
        // = 1) has rows 2 and 3.
        pGrid->addWidget(new QLabel(titles[i], this), 2 * i, 0);
        pGrid->addWidget(m_pLists[i], 2 * i + 1, 0);
    }
    auto* pRemove = new QPushButton("Remove Selected", this);
    auto* pReset = new QPushButton("Reset All", this);
    auto* pBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(pRemove);
    pButtons->addWidget(pReset);
    pButtons->addStretch();
    pButtons->addWidget(pBox);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pGrid);
    pLayout->addLayout(pButtons);
    connect(pRemove, &QPushButton::clicked, this, &CEditSelectionDlg::OnRemoveSelected);
    connect(pReset, &QPushButton::clicked, this, &CEditSelectionDlg::OnResetAll);
    connect(pBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int CEditSelectionDlg::exec()
{
    if (!m_pDemPaths || !m_pOrthoPaths || !m_pDrawingPaths)
        return 0;
    const QStringList* inputs[3] = {m_pDemPaths, m_pOrthoPaths, m_pDrawingPaths};
    for (int i = 0; i < 3; ++i)
    {
        m_pLists[i]->clear();
        m_pLists[i]->addItems(*inputs[i]);
    }
    // The kept lists start as full copies, so OK without a removal returns every path, not the
    // result of an earlier run.
    RebuildKept();
    m_bModified = 0;
    return QDialog::exec();
}

void CEditSelectionDlg::RebuildKept()
{
    QStringList* kept[3] = {&m_keptDems, &m_keptOrthos, &m_keptDrawings};
    for (int i = 0; i < 3; ++i)
    {
        kept[i]->clear();
        for (int r = 0; r < m_pLists[i]->count(); ++r)
            *kept[i] << m_pLists[i]->item(r)->text();
    }
}

void CEditSelectionDlg::OnRemoveSelected()
{
    // Rows are walked from last to first because takeItem moves the later rows up: going forward
    // with rows 1 and 2 selected, taking row 1 would put the other one there and the loop would
    // step over it. takeItem gives up ownership, hence the delete.
    for (QListWidget* pList : m_pLists)
        for (int r = pList->count() - 1; r >= 0; --r)
            if (pList->item(r)->isSelected())
                delete pList->takeItem(r);
    RebuildKept();
    m_bModified = 1;
}

void CEditSelectionDlg::OnResetAll()
{
    for (QListWidget* pList : m_pLists)
        pList->clear();
    RebuildKept();
    m_bModified = 1;
}
