#pragma once

#include "ui/ServiceSlot.h"

#include <QIcon>
#include <QPoint>
#include <QString>

#include <deque>
#include <vector>

class QMenu;
class QWidget;

/// Menu with icons: entries with a command id, a text and an optional icon, separators,
/// check marks and disabled entries. TrackPopupMenu shows it as a popup through the popup
/// service and returns the chosen id; BuildMenu makes a QMenu of it for a menu bar.
/// Ids must be greater than 0: 0 means that nothing was chosen.
class BCMenu
{
public:
    struct SEntry
    {
        int nId = 0;          ///< 0 for a separator
        QString sText;
        QIcon icon;
        bool bEnabled = true;
        bool bChecked = false;
    };

    void AppendMenu(int nId, const QString& sText, const QIcon& icon = QIcon());
    void AppendSeparator();
    bool EnableMenuItem(int nId, bool bEnable);
    bool CheckMenuItem(int nId, bool bCheck);
    void RemoveAll() { m_entries.clear(); }

    const std::vector<SEntry>& Entries() const { return m_entries; }
    /// The entry of `nId`, nullptr when there is none.
    const SEntry* Find(int nId) const;

    /// Shows the menu at `globalPos` (screen coordinates) and returns the chosen id,
    /// 0 when the menu was closed without a choice.
    int TrackPopupMenu(QWidget* pOwner, const QPoint& globalPos) const;

    /// A QMenu with one action per entry (action data = id); owned by `pParent`.
    QMenu* BuildMenu(QWidget* pParent) const;

private:
    SEntry* FindEntry(int nId);
    std::vector<SEntry> m_entries;
};

/// Shows popup menus; replaceable so that tests choose entries without a window.
class IPopupMenuService
{
public:
    virtual ~IPopupMenuService() = default;
    /// The chosen id, 0 for none.
    virtual int Track(QWidget* pOwner, const BCMenu& menu, const QPoint& globalPos) = 0;
};

/// Test hook: records the menus shown and answers from a queue of ids or entry texts.
/// An unscripted menu, or a queued choice that the menu does not offer as an enabled entry,
/// is answered with 0 (closed without a choice).
class CScriptedPopupMenuService : public IPopupMenuService
{
public:
    struct SShown
    {
        std::vector<BCMenu::SEntry> entries;
        QPoint pos;
    };

    void QueueId(int nId) { m_answers.push_back({ nId, QString() }); }
    void QueueText(const QString& sText) { m_answers.push_back({ 0, sText }); }
    const std::vector<SShown>& Shown() const { return m_shown; }

    int Track(QWidget* pOwner, const BCMenu& menu, const QPoint& globalPos) override;

private:
    struct SAnswer
    {
        int nId;
        QString sText;
    };
    std::vector<SShown> m_shown;
    std::deque<SAnswer> m_answers;
};

/// The popup service in use: QMenu::exec unless one was installed (0 at once where no
/// operator can answer, UiIsHeadless).
IPopupMenuService& UiPopupMenuService();
/// Installs `pService` (owned by the caller); nullptr restores the default. Returns the one before.
IPopupMenuService* UiSetPopupMenuService(IPopupMenuService* pService);

/// Installs a popup service for the lifetime of the guard.
using CPopupMenuServiceGuard = TServiceGuard<IPopupMenuService, &UiSetPopupMenuService>;
