#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

/// Property grid: collapsible groups of named properties, each with a text value and a
/// description, edited in place. A property with options and free editing switched off is a
/// locked drop-down: its value can only become one of its options. Modified values are shown
/// in bold; the description of the current property is shown below the grid. In alphabetical
/// mode the properties are listed without groups, sorted by name.
/// Properties are addressed by the id AddProperty returns (ids count from 0 in order of adding
/// and stay valid until RemoveAll).
class CPropertyGrid : public QWidget
{
    Q_OBJECT

public:
    explicit CPropertyGrid(QWidget* pParent = nullptr);
    /// Deletes the tree first: an editor still open commits its value into this grid while it
    /// closes, which must happen before the properties are gone.
    ~CPropertyGrid() override;

    /// Appends a group; returns its index.
    int AddGroup(const QString& sName);
    /// Appends a property to group `nGroup`; returns its id, -1 when there is no such group.
    /// The value given here is the original one that ResetOriginalValues brings back.
    int AddProperty(int nGroup, const QString& sName, const QString& sValue, const QString& sDescription);
    /// Appends an option of the property's drop-down.
    bool AddOption(int nId, const QString& sOption);
    /// With options and free editing off, only the options are accepted (default: on).
    bool AllowEdit(int nId, bool bAllow);
    void RemoveAll();

    int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
    QString GetGroupName(int nGroup) const;
    /// Ids of the group's properties in the order they were added.
    std::vector<int> GetGroupProperties(int nGroup) const;
    int GetPropertyCount() const { return static_cast<int>(m_props.size()); }

    QString GetName(int nId) const;
    QString GetValue(int nId) const;
    QString GetOriginalValue(int nId) const;
    QString GetDescription(int nId) const;
    QStringList GetOptions(int nId) const;
    bool IsEditAllowed(int nId) const;
    bool IsModified(int nId) const;

    /// Sets the value as the operator would; a locked drop-down refuses a value that is not
    /// one of its options (returns false and keeps its value).
    bool SetValue(int nId, const QString& sValue);
    /// Every property back to the value it was added with.
    void ResetOriginalValues();

    void SetAlphabeticMode(bool bAlphabetic);
    bool IsAlphabeticMode() const { return m_bAlphabetic; }

    /// The id of the current (highlighted) property, -1 for none or a group row.
    int GetCurrentProperty() const;
    void SetCurrentProperty(int nId);
    /// The description area: the current property's name and its description.
    QString GetDescriptionTitle() const;
    QString GetDescriptionText() const;

    QTreeWidget* Tree() const { return m_pTree; }

signals:
    void propertyChanged(int nId);

private:
    struct SProperty
    {
        int nGroup;
        QString sName, sValue, sOriginal, sDescription;
        QStringList options;
        bool bAllowEdit = true;
    };
    struct SGroup
    {
        QString sName;
        std::vector<int> props;
    };

    bool IsValid(int nId) const { return nId >= 0 && nId < static_cast<int>(m_props.size()); }
    void Rebuild();
    QTreeWidgetItem* AddGroupRow(const QString& sName) const;
    QTreeWidgetItem* MakeRow(int nId) const;
    QTreeWidgetItem* FindRow(int nId) const;
    void ShowRow(QTreeWidgetItem* pRow, int nId) const;
    void UpdateDescription();
    /// Widens the name column so that the name fits whole, also in bold (a modified value).
    void FitNameColumn(const QString& sName);

    std::vector<SGroup> m_groups;
    std::vector<SProperty> m_props;
    bool m_bAlphabetic = false;
    QTreeWidget* m_pTree;
    QLabel* m_pDescriptionTitle;
    QLabel* m_pDescription;
};
