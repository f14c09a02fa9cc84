/*
 * Lets the operator edit an ID and three coordinates as text, and hands them back only after they
 * pass CheckPointInput. DoModal copies the public members into the fields and runs the dialog;
 * accept does the reverse when OK is pressed. The members therefore change only on a successful
 * OK.
 */
#include "measurement/AddGCPDlg.h"

#include "measurement/PointManagerModel.h"
#include "project/MakerInfo.h"
#include "ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

CAddGCPDlg::CAddGCPDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("Add GCP - ") + MakerCaption());
    auto* pLayout = new QFormLayout(this);
    m_pId = new QLineEdit(this);
    pLayout->addRow(QStringLiteral("ID"), m_pId);
    const char* apszAxes[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i)
    {
        m_apCoordinates[i] = new QLineEdit(this);
        pLayout->addRow(QString::fromLatin1(apszAxes[i]), m_apCoordinates[i]);
    }
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pLayout->addRow(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CAddGCPDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CAddGCPDlg::reject);
}

void CAddGCPDlg::ShowValues()
{
    m_pId->setText(m_strId);
    const double adValues[3] = {m_dX, m_dY, m_dZ};
    for (int i = 0; i < 3; ++i)
        m_apCoordinates[i]->setText(CPointManagerModel::CoordinateText(adValues[i]));
}

int CAddGCPDlg::DoModal()
{
    ShowValues();
    return exec();
}

void CAddGCPDlg::accept()
{
    // Parsed into locals first, so a refused input or a later Cancel leaves the caller's values as
    // they were.
    double dX = 0.0, dY = 0.0, dZ = 0.0;
    QString sMessage;
    if (!CPointManagerModel::CheckPointInput(m_pId->text(), m_apCoordinates[0]->text(), m_apCoordinates[1]->text(),
                                             m_apCoordinates[2]->text(), dX, dY, dZ, sMessage))
    {
        UiMessageBox(this, sMessage, EMsgButtons::Ok, EMsgIcon::Exclamation);
        return;
    }
    m_strId = m_pId->text();
    m_dX = dX;
    m_dY = dY;
    m_dZ = dZ;
    // The base call comes last because it closes the dialog, after which the caller reads the
    // members.
    QDialog::accept();
}
