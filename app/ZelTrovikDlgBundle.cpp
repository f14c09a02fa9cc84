// The main window's adjustment commands: Run Bundle, View Report and Abort over the core's logic.

#include "app/ZelTrovikDlg.h"

#include "adjustment/BundleCommand.h"
#include "app/ImagesManagerDlg.h"
#include "app/ProgressTimeToComplete.h"
#include "measurement/PointManagerDlg.h"
#include "project/LogMessage.h"
#include "ui/ButtonST.h"

void CZelTrovikDlg::OnRunBundle()
{
    // The modeless Images Manager goes first: it must not change the images during the run.
    if (m_pImagesManagerDlg)
    {
        delete m_pImagesManagerDlg;
        m_pImagesManagerDlg = nullptr;
    }
    const int nResult = RunBundle(*this, m_progress);
    UpdateControls();
    if (!SaveProject(m_strProjectFile, m_nProjectVersion))
        TellProjectNotSaved();
    m_btnRunBundle->setEnabled(true);
    if (!nResult)
    {
        m_btnQualityColors->setEnabled(false);
        return;
    }
    // The control points' residuals are new: their manager is shown once when one takes part
    // (not when the window is ending).
    if (!IsExitPending() && FirstObservedUsedGcp(*this))
    {
        ResetLogClock();
        CPointManagerDlg manager(this, 0, this);
        if (manager.DoModal() != QDialog::Rejected)
            UpdateControls();
    }
    WriteFlightPlan(*this, FlightPlanPath(*this));
    m_btnQualityColors->setEnabled(true);
}

void CZelTrovikDlg::OnViewReport()
{
    ViewBundleReport(*this);
}

void CZelTrovikDlg::OnAbort()
{
    m_bAbort = 1;
}

void CZelTrovikDlg::SetViewReportEnabled(bool bEnable)
{
    m_btnViewReport->setEnabled(bEnable);
}
