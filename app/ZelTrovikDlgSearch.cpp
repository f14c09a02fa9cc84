// The main window's Search Tie Points command.

#include "app/ZelTrovikDlg.h"

#include "adjustment/SearchTiePointsCommand.h"
#include "app/ImagesManagerDlg.h"
#include "app/ProgressTimeToComplete.h"
#include "app/SearchTiePointDlg.h"

#include <QEventLoop>
#include <QPointer>

namespace
{
/// The main window as the command sees it.
class CSearchWindow final : public CSearchCommandWindow
{
public:
    explicit CSearchWindow(CZelTrovikDlg& wnd) : m_wnd(wnd) {}
    void DisableControlsForJob() override { m_wnd.DisableControlsForJob(); }
    void RestoreControlsAfterJob() override { m_wnd.RestoreControlsAfterJob(); }
    int RunSearchDialog(int& nFound) override
    {
        CSearchTiePointDlg dlg(&m_wnd, m_wnd.m_progress, &m_wnd);
        // Not modal: the main window's Abort and close box must reach the search. The job
        // bracket has disabled the window's other commands; the Images Manager, which changes
        // the images, waits until the search has ended.
        const QPointer<CImagesManagerDlg> pManager = m_wnd.m_pImagesManagerDlg;
        if (pManager)
            pManager->setEnabled(false);
        QEventLoop loop;
        QObject::connect(&dlg, &QDialog::finished, &loop, &QEventLoop::quit);
        dlg.show();
        loop.exec();
        if (pManager)
            pManager->setEnabled(true);
        nFound = dlg.FoundCount();
        return dlg.result() == QDialog::Accepted ? 1 : 0;
    }
    void RepaintProgress() override
    {
        if (m_wnd.m_progress)
            m_wnd.m_progress->repaint();
    }

private:
    CZelTrovikDlg& m_wnd;
};
} // namespace

void CZelTrovikDlg::OnSearchTiePoints()
{
    // The adapter lives on this stack frame and holds only a reference to the main window, so it
    // must not be used once the command has returned.
    CSearchWindow window(*this);
    SearchTiePointsCommand(*this, window);
}
