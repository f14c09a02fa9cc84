// The main window's commands that open the point managers.

#include "app/ZelTrovikDlg.h"

#include "measurement/PointManagerDlg.h"
#include "measurement/TiePointsManagerDlg.h"
#include "ui/ButtonST.h"

// Wires the three buttons to their slots; call it after the buttons exist, and once, since a
// repeated connect would open a manager twice per click.
void CZelTrovikDlg::ConnectPointManagers()
{
    connect(m_btnGcp, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnGcpManager);
    connect(m_btnCheckPoints, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnCheckPointManager);
    connect(m_btnTpsManager, &QAbstractButton::clicked, this, &CZelTrovikDlg::OnTpsManager);
}

void CZelTrovikDlg::OnGcpManager()
{
    RunPointManager(*this, 0, this);
}

void CZelTrovikDlg::OnCheckPointManager()
{
    RunPointManager(*this, 1, this);
}

void CZelTrovikDlg::OnTpsManager()
{
    // Lives on the stack, which suffices because DoModal returns before dlg is destroyed.
    CTiePointsManagerDlg dlg(this, this);
    dlg.DoModal();
}
