// The main window's Images Manager command.

#include "app/ZelTrovikDlg.h"

#include "app/ImagesManagerDlg.h"
#include "project/LogMessage.h"

void CZelTrovikDlg::OnImagesManager()
{
    ResetLogClock();
    if (!m_pImagesManagerDlg)
    {
        m_pImagesManagerDlg = new CImagesManagerDlg(this, this);
        if (!m_pImagesManagerDlg->OnInitDialog())
        {
            // Clearing the pointer makes the next press build the dialog again; left stale, it
            // would be dereferenced by the visibility switch below and deleted a second time by
            // OnRunBundle.
            delete m_pImagesManagerDlg;
            m_pImagesManagerDlg = nullptr;
            return;
        }
        m_pImagesManagerDlg->show();
        return;
    }
    m_pImagesManagerDlg->setVisible(!m_pImagesManagerDlg->isVisible());
}
