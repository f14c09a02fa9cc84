/*
 * Reads and writes integers, doubles, strings and string lists as little-endian bytes on a
 * QIODevice, or on an in-memory buffer the archive owns. Typed calls go through ReadLE or WriteLE
 * down to ReadBytes or WriteBytes, which check the direction and the failure flag. Once that flag
 * is set these functions transfer nothing more, so a caller can make a run of calls and test the
 * outcome at the end. Counts and string lengths are checked against the bytes left before memory
 * is allocated for them.
 */
#include "project/Archive.h"

#include <QStringDecoder>

#include <bit>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
template <class T> T SwapIfBig(T value)
{
    if constexpr (std::endian::native == std::endian::big)
    {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(b[i], b[sizeof(T) - 1 - i]);
        std::memcpy(&value, b, sizeof(T));
    }
    return value;
}

// The declared types matter: WriteLE derives the number of bytes from them, one for the byte
// escape and two for the word values.
constexpr std::uint8_t kByteEscape = 0xFF;
constexpr std::uint16_t kUnicodeTag = 0xFFFE;
constexpr std::uint16_t kWordEscape = 0xFFFF;
}

CArchive::CArchive(QIODevice* pDevice, Mode mode) : m_pDevice(pDevice), m_mode(mode)
{
    // A null, closed or wrongly opened device only marks the archive failed; ReadBytes and
    // WriteBytes test the flag before they touch m_pDevice.
    if (!m_pDevice || !m_pDevice->isOpen() ||
        !(mode == load ? m_pDevice->isReadable() : m_pDevice->isWritable()))
        m_bFailed = true;
}

CArchive::CArchive(const QByteArray& data) : m_pOwnBuffer(std::make_unique<QBuffer>()), m_mode(load)
{
    // The data must be set before the open, as QBuffer refuses to change it while open.
    m_pOwnBuffer->setData(data);
    m_pOwnBuffer->open(QIODevice::ReadOnly);
    m_pDevice = m_pOwnBuffer.get();
}

CArchive::CArchive(QByteArray* pData) : m_pOwnBuffer(std::make_unique<QBuffer>(pData)), m_mode(store)
{
    // Append keeps what pData already holds and writes behind it; WriteOnly alone would empty the
    // array.
    if (!pData || !m_pOwnBuffer->open(QIODevice::WriteOnly | QIODevice::Append))
        m_bFailed = true;
    m_pDevice = m_pOwnBuffer.get();
}

std::int64_t CArchive::BytesLeft() const
{
    if (!m_pDevice)
        return 0;
    if (m_pDevice->isSequential())
        return m_pDevice->bytesAvailable();
    return std::max<std::int64_t>(0, m_pDevice->size() - m_pDevice->pos());
}

bool CArchive::ReadBytes(void* pDst, std::int64_t nBytes)
{
    if (m_bFailed || m_mode != load || nBytes < 0)
    {
        m_bFailed = true;
        return false;
    }
    auto* p = static_cast<char*>(pDst);
    std::int64_t nDone = 0;
    // A device may deliver fewer bytes than asked, so reading goes on until the block is full. End
    // of data and a read error both fail.
    while (nDone < nBytes)
    {
        const qint64 n = m_pDevice->read(p + nDone, nBytes - nDone);
        if (n <= 0)
        {
            m_bFailed = true;
            return false;
        }
        nDone += n;
    }
    return true;
}

void CArchive::WriteBytes(const void* pSrc, std::int64_t nBytes)
{
    if (m_bFailed || m_mode != store)
    {
        m_bFailed = true;
        return;
    }
    if (m_pDevice->write(static_cast<const char*>(pSrc), nBytes) != nBytes)
        m_bFailed = true;
}

template <class T> bool CArchive::ReadLE(T& value)
{
    T raw{};
    if (!ReadBytes(&raw, sizeof(T)))
    {
        // A failed read yields zero rather than a partly filled value.
        value = T{};
        return false;
    }
    value = SwapIfBig(raw);
    return true;
}

template <class T> void CArchive::WriteLE(T value)
{
    value = SwapIfBig(value);
    WriteBytes(&value, sizeof(T));
}

bool CArchive::Read(std::int32_t& n)
{
    return ReadLE(n);
}

bool CArchive::Read(double& d)
{
    // The bytes are swapped as an integer and turned into a double only afterwards, so no
    // half-converted pattern is handled as a floating-point value. On failure d becomes 0.0.
    std::uint64_t bits = 0;
    const bool bOk = ReadLE(bits);
    d = std::bit_cast<double>(bits);
    return bOk;
}

void CArchive::Write(std::int32_t n)
{
    WriteLE(n);
}

