#pragma once

// Layers dialog of the view (command 802): visibility, lock and order of the layers, applied on
// OK. Rows follow the drawing order: the first row is drawn first, the last on top.

#include "cad.h"

#include <QDialog>

class QTableWidget;

class CCadLayersDialog : public QDialog
{
    Q_OBJECT
public:
    CCadLayersDialog(VDWG hDrawing, QWidget* pParent);

    /// Writes the check boxes and the row order into the layers (called on OK).
    void Apply();
    /// Moves the current row one place up (-1) or down (+1), keeping it current.
    void MoveCurrentRow(int nStep);
    QTableWidget* Table() const { return m_pTable; }

private:
    VDWG m_hDrawing;
    QTableWidget* m_pTable;
};
