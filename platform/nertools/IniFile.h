#pragma once

// Reader and writer of Windows profile (INI) files, shared by the per-user profile and the
// <image>.ini files.

#include <QString>
#include <QStringList>

#include <vector>

/// An INI file held as its lines, with the Windows profile rules:
/// - "[section]" lines open a section; "key=value" lines inside a section are its entries;
///   section and key names match regardless of case; blanks around names and values are
///   dropped, and one pair of quotes ('' or "") around a value is removed when read;
/// - the first of several equal sections or keys is the one read and written;
/// - every other line (comments, blank lines, lines without '=') is kept as it stands;
/// - CR LF, LF and a lone CR end a line when read, CR LF is written; UTF-8 is read and written, a file that is not
///   valid UTF-8 is read as Latin-1 (files of the Windows build).
/// Save() writes a temporary file and renames it over the file, so a failed write never leaves a
/// partly written file. Not thread-safe; one object per thread.
class CIniFile
{
public:
    explicit CIniFile(const QString& sPath = QString());

    const QString& Path() const { return m_sPath; }

    /// Reads the file. A missing file gives an empty profile and succeeds. Returns false with
    /// sError set when the file exists but cannot be read or exceeds MaxFileBytes; the object
    /// then holds nothing.
    bool Load(QString* pError = nullptr);

    /// Writes every line with CR LF, making the folder when missing. Returns false with sError set
    /// when the file cannot be written; the previous file is then left untouched.
    bool Save(QString* pError = nullptr) const;

    bool Contains(const QString& sSection, const QString& sKey) const;
    QString Value(const QString& sSection, const QString& sKey, const QString& sDefault = QString()) const;

    /// Sets a value: an existing key keeps its line position and spelling, a new key goes after
    /// the last entry of its section, a new section is appended at the end. Returns false (and
    /// changes nothing) when a name or the value cannot be stored in a line: an empty key, a
    /// line break anywhere, '=' in the key, ']' in the section, a key starting with '[' or ';'.
    bool SetValue(const QString& sSection, const QString& sKey, const QString& sValue);

    /// The text to store for sValue so that Value() gives sValue back: the value itself, or the
    /// value in double quotes when it has blanks at either end or one pair of outer quotes,
    /// which the reading rules would drop.
    static QString QuotedValue(const QString& sValue);

    /// Sections in file order (the first spelling of each), and the keys of one section.
    QStringList Sections() const;
    QStringList Keys(const QString& sSection) const;

    /// Files larger than this are refused: no profile is that big, and reading it would block.
    static constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

private:
    enum class ELineKind { Other, Header, Entry };
    struct SLine
    {
        QString sText;  //!< the line as read or written, without line end
        ELineKind eKind = ELineKind::Other;
        QString sName;  //!< section name of a header, key of an entry
        QString sValue; //!< value of an entry, blanks and quotes removed
    };

    int FindSection(const QString& sSection) const;      //!< line index of the header, -1 if none
    int FindKey(int nHeader, const QString& sKey) const; //!< line index of the entry, -1 if none
    int EndOfSection(int nHeader) const;                 //!< index of the next header or the end
    static SLine ParseLine(const QString& sText);

    QString m_sPath;
    std::vector<SLine> m_lines;
};
