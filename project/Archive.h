#pragma once

// Binary archive of the project file: little-endian int32 and float64 values and archive strings,
// no object headers.

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

/// Reads or writes the values of the project file on a device.
///
/// An archive string is a length prefix and the characters without terminator: one byte below
/// 255; else 0xFF and a 16-bit length below 0xFFFE; else 0xFF, 0xFFFF and a 32-bit length. The
/// reader also accepts the Unicode tag (0xFF, 0xFFFE) before the prefix, after which the length
/// counts 16-bit characters; the writer never writes it. 8-bit text is written as UTF-8 and read
/// as UTF-8, or as Latin-1 when it is not valid UTF-8 (files written by the Windows program).
///
/// The first failure (a short read, a length that the bytes left cannot hold, a failed write)
/// puts the archive in the failed state: every later read fails and yields zero or empty
/// values, every later write is skipped. Callers test IsFailed() (or Ok()) once at the end or
/// wherever a count read decides what follows.
class CArchive
{
public:
    enum Mode
    {
        load,
        store
    };

    /// Over an open device (not owned), positioned where the values start.
    CArchive(QIODevice* pDevice, Mode mode);
    /// Reads from a copy of the bytes.
    explicit CArchive(const QByteArray& data);
    /// Writes into the caller's byte buffer (appended to what it holds).
    explicit CArchive(QByteArray* pData);

    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return m_mode == load; }
    bool IsStoring() const { return m_mode == store; }
    bool IsFailed() const { return m_bFailed; }
    bool Ok() const { return !m_bFailed; }
    /// Puts the archive in the failed state (a caller found a value it cannot accept).
    void SetFailed() { m_bFailed = true; }

    /// Bytes between the read position and the end of the data; for a sequential device the
    /// bytes it holds now.
    std::int64_t BytesLeft() const;

    bool Read(std::int32_t& n);
    bool Read(double& d);
    bool Read(QString& s);
    /// A count of items each taking at least nMinItemBytes bytes: fails for a negative count or
    /// one the bytes left cannot hold, so nothing is allocated for a count the file cannot have.
    bool ReadCount(std::int32_t& n, std::int64_t nMinItemBytes);

    void Write(std::int32_t n);
    void Write(double d);
    void Write(const QString& s);

    /// A list of texts: its count (int32), then the archive strings. Reading clears the list
    /// first and fails for a count the bytes left cannot hold.
    void WriteList(const std::vector<QString>& list);
    bool ReadList(std::vector<QString>& list);

    /// Raw bytes (fixed-size fields of the point files); a short read fails the archive.
    bool ReadBytes(void* pDst, std::int64_t nBytes);
    void WriteBytes(const void* pSrc, std::int64_t nBytes);

    CArchive& operator<<(std::int32_t n) { Write(n); return *this; }
    CArchive& operator<<(double d) { Write(d); return *this; }
    CArchive& operator<<(const QString& s) { Write(s); return *this; }
    CArchive& operator>>(std::int32_t& n) { Read(n); return *this; }
    CArchive& operator>>(double& d) { Read(d); return *this; }
    CArchive& operator>>(QString& s) { Read(s); return *this; }

private:
    template <class T> bool ReadLE(T& value);
    template <class T> void WriteLE(T value);

    std::unique_ptr<QBuffer> m_pOwnBuffer;
    QIODevice* m_pDevice = nullptr;
    Mode m_mode;
    bool m_bFailed = false;
};
