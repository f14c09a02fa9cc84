/*
 * Keeps a profile as a flat list of lines, each holding its original text beside the section, key
 * and value parsed from it. Lookups find a header first and then scan the lines up to the next
 * header, so the order of the lines is the only section structure there is. Changes replace or
 * insert whole lines in memory, and nothing reaches the disk before Save, which writes the texts
 * back. Load must come before SetValue and Save if the content of an existing file is to survive.
 */
#include "nertools/IniFile.h"

#include "nertools/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

CIniFile::CIniFile(const QString& sPath) : m_sPath(sPath) {}

// Sorts one line into header, entry or other; the text is kept unchanged in each case, so Save can
// reproduce it. The line " Dpi = '300' " gives the key Dpi and the value 300.
CIniFile::SLine CIniFile::ParseLine(const QString& sText)
{
    SLine line;
    line.sText = sText;
    const QString sTrimmed = sText.trimmed();
    if (sTrimmed.startsWith(u'['))
    {
        const qsizetype nClose = sTrimmed.indexOf(u']');
        line.eKind = ELineKind::Header;
        // Without a closing bracket the length is -1, which takes the rest of the line: "[Scan"
        // opens the section Scan just as "[ Scan ]" does.
        line.sName = sTrimmed.mid(1, nClose < 0 ? -1 : nClose - 1).trimmed();
        return line;
    }
    if (sTrimmed.startsWith(u';'))
        return line;
    // The first '=' separates, so "a=b=c" has the key a and the value "b=c". Position 0 means that
    // there is no key.
    const qsizetype nEqual = sTrimmed.indexOf(u'=');
    if (nEqual <= 0)
        return line;
    const QString sKey = sTrimmed.left(nEqual).trimmed();
    if (sKey.isEmpty())
        return line;
    QString sValue = sTrimmed.mid(nEqual + 1).trimmed();
    // At least two characters are required, so a value that is a single quote mark does not count
    // as its own pair.
    if (sValue.size() >= 2 && (sValue.front() == u'"' || sValue.front() == u'\'') &&
        sValue.back() == sValue.front())
        sValue = sValue.mid(1, sValue.size() - 2);
    line.eKind = ELineKind::Entry;
    line.sName = sKey;
    line.sValue = sValue;
    return line;
}

bool CIniFile::Load(QString* pError)
{
    // Cleared before anything can fail, so no lines of an earlier Load remain after an error.
    m_lines.clear();
    QFile file(m_sPath);
    if (!file.exists())
        return true;
    auto fail = [&](const QString& sReason) {
        if (pError)
            *pError = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_sPath), sReason);
        return false;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.size() > MaxFileBytes)
        return fail(QStringLiteral("file larger than %1 bytes").arg(MaxFileBytes));
    // One byte more than allowed is requested, so a file that grew after the size check, or
    // reported too small a size, is still noticed below.
    const QByteArray bytes = NvtReadUpTo(file, MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (bytes.size() > MaxFileBytes)
        return fail(QStringLiteral("file larger than %1 bytes").arg(MaxFileBytes));

    // Stateless makes a sequence cut off at the end of the data count as an error, so such a file
    // takes the Latin-1 path as well.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString sText = utf8.decode(bytes);
    if (utf8.hasError())
        sText = QString::fromLatin1(bytes);
    // A byte order mark left in front would hide the '[' of a header in the first line.
    if (sText.startsWith(QChar(0xFEFF)))
        sText.remove(0, 1);

    // Lines end at LF, CR LF or a lone CR, so no line holds a line break that SetValue and Save
    // would refuse.
    sText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // CR LF has to be joined first; otherwise "a\r\nb" would become three lines instead of two.
    sText.replace(u'\r', u'\n');
    QStringList lines = sText.split(u'\n');
    // "a\n" splits into "a" and an empty text. Keeping the latter would add a blank line with each
    // Load and Save; an empty file ends up with no lines.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast(); // the line end of the last line
    m_lines.reserve(lines.size());
    for (const QString& s : lines)
        m_lines.push_back(ParseLine(s));
    return true;
}

bool CIniFile::Save(QString* pError) const
{
    auto fail = [&](const QString& sReason) {
        if (pError)
            *pError = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_sPath), sReason);
        return false;
    };
    const QFileInfo info(m_sPath);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("cannot create the folder"));

    QString sText;
    for (const SLine& line : m_lines)
    {
        sText += line.sText;
        sText += QStringLiteral("\r\n");
    }
    QString sReason;
    if (!NvtWriteFileReplacing(m_sPath, sText.toUtf8(), &sReason))
        return fail(sReason);
    return true;
}

