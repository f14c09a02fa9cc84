/*
 * Shows folders in a tree and reads the disk only as far as needed. AddFolderItem stores a
 * folder's full path and a loaded flag in its item; Populate lists the sub-folders once, when the
 * item is expanded or when FindChild passes through it. SetSelPath walks down from a top entry
 * through FindChild, and its final setCurrentItem leads to pathSelected through the connection
 * made in the constructor.
 */
#include "ui/DirTreeCtrl.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>

namespace
{
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kLoadedRole = Qt::UserRole + 2;
} // namespace

CDirTreeCtrl::CDirTreeCtrl(QWidget* pParent) : QTreeWidget(pParent)
{
    setColumnCount(1);
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemExpanded, this, &CDirTreeCtrl::Populate);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* pCurrent) {
        if (pCurrent)
            emit pathSelected(GetFullPath(pCurrent));
    });
}

void CDirTreeCtrl::DisplayTree(const QString& sHome)
{
    clear();
    m_sHome = QDir::cleanPath(sHome.isEmpty() ? QDir::homePath() : QDir(sHome).absolutePath());
    AddFolderItem(nullptr, QStringLiteral("/"), QStringLiteral("/"));
    // With "/" as home there is one top entry; otherwise the root is item 0 and home is item 1, an
    // order SetSelPath relies on.
    if (m_sHome != QLatin1String("/"))
        AddFolderItem(nullptr, m_sHome, m_sHome);
}

QTreeWidgetItem* CDirTreeCtrl::AddFolderItem(QTreeWidgetItem* pParent, const QString& sName, const QString& sPath)
{
    auto* pItem = pParent ? new QTreeWidgetItem(pParent) : new QTreeWidgetItem(this);
    pItem->setText(0, sName);
    pItem->setData(0, kPathRole, sPath);
    pItem->setData(0, kLoadedRole, false);
    pItem->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    // The arrow is shown before the folder is read, or there would be nothing to click to trigger
    // Populate.
    pItem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return pItem;
}

void CDirTreeCtrl::Populate(QTreeWidgetItem* pItem)
{
    if (!pItem || pItem->data(0, kLoadedRole).toBool())
        return;
    // Later expansions stop at this flag, so folders created after the first reading do not appear
    // until FindChild meets them or DisplayTree runs again.
    pItem->setData(0, kLoadedRole, true);
    const QString sPath = GetFullPath(pItem);
    const QStringList names = QDir(sPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& sName : names)
        AddFolderItem(pItem, sName, QDir::cleanPath(sPath + QLatin1Char('/') + sName));
    pItem->setChildIndicatorPolicy(pItem->childCount() > 0 ? QTreeWidgetItem::ShowIndicator
                                                           : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

QTreeWidgetItem* CDirTreeCtrl::FindChild(QTreeWidgetItem* pItem, const QString& sName)
{
    Populate(pItem);
    for (int i = 0; i < pItem->childCount(); ++i)
        if (pItem->child(i)->text(0) == sName)
            return pItem->child(i);
    // A hidden folder is not listed; it is added when a path leads through it.
    const QString sChildPath = QDir::cleanPath(GetFullPath(pItem) + QLatin1Char('/') + sName);
    if (!QFileInfo(sChildPath).isDir())
        return nullptr;
    QTreeWidgetItem* pChild = AddFolderItem(pItem, sName, sChildPath);
    // Populate may have removed the arrow because it found no visible sub-folder.
    pItem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return pChild;
}

bool CDirTreeCtrl::SetSelPath(const QString& sPath)
{
    if (topLevelItemCount() == 0)
        DisplayTree();
    const QString sClean = QDir::cleanPath(QDir(sPath).absolutePath());
    QTreeWidgetItem* pItem = topLevelItem(0);
    QString sRest = sClean;
    // The added '/' stops a sibling from matching: with home /home/op, the path /home/op/img
    // leaves "/img" to walk from the home entry, while /home/opx starts at the root.
    if (topLevelItemCount() > 1 && (sClean == m_sHome || sClean.startsWith(m_sHome + QLatin1Char('/'))))
    {
        pItem = topLevelItem(1);
        sRest = sClean.mid(m_sHome.size());
    }
    bool bComplete = true;
    for (const QString& sName : sRest.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    {
        QTreeWidgetItem* pChild = FindChild(pItem, sName);
        if (!pChild)
        {
            bComplete = false;
            break;
        }
        // FindChild has already loaded the item, so the Populate call that expanding triggers
        // returns at once.
        pItem->setExpanded(true);
        pItem = pChild;
    }
    setCurrentItem(pItem);
    scrollToItem(pItem);
    return bComplete;
}

QString CDirTreeCtrl::GetFullPath(const QTreeWidgetItem* pItem) const
{
    return pItem ? pItem->data(0, kPathRole).toString() : QString();
}

QString CDirTreeCtrl::GetSelectedPath() const
{
    return GetFullPath(currentItem());
}
