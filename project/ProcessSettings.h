#pragma once

// A store of named text properties arranged in groups, kept in an INI file stamped with the
// program's version.

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

/// The leading number of a text as atoi and atof read it (blanks skipped, one sign, the
/// longest number that follows), in the C locale; 0 when no number leads the text. A value
/// that is not finite ("inf", "nan") reads as 0.
int SettingsAtoi(const QString& sText);
double SettingsAtof(const QString& sText);

/// Groups of properties; each property holds a value array (element 0 the current value, any
/// further elements the allowed values) and a description array. Every value is text.
///
/// File layout: [Settings] nGroup, SoftwareVer; [grp<g>] groupName, nProp, prop<p>name,
/// prop<p>value and prop<p>desc, the arrays joined with ':' (names are written as they are). Inside an element a ':' is written
/// "\:", a backslash "\\", a line break "\n" or "\r", so that every element reads back as it was
/// saved; any other backslash reads as itself (files of earlier builds). A text that begins or
/// ends with a blank or a quote is written within double quotes, which the reader removes.
///
/// Functions returning int give 1 on success and 0 on failure. User-interface thread only: Load
/// can ask the operator a question.
class CProcessSettings
{
public:
    CProcessSettings() = default;
    virtual ~CProcessSettings() = default;
    CProcessSettings(const CProcessSettings&) = default;
    CProcessSettings& operator=(const CProcessSettings&) = default;

    /// Replaces the groups, values and descriptions with copies of those of `other`.
    virtual void Copy(const CProcessSettings& other);

    /// Reads the store from `sPath`. An empty path fails. A path that does not exist succeeds
    /// and calls OnMissingFile (the base keeps the store as it is). A file stamped with another
    /// version asks the operator; No fails with the store unchanged, Yes loads and saves the
    /// file again with the current stamp. A file whose counts exceed what it holds, or that
    /// cannot be read, fails with a message and the store unchanged. A file that repeats a group
    /// name loads one group of that name holding the properties of all of them in file order; a
    /// property listed again stays in the group that listed it first and keeps the value read
    /// last. Group sections the count names but the file lacks add no group.
    virtual int Load(const QString& sPath);

    /// Writes the store to `sPath`; other keys already in the file stay. The file is written to a
    /// temporary beside it and renamed, so a failed save leaves the previous file whole.
    virtual int Save(const QString& sPath) const;
    /// "<path>: <reason>" of the last failed Save.
    const QString& SaveError() const { return m_sSaveError; }

    /// The base accepts every store.
    virtual int Validate() const { return 1; }

    void ClearGroups() { m_groups.clear(); }
    void ClearValues() { m_mapValues.clear(); }
    void ClearDescriptions() { m_mapDescriptions.clear(); }

    /// Appends a group, or replaces the property list of an existing group of that name.
    void SetGroup(const QString& sGroup, const QStringList& properties);
    /// Appends a property to a group (made when missing) with its values and description.
    void AddProperty(const QString& sGroup, const QString& sName, const QStringList& values,
                     const QString& sDescription);

    /// Group names in the order they were added or read.
    QStringList GroupNames() const;
    /// The group's property names in declaration order; empty for an unknown group.
    QStringList GroupProperties(const QString& sGroup) const;

    bool HasValues(const QString& sName) const { return m_mapValues.contains(sName); }
    /// The value array of a property; empty when it has none.
    QStringList Values(const QString& sName) const { return m_mapValues.value(sName); }
    void SetValues(const QString& sName, const QStringList& values) { m_mapValues.insert(sName, values); }
    /// Element 0 of the value array; empty when the property has none.
    QString Value(const QString& sName) const;

    QStringList Description(const QString& sName) const { return m_mapDescriptions.value(sName); }
    void SetDescription(const QString& sName, const QStringList& description)
    {
        m_mapDescriptions.insert(sName, description);
    }

    /// The program's version text, the stamp of the file.
    static QString CurrentVersion();

    /// The array joined with ':' as written in the file, and split back when read.
    static QString JoinElements(const QStringList& elements);
    static QStringList SplitElements(const QString& sText);

protected:
    /// Called by Load for a path that does not exist; the base leaves the store as it is.
    virtual void OnMissingFile() {}

private:
    std::vector<std::pair<QString, QStringList>> m_groups; //!< group name, property names
    QHash<QString, QStringList> m_mapValues;
    QHash<QString, QStringList> m_mapDescriptions;
    mutable QString m_sSaveError;
};