// Returns the first match, so keys that stand only in a later section of the same name are not
// found.
int CIniFile::FindSection(const QString& sSection) const
{
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].eKind == ELineKind::Header &&
            m_lines[i].sName.compare(sSection.trimmed(), Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Needs a valid header index; the result is one past the section's last line, which equals the
// line count for the last section.
int CIniFile::EndOfSection(int nHeader) const
{
    size_t i = size_t(nHeader) + 1;
    while (i < m_lines.size() && m_lines[i].eKind != ELineKind::Header)
        ++i;
    return int(i);
}

int CIniFile::FindKey(int nHeader, const QString& sKey) const
{
    const QString sName = sKey.trimmed();
    const int nEnd = EndOfSection(nHeader);
    for (int i = nHeader + 1; i < nEnd; ++i)
        if (m_lines[size_t(i)].eKind == ELineKind::Entry &&
            m_lines[size_t(i)].sName.compare(sName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool CIniFile::Contains(const QString& sSection, const QString& sKey) const
{
    const int nHeader = FindSection(sSection);
    return nHeader >= 0 && FindKey(nHeader, sKey) >= 0;
}

// The default applies only when the key is absent: an entry "Key=" gives an empty text.
QString CIniFile::Value(const QString& sSection, const QString& sKey, const QString& sDefault) const
{
    const int nHeader = FindSection(sSection);
    const int nLine = nHeader < 0 ? -1 : FindKey(nHeader, sKey);
    return nLine < 0 ? sDefault : m_lines[size_t(nLine)].sValue;
}

// ParseLine removes one pair only, so "a" with its quotes is stored as ""a"" and reads back with
// the inner pair intact.
QString CIniFile::QuotedValue(const QString& sValue)
{
    const bool bOuterQuotes = sValue.size() >= 2 && (sValue.front() == u'"' || sValue.front() == u'\'') &&
                              sValue.back() == sValue.front();
    return (bOuterQuotes || sValue != sValue.trimmed()) ? u'"' + sValue + u'"' : sValue;
}

bool CIniFile::SetValue(const QString& sSection, const QString& sKey, const QString& sValue)
{
    auto hasBreak = [](const QString& s) { return s.contains(u'\n') || s.contains(u'\r'); };
    const QString sSectionName = sSection.trimmed();
    const QString sKeyName = sKey.trimmed();
    // All checks come before the first change. Each refused character would make ParseLine read
    // back something else: the key "a=b" would return as the key a, and a section name would end
    // at its first ']'.
    if (sKeyName.isEmpty() || hasBreak(sSection) || hasBreak(sKey) || hasBreak(sValue) ||
        sKeyName.contains(u'=') || sKeyName.startsWith(u'[') || sKeyName.startsWith(u';') ||
        sSectionName.contains(u']'))
        return false;

    int nHeader = FindSection(sSectionName);
    if (nHeader < 0)
    {
        m_lines.push_back(ParseLine(QStringLiteral("[%1]").arg(sSectionName)));
        nHeader = int(m_lines.size()) - 1;
    }
    const int nLine = FindKey(nHeader, sKeyName);
    if (nLine >= 0)
    {
        // Keep the stored spelling of the key.
        const QString sStoredKey = m_lines[size_t(nLine)].sName;
        // Parsing the new text again keeps the line's text and its parsed fields in step.
        m_lines[size_t(nLine)] = ParseLine(sStoredKey + u'=' + sValue);
        return true;
    }
    // Comments and blank lines that close a section stay below the new key. With the header at 0,
    // an entry at 1 and a blank line at 2, the new line goes to index 2; without entries it
    // follows the header directly.
    int nAfter = nHeader;
    const int nEnd = EndOfSection(nHeader);
    for (int i = nHeader + 1; i < nEnd; ++i)
        if (m_lines[size_t(i)].eKind == ELineKind::Entry)
            nAfter = i;
    m_lines.insert(m_lines.begin() + nAfter + 1, ParseLine(sKeyName + u'=' + sValue));
    return true;
}

QStringList CIniFile::Sections() const
{
    QStringList sections;
    for (const SLine& line : m_lines)
        if (line.eKind == ELineKind::Header &&
            !sections.contains(line.sName, Qt::CaseInsensitive))
            sections.append(line.sName);
    return sections;
}

QStringList CIniFile::Keys(const QString& sSection) const
{
    QStringList keys;
    const int nHeader = FindSection(sSection);
    if (nHeader < 0)
        return keys;
    const int nEnd = EndOfSection(nHeader);
    for (int i = nHeader + 1; i < nEnd; ++i)
        if (m_lines[size_t(i)].eKind == ELineKind::Entry &&
            !keys.contains(m_lines[size_t(i)].sName, Qt::CaseInsensitive))
            keys.append(m_lines[size_t(i)].sName);
    return keys;
}
