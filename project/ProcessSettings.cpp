/*
 * Holds named groups of properties, each property with a list of values and a description, and
 * moves them between memory and an INI file. Group order and property order live in m_groups,
 * while values and descriptions sit in maps keyed by property name alone. Load builds a separate
 * object and copies it over only after the whole file has been accepted, so an error or a refused
 * version question leaves the current settings untouched. Save merges the settings into the
 * existing file and records the software version that Load compares. JoinElements and
 * SplitElements are a pair: a change to the escaping in one needs the same in the other.
 */
#include "project/ProcessSettings.h"

#include "nertools/IniFile.h"
#include "nertools/SystemInfo.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <charconv>
#include <cmath>

namespace
{
const QString kSettingsSection = QStringLiteral("Settings");

// The leading number of a text as the C library's atoi/atof read it (blanks skipped, one sign,
// then the longest number), in the C locale whatever the user's locale. No number gives 0.
template <typename T, typename TFormat>
T LeadingNumber(const QString& sText, TFormat format)
{
    // Works on a byte copy because std::from_chars takes a character range and ignores the locale.
    const QByteArray bytes = sText.toLatin1();
    const char* p = bytes.constData();
    const char* pEnd = p + bytes.size();
    while (p < pEnd && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    // The sign is taken by hand because std::from_chars accepts a minus but no plus.
    bool bNegative = false;
    if (p < pEnd && (*p == '+' || *p == '-'))
        bNegative = *p++ == '-';
    // Rejects a second sign; otherwise from_chars would accept the minus in "+-5" and return -5.
    if (p == pEnd || *p == '+' || *p == '-')
        return T(0);
    // Text after the number is ignored, so "  -12px" gives -12, while a number too large for T
    // gives 0.
    T value{};
    if (std::from_chars(p, pEnd, value, format).ec != std::errc())
        return T(0);
    return bNegative ? T(-value) : value;
}

// Returns 0, Load's failure result, so that Load can report and leave in one statement.
int ShowFileError(const QString& sPath, const QString& sReason)
{
    UiMessageBox(QStringLiteral("Unable to read the settings file %1:\n%2")
                     .arg(QDir::toNativeSeparators(sPath), sReason),
                 EMsgButtons::Ok, EMsgIcon::Error);
    return 0;
}
} // namespace

// Base 10 only: "12.7" gives 12 and "0x1F" gives 0.
int SettingsAtoi(const QString& sText)
{
    return LeadingNumber<int>(sText, 10);
}

// from_chars also reads "inf" and "nan"; both become 0 here so that callers get a finite number.
// The decimal sign is a point in every locale: "1.5e3" gives 1500, "1,5" gives 1.
double SettingsAtof(const QString& sText)
{
    const double d = LeadingNumber<double>(sText, std::chars_format::general);
    return std::isfinite(d) ? d : 0.0;
}

QString CProcessSettings::CurrentVersion()
{
    QString sVersion, sSecond;
    NVT_GetVersionInfo(QString(), sVersion, sSecond);
    return sVersion;
}

// A colon separates elements, so colons and backslashes inside them are escaped: the elements
// "a:b" and "c" become "a\:b:c". Line breaks are escaped too, since an INI value takes one line.
// An empty list and a list of one empty string both give an empty text.
QString CProcessSettings::JoinElements(const QStringList& elements)
{
    QString sText;
    for (qsizetype i = 0; i < elements.size(); ++i)
    {
        if (i > 0)
            sText += u':';
        for (QChar c : elements[i])
        {
            switch (c.unicode())
            {
            case u'\\': sText += QStringLiteral("\\\\"); break;
            case u':': sText += QStringLiteral("\\:"); break;
            case u'\n': sText += QStringLiteral("\\n"); break;
            case u'\r': sText += QStringLiteral("\\r"); break;
            default: sText += c;
            }
        }
    }
    return sText;
}

// Reverses JoinElements: "a\:b:c" gives "a:b" and "c". The result has at least one element, so an
// empty text gives one empty string, and a trailing colon adds an empty element.
QStringList CProcessSettings::SplitElements(const QString& sText)
{
    QStringList elements;
    QString sCurrent;
    for (qsizetype i = 0; i < sText.size(); ++i)
    {
        const QChar c = sText[i];
        if (c == u':')
        {
            elements.append(sCurrent);
            sCurrent.clear();
            continue;
        }
        // A backslash before any other character, or at the end of the text, is kept as an
        // ordinary character.
        if (c == u'\\' && i + 1 < sText.size())
        {
            const QChar cNext = sText[i + 1];
            if (cNext == u'\\' || cNext == u':' || cNext == u'n' || cNext == u'r')
            {
                sCurrent += cNext == u'n' ? QChar(u'\n') : cNext == u'r' ? QChar(u'\r') : cNext;
                ++i;
                continue;
            }
        }
        sCurrent += c;
    }
    elements.append(sCurrent);
    return elements;
}

// Replaces groups, values and descriptions; the last save error is not carried over.
void CProcessSettings::Copy(const CProcessSettings& other)
{
    m_groups = other.m_groups;
    m_mapValues = other.m_mapValues;
    m_mapDescriptions = other.m_mapDescriptions;
}

// An existing group keeps its position and has its whole list replaced; a new one goes to the end.
// Save numbers the sections by this order.
void CProcessSettings::SetGroup(const QString& sGroup, const QStringList& properties)
{
    for (auto& group : m_groups)
        if (group.first == sGroup)
        {
            group.second = properties;
            return;
        }
    m_groups.emplace_back(sGroup, properties);
}

// Values are stored by name without the group, so adding a name that another group already lists
// changes the value seen there too.
void CProcessSettings::AddProperty(const QString& sGroup, const QString& sName,
                                   const QStringList& values, const QString& sDescription)
{
    SetGroup(sGroup, GroupProperties(sGroup) << sName);
    m_mapValues.insert(sName, values);
    m_mapDescriptions.insert(sName, QStringList{sDescription});
}

QStringList CProcessSettings::GroupNames() const
{
    QStringList names;
    for (const auto& group : m_groups)
        names.append(group.first);
    return names;
}

QStringList CProcessSettings::GroupProperties(const QString& sGroup) const
{
    for (const auto& group : m_groups)
        if (group.first == sGroup)
            return group.second;
    return QStringList();
}

// Gives only the first element of a list; an unknown name and an empty list both give an empty
// string.
QString CProcessSettings::Value(const QString& sName) const
{
    const auto it = m_mapValues.constFind(sName);
    return it == m_mapValues.constEnd() || it->isEmpty() ? QString() : it->front();
}

// Returns 1 when the settings were loaded or the file is missing, and 0 for an empty path, a file
// error or a declined version question.
int CProcessSettings::Load(const QString& sPath)
{
    if (sPath.isEmpty())
        return 0;
    if (!QFileInfo::exists(sPath))
    {
        OnMissingFile();
        return 1;
    }
    CIniFile ini(sPath);
    QString sError;
    if (!ini.Load(&sError))
        return ShowFileError(sPath, sError);

    // Text that is not a number counts as 0 groups, and a negative count likewise skips the loop,
    // which leaves empty settings.
    const int nGroups = SettingsAtoi(ini.Value(kSettingsSection, QStringLiteral("nGroup"), QStringLiteral("0")));
    const QString sSaved = ini.Value(kSettingsSection, QStringLiteral("SoftwareVer"), QStringLiteral("<not defined>"));
    const QString sCurrent = CurrentVersion();
    // A file without a version reads as "<not defined>" and therefore also brings up the question.
    const bool bStamp = sSaved.compare(sCurrent, Qt::CaseInsensitive) != 0;
    if (bStamp &&
        UiMessageBox(QStringLiteral("Settings loaded were generated by a different software version "
                                    "(saved %1 - current %2)\nThe data may be inconsistent.\n"
                                    "Do you want to proceed anyway?")
                         .arg(sSaved, sCurrent),
                     EMsgButtons::YesNo, EMsgIcon::Exclamation) != EMsgResult::Yes)
        return 0;

    // Counts are checked against what the file holds before anything is read, so a damaged
    // count cannot make the reader walk billions of absent sections.
    if (nGroups > ini.Sections().size())
        return ShowFileError(sPath, QStringLiteral("the group count %1 is larger than the file holds").arg(nGroups));

    // One group per name and one group per property, so that every value read is shown and
    // saved: a repeated group name adds its properties to the first group of that name, a
    // property listed again stays where it was first listed and takes the value read last (the
    // one the value map keeps). A group section the count names but the file lacks adds nothing.
    CProcessSettings loaded;
    // Shared by all groups of the file: with A, B in grp0 and B, C in grp1, the second group lists
    // only C, and B takes the value from grp1.
    QSet<QString> listed;
    const QStringList sections = ini.Sections();
    for (int g = 0; g < nGroups; ++g)
    {
        const QString sSection = QStringLiteral("grp%1").arg(g);
        if (!sections.contains(sSection, Qt::CaseInsensitive))
            continue;
        const QString sGroup = ini.Value(sSection, QStringLiteral("groupName"));
        // Checked below against the number of keys in the section, for the same reason as the
        // group count.
        const int nProps = SettingsAtoi(ini.Value(sSection, QStringLiteral("nProp"), QStringLiteral("0")));
        if (nProps > ini.Keys(sSection).size())
            return ShowFileError(sPath, QStringLiteral("the property count %1 of group %2 is larger than the file holds")
                                            .arg(nProps)
                                            .arg(g));
        QStringList names;
        for (int p = 0; p < nProps; ++p)
        {
            const QString sName = ini.Value(sSection, QStringLiteral("prop%1name").arg(p));
            loaded.m_mapValues.insert(sName, SplitElements(ini.Value(sSection, QStringLiteral("prop%1value").arg(p))));
            loaded.m_mapDescriptions.insert(sName, SplitElements(ini.Value(sSection, QStringLiteral("prop%1desc").arg(p))));
            if (!listed.contains(sName))
                names.append(sName);
            listed.insert(sName);
        }
        // Appending to the list already held is what merges a repeated group name, because
        // SetGroup alone would replace it.
        loaded.SetGroup(sGroup, loaded.GroupProperties(sGroup) + names);
    }
    Copy(loaded);

    // Writes the current version into the file so that the question does not return at the next
    // load. The settings are already in place, so the result of Load does not depend on this
    // write.
    if (bStamp)
        Save(sPath);
    return 1;
}

// Although const, it records the reason of a failure in m_sSaveError, which is cleared once the
// path is known not to be empty.
int CProcessSettings::Save(const QString& sPath) const
{
    if (sPath.isEmpty())
        return 0;
    CIniFile ini(sPath);
    m_sSaveError.clear();
    // Keys of the file that are not written again are kept; an unreadable file is not replaced.
    if (!ini.Load(&m_sSaveError))
        return 0;

    // Below, SetValue stands before "&& bOk" so that it runs even after an earlier failure, while
    // one failure keeps bOk false to the end.
    bool bOk = ini.SetValue(kSettingsSection, QStringLiteral("nGroup"), QString::number(m_groups.size()));
    bOk = ini.SetValue(kSettingsSection, QStringLiteral("SoftwareVer"), CIniFile::QuotedValue(CurrentVersion())) && bOk;
    for (size_t g = 0; g < m_groups.size(); ++g)
    {
        // Sections beyond the new count stay in the file when there are fewer groups than before;
        // Load does not reach them because it stops at nGroup.
        const QString sSection = QStringLiteral("grp%1").arg(g);
        const QStringList& names = m_groups[g].second;
        bOk = ini.SetValue(sSection, QStringLiteral("groupName"), CIniFile::QuotedValue(m_groups[g].first)) && bOk;
        bOk = ini.SetValue(sSection, QStringLiteral("nProp"), QString::number(names.size())) && bOk;
        for (qsizetype p = 0; p < names.size(); ++p)
        {
            bOk = ini.SetValue(sSection, QStringLiteral("prop%1name").arg(p), CIniFile::QuotedValue(names[p])) && bOk;
            bOk = ini.SetValue(sSection, QStringLiteral("prop%1value").arg(p),
                               CIniFile::QuotedValue(JoinElements(m_mapValues.value(names[p])))) && bOk;
            bOk = ini.SetValue(sSection, QStringLiteral("prop%1desc").arg(p),
                               CIniFile::QuotedValue(JoinElements(m_mapDescriptions.value(names[p])))) && bOk;
        }
    }
    // Leaves before ini.Save, so one value that cannot be stored keeps the whole set from being
    // written.
    if (!bOk)
    {
        m_sSaveError = QStringLiteral("%1: a value cannot be stored in one line").arg(QDir::toNativeSeparators(sPath));
        return 0;
    }
    return ini.Save(&m_sSaveError) ? 1 : 0;
}
