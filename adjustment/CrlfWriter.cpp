#include "adjustment/CrlfWriter.h"

#include <QFile>

#include <cstdarg>
#include <vector>

CCrlfWriter::~CCrlfWriter()
{
    Close();
}

bool CCrlfWriter::Open(const QString& sPath)
{
    Close();
    m_sPath = QFile::encodeName(sPath).toStdString();
    m_pFile = std::fopen(m_sPath.c_str(), "wb");
    m_bFailed = false;
    return m_pFile != nullptr;
}

void CCrlfWriter::Printf(const char* pszFormat, ...)
{
    if (!m_pFile)
        return;
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    if (n < 0)
    {
        m_bFailed = true;
        va_end(args);
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), pszFormat, args);
    va_end(args);
    Write(std::string(buffer.data(), static_cast<size_t>(n)));
}

void CCrlfWriter::Write(const std::string& sText)
{
    if (!m_pFile)
        return;
    std::string out;
    out.reserve(sText.size() + sText.size() / 16);
    for (char c : sText)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    if (std::fwrite(out.data(), 1, out.size(), m_pFile) != out.size())
        m_bFailed = true;
}

bool CCrlfWriter::Close()
{
    if (!m_pFile)
        return !m_bFailed;
    if (std::fclose(m_pFile) != 0)
        m_bFailed = true;
    m_pFile = nullptr;
    if (m_bFailed)
        std::remove(m_sPath.c_str());
    return !m_bFailed;
}
