/*
 * Shows a drawing's layers as table rows and writes the operator's edits back when OK is pressed.
 * The constructor fills the table, keeping each layer's id in its name cell; ticking boxes and
 * moving rows then change the table alone. Apply reads the table back, first the order and then
 * the check boxes, finding each layer by that id. Cancel therefore leaves the layers untouched.
 */
#include "CadLayersDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <vector>

CCadLayersDialog::CCadLayersDialog(VDWG hDrawing, QWidget* pParent)
    : QDialog(pParent), m_hDrawing(hDrawing), m_pTable(new QTableWidget(this))
{
    setWindowTitle(tr("Layers"));
    m_pTable->setColumnCount(3);
    m_pTable->setHorizontalHeaderLabels({tr("Layer"), tr("Visible"), tr("Locked")});
    m_pTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_pTable->verticalHeader()->hide();
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    for (VHANDLE h = CadGetFirstLayer(hDrawing); h; h = CadGetNextLayer(hDrawing, h))
    {
        const int row = m_pTable->rowCount();
        m_pTable->insertRow(row);
        auto* name = new QTableWidgetItem(CadLayerGetName(h));
        // Leaving out the editable flag keeps the name read-only in the table.
        name->setFlags(Qt::ItemIsEnabled);
        // The id travels with the cell when rows are swapped, so Apply knows the layer wherever
        // its row ends up.
        name->setData(Qt::UserRole, CadLayerGetID(h));
        m_pTable->setItem(row, 0, name);
        auto* vis = new QTableWidgetItem;
        vis->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        vis->setCheckState(CadLayerGetVisible(h) ? Qt::Checked : Qt::Unchecked);
        m_pTable->setItem(row, 1, vis);
        auto* lock = new QTableWidgetItem;
        lock->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        lock->setCheckState(CadLayerGetLock(h) ? Qt::Checked : Qt::Unchecked);
        m_pTable->setItem(row, 2, lock);
    }
    auto* up = new QPushButton(tr("Move Up"), this);
    auto* down = new QPushButton(tr("Move Down"), this);
    connect(up, &QPushButton::clicked, this, [this] { MoveCurrentRow(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveCurrentRow(1); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Apply runs before the dialog closes, so whoever waits for the result finds the layers
        // already updated.
        Apply();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("The last layer is drawn on top."), this));
    layout->addWidget(m_pTable);
    auto* order = new QHBoxLayout;
    order->addWidget(up);
    order->addWidget(down);
    order->addStretch();
    layout->addLayout(order);
    layout->addWidget(buttons);
    resize(360, 320);
}

void CCadLayersDialog::MoveCurrentRow(int nStep)
{
    const int row = m_pTable->currentRow();
    const int to = row + nStep;
    // Without a current row, row is -1 and a step down would give the valid target 0, so row needs
    // its own test.
    if (row < 0 || to < 0 || to >= m_pTable->rowCount())
        return;
    for (int col = 0; col < m_pTable->columnCount(); ++col)
    {
        // takeItem hands the cell over without deleting it, while setItem deletes whatever item
        // the cell still holds. Both cells are therefore emptied before they are filled.
        QTableWidgetItem* a = m_pTable->takeItem(row, col);
        m_pTable->setItem(row, col, m_pTable->takeItem(to, col));
        m_pTable->setItem(to, col, a);
    }
    // The selection follows the moved layer, so repeated clicks carry the same layer further.
    m_pTable->setCurrentCell(to, m_pTable->currentColumn());
}

void CCadLayersDialog::Apply()
{
    // The rows' order becomes the layer order only when the operator changed it, so that the
    // levels the program gave stay as they were otherwise.
    std::vector<int> current;
    for (VHANDLE h = CadGetFirstLayer(m_hDrawing); h; h = CadGetNextLayer(m_hDrawing, h))
        current.push_back(CadLayerGetID(h));
    std::vector<int> rows;
    for (int row = 0; row < m_pTable->rowCount(); ++row)
        rows.push_back(m_pTable->item(row, 0)->data(Qt::UserRole).toInt());
    if (rows != current)
    {
        // Highest level first: the sort then gives the rows' order (level 1 is the top).
        int level = int(rows.size()) * 10;
        // Three rows get levels 30, 20 and 10. A layer deleted meanwhile is skipped but still uses
        // up its step, which leaves the others' order unchanged.
        for (int id : rows)
        {
            if (const VHANDLE h = CadGetLayerByID(m_hDrawing, id))
                CadLayerPutLevel(h, level);
            level -= 10;
        }
        CadSortLayers(m_hDrawing);
    }
    // Runs whether or not the order changed, since the check boxes are independent of it.
    for (int row = 0; row < m_pTable->rowCount(); ++row)
    {
        // Layers are found again by id: the drawing may have changed while the dialog was open.
        const VHANDLE h = CadGetLayerByID(m_hDrawing, m_pTable->item(row, 0)->data(Qt::UserRole).toInt());
        if (!h)
            continue;
        CadLayerPutVisible(h, m_pTable->item(row, 1)->checkState() == Qt::Checked);
        CadLayerPutLock(h, m_pTable->item(row, 2)->checkState() == Qt::Checked);
    }
}
