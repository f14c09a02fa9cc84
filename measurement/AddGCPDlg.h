#pragma once

// The Add GCP dialog: a ground point's ID and X, Y, Z, typed or edited.

#include <QDialog>
#include <QString>

class QLineEdit;

class CAddGCPDlg : public QDialog
{
    Q_OBJECT

public:
    /// The caller sets m_strId and m_dX, m_dY, m_dZ before DoModal and reads them after
    /// Accepted. The title is "Add GCP - " and the product caption (MakerCaption).
    explicit CAddGCPDlg(QWidget* pParent = nullptr);

    /// Puts the values into the fields (coordinates with every digit they need).
    void ShowValues();
    /// ShowValues, then the modal run.
    int DoModal();

    QLineEdit* IdEdit() const { return m_pId; }
    QLineEdit* CoordinateEdit(int nAxis) const { return m_apCoordinates[nAxis]; }

    /// OK: an ID and three numbers, else their message and the dialog stays open.
    void accept() override;

    QString m_strId;
    double m_dX = 0.0;
    double m_dY = 0.0;
    double m_dZ = 0.0;

private:
    QLineEdit* m_pId = nullptr;
    QLineEdit* m_apCoordinates[3] = {};
};
