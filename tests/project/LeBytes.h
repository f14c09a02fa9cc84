#pragma once

// Hand-made fixtures of the binary project files: little-endian values appended one by one, so
// a test states a file's layout byte for byte without the code it checks.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>

class CLeBytes
{
public:
    CLeBytes& I32(std::int32_t n)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.append(static_cast<char>((static_cast<std::uint32_t>(n) >> (8 * i)) & 0xFF));
        return *this;
    }
    CLeBytes& F64(double d)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i)
            m_bytes.append(static_cast<char>((bits >> (8 * i)) & 0xFF));
        return *this;
    }
    CLeBytes& Raw(const QByteArray& bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }
    /// A text zero-padded to nSize bytes.
    CLeBytes& Padded(const QByteArray& text, int nSize)
    {
        m_bytes.append(text.left(nSize));
        m_bytes.append(QByteArray(nSize - std::min<int>(nSize, text.size()), '\0'));
        return *this;
    }
    /// An archive string with a one-byte length (below 255 bytes).
    CLeBytes& Str(const QByteArray& text)
    {
        m_bytes.append(static_cast<char>(text.size()));
        m_bytes.append(text);
        return *this;
    }
    const QByteArray& Bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

inline QByteArray ReadFileBytes(const QString& sPath)
{
    QFile f(sPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteFileBytes(const QString& sPath, const QByteArray& bytes)
{
    QFile f(sPath);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
