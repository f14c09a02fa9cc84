/*
 * Keeps a menu as a plain list of entries and turns it into a QMenu only when it is needed.
 * TrackPopupMenu hands the list to the popup service in use: the Qt one builds a temporary QMenu
 * and waits for the choice, the scripted one answers from its queue. Both report the chosen id, or
 * 0 for none.
 */
#include "ui/BCMenu.h"

#include "ui/AppInit.h"

#include <QAction>
#include <QMenu>

#include <utility>

namespace
{
class CQtPopupMenuService : public IPopupMenuService
{
public:
    int Track(QWidget* pOwner, const BCMenu& menu, const QPoint& globalPos) override
    {
        if (UiIsHeadless())
            return 0;
        QMenu* pMenu = menu.BuildMenu(pOwner);
        const QAction* pChosen = pMenu->exec(globalPos);
        // The id must be read before the menu is deleted, as the action belongs to it. Without the
        // delete, the menu would live on until its owner goes.
        const int nId = pChosen ? pChosen->data().toInt() : 0;
        delete pMenu;
        return nId;
    }
};
} // namespace

void BCMenu::AppendMenu(int nId, const QString& sText, const QIcon& icon)
{
    m_entries.push_back({ nId, sText, icon, true, false });
}

void BCMenu::AppendSeparator()
{
    // A default entry has id 0, which BuildMenu takes for a separator.
    m_entries.push_back({});
}

const BCMenu::SEntry* BCMenu::Find(int nId) const
{
    // Requiring an id above 0 keeps a search for 0 from finding a separator. Of duplicate ids the
    // first wins.
    for (const SEntry& entry : m_entries)
        if (nId > 0 && entry.nId == nId)
            return &entry;
    return nullptr;
}

BCMenu::SEntry* BCMenu::FindEntry(int nId)
{
    return const_cast<SEntry*>(std::as_const(*this).Find(nId));
}

bool BCMenu::EnableMenuItem(int nId, bool bEnable)
{
    SEntry* pEntry = FindEntry(nId);
    if (pEntry)
        pEntry->bEnabled = bEnable;
    return pEntry != nullptr;
}

bool BCMenu::CheckMenuItem(int nId, bool bCheck)
{
    SEntry* pEntry = FindEntry(nId);
    if (pEntry)
        pEntry->bChecked = bCheck;
    return pEntry != nullptr;
}

int BCMenu::TrackPopupMenu(QWidget* pOwner, const QPoint& globalPos) const
{
    return UiPopupMenuService().Track(pOwner, *this, globalPos);
}

QMenu* BCMenu::BuildMenu(QWidget* pParent) const
{
    auto* pMenu = new QMenu(pParent);
    for (const SEntry& entry : m_entries)
    {
        if (entry.nId == 0)
        {
            pMenu->addSeparator();
            continue;
        }
        QAction* pAction = pMenu->addAction(entry.icon, entry.sText);
        pAction->setData(entry.nId);
        pAction->setEnabled(entry.bEnabled);
        if (entry.bChecked)
        {
            // Only checked entries become checkable, and that comes first, since a QAction counts
            // as checked only when checkable.
            pAction->setCheckable(true);
            pAction->setChecked(true);
        }
    }
    return pMenu;
}

int CScriptedPopupMenuService::Track(QWidget*, const BCMenu& menu, const QPoint& globalPos)
{
    // Recorded before the queue is looked at, so unscripted menus appear in Shown() too.
    m_shown.push_back({ menu.Entries(), globalPos });
    if (m_answers.empty())
        return 0;
    // The answer is used up even when nothing matches: one per menu shown.
    const SAnswer answer = m_answers.front();
    m_answers.pop_front();
    for (const BCMenu::SEntry& entry : menu.Entries())
    {
        // A queued text takes precedence over the id. The first match settles the answer, so a
        // disabled entry gives 0 even if an enabled one with the same text follows.
        const bool bMatch = answer.sText.isEmpty() ? entry.nId == answer.nId : entry.sText == answer.sText;
        if (entry.nId > 0 && bMatch)
            return entry.bEnabled ? entry.nId : 0;
    }
    return 0;
}

using CPopupMenuSlot = TServiceSlot<IPopupMenuService, CQtPopupMenuService>;

IPopupMenuService& UiPopupMenuService()
{
    return CPopupMenuSlot::Get();
}

IPopupMenuService* UiSetPopupMenuService(IPopupMenuService* pService)
{
    return CPopupMenuSlot::Set(pService);
}
