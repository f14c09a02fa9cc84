#pragma once

// Layers dialog of the view (command 802): visibility and lock of every layer, applied on OK.

#include "cad.h"

#include <QDialog>

class QTableWidget;

class CCadLayersDialog : public QDialog
{
    Q_OBJECT
public:
    CCadLayersDialog(VDWG hDrawing, QWidget* pParent);

    /// Writes the check boxes into the layers (called on OK).
    void Apply();
    QTableWidget* Table() const { return m_pTable; }

private:
    VDWG m_hDrawing;
    QTableWidget* m_pTable;
};
