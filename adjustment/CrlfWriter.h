#pragma once

// printf-style text files with CR LF line ends, as the Windows build wrote them in text mode.

#include <QString>

#include <cstddef>
#include <cstdio>
#include <string>

/// One text file written through printf formats in the C locale; every "\n" of the formatted
/// text is written as CR LF. The file is created (truncated) by Open and completed by Close;
/// a file whose writes or close failed is removed, so no half-written file stays.
class CCrlfWriter
{
public:
    CCrlfWriter() = default;
    CCrlfWriter(const CCrlfWriter&) = delete;
    CCrlfWriter& operator=(const CCrlfWriter&) = delete;
    /// Closes the file (as Close).
    ~CCrlfWriter();

    /// False when the file cannot be created.
    bool Open(const QString& sPath);
    bool IsOpen() const { return m_pFile != nullptr; }
    /// Formats and writes; nothing happens on a closed writer.
    void Printf(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    /// A text as it stands (UTF-8), line breaks converted.
    void Write(const std::string& sText);
    /// False when a write or the close failed; the file is then removed.
    bool Close();

private:
    /// Writes nSize bytes of text on the open file, line breaks converted.
    void WriteText(const char* pText, size_t nSize);

    std::FILE* m_pFile = nullptr;
    std::string m_sPath;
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
