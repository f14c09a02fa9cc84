/*
 * Forwards each log row to the list widget behind g_pLogList, and drops it while there is none.
 */
#include "app/LogList.h"

#include <QListWidget>

QPointer<QListWidget> g_pLogList;

namespace
{
class CLogListListener final : public CLogListener
{
public:
    void OnLogRow(const QString& sRow) override
    {
        if (QListWidget* pList = g_pLogList.data())
        {
            pList->addItem(sRow);
            pList->scrollToItem(pList->item(pList->count() - 1), QAbstractItemView::EnsureVisible);
        }
    }
};
} // namespace

void InstallLogListListener()
{
    // Static, so the registered pointer stays valid after this function returns.
    static CLogListListener listener;
    AddLogListener(&listener);
}
