#include "adjustment/CrlfWriter.h"

#include "nertools/Files.h"
#include "project/PointFiles.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

CCrlfWriter::~CCrlfWriter()
{
    Close();
}

bool CCrlfWriter::Open(const QString& sPath)
{
    Close();
    m_sPath = sPath;
    m_text.clear();
    m_bOpen = !sPath.isEmpty();
    m_bFailed = false;
    return m_bOpen;
}

void CCrlfWriter::Printf(const char* pszFormat, ...)
{
    if (!m_bOpen)
        return;
    // Formatted once into a line-sized buffer; only a longer text is formatted again into one
    // of its size. Formatting numbers is most of the time of a large report.
    char local[512];
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(local, sizeof local, pszFormat, args);
    va_end(args);
    if (n < 0)
        m_bFailed = true;
    else if (static_cast<size_t>(n) < sizeof local)
        WriteText(local, static_cast<size_t>(n));
    else
    {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), pszFormat, copy);
        WriteText(buffer.data(), static_cast<size_t>(n));
    }
    va_end(copy);
}

void CCrlfWriter::Write(const std::string& sText)
{
    if (m_bOpen)
        WriteText(sText.data(), sText.size());
}

void CCrlfWriter::WriteText(const char* pText, size_t nSize)
{
    std::string& out = m_text;
    out.reserve(out.size() + nSize + nSize / 16);
    // Whole stretches between the line breaks: a large report is megabytes of text.
    for (const char* p = pText; p < pText + nSize;)
    {
        const void* pBreak = std::memchr(p, '\n', static_cast<size_t>(pText + nSize - p));
        const char* pEnd = pBreak ? static_cast<const char*>(pBreak) : pText + nSize;
        out.append(p, static_cast<size_t>(pEnd - p));
        if (!pBreak)
            break;
        out.append("\r\n", 2);
        p = pEnd + 1;
    }
}

bool CCrlfWriter::Close()
{
    if (!m_bOpen)
        return !m_bFailed;
    m_bOpen = false;
    // The whole text replaces the file in one write: a failure keeps the previous file, and the
    // operator learns which file and why.
    QString sReason = QStringLiteral("a line could not be formatted");
    if (m_bFailed || !NvtWriteFileReplacing(m_sPath, QByteArray::fromStdString(m_text), &sReason))
    {
        m_bFailed = true;
        ReportPointFileNotSaved(m_sPath, sReason);
    }
    m_text.clear();
    m_text.shrink_to_fit();
    return !m_bFailed;
}

void CLineBuilder::Pad(std::size_t nLength, int nWidth)
{
    if (nWidth > 0 && nLength < static_cast<std::size_t>(nWidth))
        m_s.append(static_cast<std::size_t>(nWidth) - nLength, ' ');
}

CLineBuilder& CLineBuilder::Text(const char* pszText, int nWidth)
{
    const std::size_t n = std::strlen(pszText);
    Pad(n, nWidth);
    m_s.append(pszText, n);
    return *this;
}

CLineBuilder& CLineBuilder::Fixed(double d, int nWidth, int nPrecision)
{
    char buf[400]; // the longest double in fixed notation with its decimals
    std::size_t n = 0;
    if (!std::isfinite(d) || nPrecision < 0 || nPrecision > 17)
        n = static_cast<std::size_t>(std::max(0, std::snprintf(buf, sizeof buf, "%.*f", nPrecision, d)));
    else
        n = static_cast<std::size_t>(
            std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, nPrecision).ptr - buf);
    n = std::min(n, sizeof buf - 1);
    Pad(n, nWidth);
    m_s.append(buf, n);
    return *this;
}

CLineBuilder& CLineBuilder::Int(int n)
{
    char buf[16];
    m_s.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
    return *this;
}
