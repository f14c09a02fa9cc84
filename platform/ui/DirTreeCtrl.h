#pragma once

#include <QTreeWidget>

/// Folder tree: the file-system root "/" and the home folder as the two top entries, each
/// with its sub-folders, read when an entry is first expanded. Hidden folders (".name") are
/// listed only on the way to a folder selected with SetSelPath. Names sort without regard to
/// case. Paths are absolute, with '/'.
class CDirTreeCtrl : public QTreeWidget
{
    Q_OBJECT

public:
    explicit CDirTreeCtrl(QWidget* pParent = nullptr);

    /// (Re)fills the tree with its two top entries; `sHome` replaces the home folder (tests).
    void DisplayTree(const QString& sHome = QString());
    /// Expands the tree down to `sPath` and selects it. The home entry is used for paths inside
    /// the home folder, the root entry otherwise. When part of the path does not exist, its
    /// deepest existing folder is selected and the call returns false.
    bool SetSelPath(const QString& sPath);
    /// Full path of an entry; empty for nullptr.
    QString GetFullPath(const QTreeWidgetItem* pItem) const;
    /// Full path of the selected entry; empty when none.
    QString GetSelectedPath() const;

signals:
    /// The selected folder changed.
    void pathSelected(const QString& sPath);

private:
    QTreeWidgetItem* AddFolderItem(QTreeWidgetItem* pParent, const QString& sName, const QString& sPath);
    void Populate(QTreeWidgetItem* pItem);
    QTreeWidgetItem* FindChild(QTreeWidgetItem* pItem, const QString& sName);

    QString m_sHome;
};