void CArchive::Write(double d)
{
    WriteLE(std::bit_cast<std::uint64_t>(d));
}

bool CArchive::ReadCount(std::int32_t& n, std::int64_t nMinItemBytes)
{
    if (!Read(n))
        return false;
    // Dividing avoids the overflow that n * nMinItemBytes could cause. With 10 bytes left and
    // items of at least 4 bytes, a count of 2 passes and 3 fails.
    if (n < 0 || (nMinItemBytes > 0 && n > BytesLeft() / nMinItemBytes))
    {
        n = 0;
        m_bFailed = true;
        return false;
    }
    return true;
}

bool CArchive::Read(QString& s)
{
    s.clear();
    bool bUnicode = false;
    std::uint64_t nLength = 0;
    // At most one Unicode tag precedes the length prefix.
    for (int pass = 0;; ++pass)
    {
        std::uint8_t b = 0;
        if (!ReadLE(b))
            return false;
        if (b != kByteEscape)
        {
            nLength = b;
            break;
        }
        std::uint16_t w = 0;
        if (!ReadLE(w))
            return false;
        if (w == kUnicodeTag && pass == 0)
        {
            // The tag only changes the character width; the length prefix starts afresh after it.
            // FF FE FF 03 announces three UTF-16 units, that is 6 bytes.
            bUnicode = true;
            continue;
        }
        if (w == kUnicodeTag)
        {
            m_bFailed = true;
            return false;
        }
        if (w != kWordEscape)
        {
            nLength = w;
            break;
        }
        std::uint32_t dw = 0;
        if (!ReadLE(dw))
            return false;
        if (dw == 0xFFFFFFFFu) // 64-bit lengths are beyond any project file
        {
            m_bFailed = true;
            return false;
        }
        nLength = dw;
        break;
    }

    // The length counts characters units, not bytes, for UTF-16; the 64-bit product cannot
    // overflow because nLength fits in 32 bits.
    const std::uint64_t nBytes = bUnicode ? nLength * 2 : nLength;
    if (nBytes > static_cast<std::uint64_t>(BytesLeft()))
    {
        m_bFailed = true;
        return false;
    }
    if (bUnicode)
    {
        std::vector<char16_t> chars(nLength);
        if (!ReadBytes(chars.data(), static_cast<std::int64_t>(nBytes)))
            return false;
        for (char16_t& c : chars)
            c = SwapIfBig(c);
        s = QString::fromUtf16(chars.data(), static_cast<qsizetype>(nLength));
        return true;
    }
    QByteArray bytes(static_cast<qsizetype>(nBytes), Qt::Uninitialized);
    if (!ReadBytes(bytes.data(), static_cast<std::int64_t>(nBytes)))
        return false;
    // Stateless decoding treats a sequence cut off at the end as an error. hasError is meaningful
    // only after the assignment below, which does the decoding; one invalid sequence makes the
    // whole string fall back to Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    s = utf8(bytes);
    if (utf8.hasError())
        s = QString::fromLatin1(bytes);
    return true;
}

void CArchive::Write(const QString& s)
{
    const QByteArray bytes = s.toUtf8();
    const auto nLength = static_cast<std::uint64_t>(bytes.size());
    // The shortest prefix that fits is used: 254 bytes take FE, 255 take FF FF 00. Length 0xFFFE
    // already needs the 32-bit form, since as a word it would be read back as the Unicode tag.
    if (nLength < kByteEscape)
        WriteLE(static_cast<std::uint8_t>(nLength));
    else if (nLength < kUnicodeTag)
    {
        WriteLE(kByteEscape);
        WriteLE(static_cast<std::uint16_t>(nLength));
    }
    else if (nLength < 0xFFFFFFFFu)
    {
        WriteLE(kByteEscape);
        WriteLE(kWordEscape);
        WriteLE(static_cast<std::uint32_t>(nLength));
    }
    else
    {
        m_bFailed = true;
        return;
    }
    WriteBytes(bytes.constData(), bytes.size());
}

void CArchive::WriteList(const std::vector<QString>& list)
{
    Write(static_cast<std::int32_t>(list.size()));
    for (const QString& s : list)
        Write(s);
}

bool CArchive::ReadList(std::vector<QString>& list)
{
    list.clear();
    std::int32_t n = 0;
    // Every archive string takes at least its length byte.
    if (!ReadCount(n, 1))
        return false;
    list.resize(static_cast<std::size_t>(n));
    // If a string fails, those before it stay in the list and the rest are empty, so the return
    // value must be checked.
    for (QString& s : list)
        if (!Read(s))
            return false;
    return true;
}
