#include "CadLayersDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

CCadLayersDialog::CCadLayersDialog(VDWG hDrawing, QWidget* pParent)
    : QDialog(pParent), m_hDrawing(hDrawing), m_pTable(new QTableWidget(this))
{
    setWindowTitle(tr("Layers"));
    m_pTable->setColumnCount(3);
    m_pTable->setHorizontalHeaderLabels({tr("Layer"), tr("Visible"), tr("Locked")});
    m_pTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_pTable->verticalHeader()->hide();
    for (VHANDLE h = CadGetFirstLayer(hDrawing); h; h = CadGetNextLayer(hDrawing, h)) {
        const int row = m_pTable->rowCount();
        m_pTable->insertRow(row);
        auto* name = new QTableWidgetItem(CadLayerGetName(h));
        name->setFlags(Qt::ItemIsEnabled);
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
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Apply();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTable);
    layout->addWidget(buttons);
    resize(360, 320);
}

void CCadLayersDialog::Apply()
{
    for (int row = 0; row < m_pTable->rowCount(); ++row) {
        // Layers are found again by id: the drawing may have changed while the dialog was open.
        const VHANDLE h = CadGetLayerByID(m_hDrawing, m_pTable->item(row, 0)->data(Qt::UserRole).toInt());
        if (!h)
            continue;
        CadLayerPutVisible(h, m_pTable->item(row, 1)->checkState() == Qt::Checked);
        CadLayerPutLock(h, m_pTable->item(row, 2)->checkState() == Qt::Checked);
    }
}
