#pragma once

// printf-style text files with CR LF line ends, as the Windows build wrote them in text mode.

#include <QString>

#include <cstddef>
#include <cstdio>
#include <string>

/// One text file written through printf formats in the C locale; every "\n" of the formatted
/// text is written as CR LF. The text is gathered from Open on and replaces the file in one
/// replacing write at Close; when that fails the previous file stays, and the operator is told
/// the path and the reason (ReportPointFileNotSaved).
class CCrlfWriter
{
public:
    CCrlfWriter() = default;
    CCrlfWriter(const CCrlfWriter&) = delete;
    CCrlfWriter& operator=(const CCrlfWriter&) = delete;
    /// Closes the file (as Close).
    ~CCrlfWriter();

    /// False for an empty path.
    bool Open(const QString& sPath);
    bool IsOpen() const { return m_bOpen; }
    /// Formats and writes; nothing happens on a closed writer.
    void Printf(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    /// A text as it stands (UTF-8), line breaks converted.
    void Write(const std::string& sText);
    /// False when the file could not be written (the operator was told).
    bool Close();

private:
    /// Writes nSize bytes of text on the open file, line breaks converted.
    void WriteText(const char* pText, size_t nSize);

    QString m_sPath;
    std::string m_text;
    bool m_bOpen = false;
    bool m_bFailed = false;
};

/// A line put together field by field as printf writes "%*s", "%*.*f" and "%d" in the C
/// locale, without printf's parsing of a format: formatting numbers was most of the time of
/// writing a large block's files.
class CLineBuilder
{
public:
    /// The text right-aligned in nWidth characters ("%*s").
    CLineBuilder& Text(const char* pszText, int nWidth = 0);
    /// The number with nPrecision decimals right-aligned in nWidth characters ("%*.*f").
    CLineBuilder& Fixed(double d, int nWidth, int nPrecision);
    /// "%d".
    CLineBuilder& Int(int n);
    const std::string& Str() const { return m_s; }
    void Clear() { m_s.clear(); }

private:
    void Pad(std::size_t nLength, int nWidth);
    std::string m_s;
};
