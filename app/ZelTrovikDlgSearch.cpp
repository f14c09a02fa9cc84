// The main window's Search Tie Points command.

#include "app/ZelTrovikDlg.h"

#include "adjustment/SearchTiePointsCommand.h"
#include "app/ProgressTimeToComplete.h"
#include "app/SearchTiePointDlg.h"

namespace
{
/// The main window as the command sees it.
class CSearchWindow final : public CSearchCommandWindow
{
public:
    explicit CSearchWindow(CZelTrovikDlg& wnd) : m_wnd(wnd) {}
    void DisableControlsForJob() override { m_wnd.DisableControlsForJob(); }
    void RestoreControlsAfterJob() override { m_wnd.RestoreControlsAfterJob(); }
    // The count is read after exec() returns, while the dialog still exists, and on Cancel as well
    // as on OK, so nFound is set whichever way the dialog closes.
    int RunSearchDialog(int& nFound) override
    {
        CSearchTiePointDlg dlg(&m_wnd, m_wnd.m_progress, &m_wnd);
        const int nResult = dlg.exec() == QDialog::Accepted ? 1 : 0;
        nFound = dlg.FoundCount();
        return nResult;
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
