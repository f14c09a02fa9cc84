/*
 * Holds one decoded text, splits it in a single pass into fields and converts a field to a number
 * only when asked. Text enters through ReadFile or the Parse overload that takes a text; both
 * refuse while one is held, so an object is reused by calling Reset first. Splitting again with
 * other separators needs only SetSeparators and Parse(), since the held text is not altered. The
 * GetField overloads all go through Field, which checks the range.
 */
#include "measurement/ParseIt.h"

#include <QFile>
#include <QStringDecoder>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace
{
/// The C library's conversions in the C locale, whatever LC_NUMERIC says.
locale_t CLocale()
{
    // Created once on first use and kept for the life of the process. Under a locale with a
    // decimal comma, plain strtod would stop at the point and read "2.5" as 2.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

QString DecodeText(const QByteArray& bytes)
{
    // The decoder keeps a leading byte-order mark, so that exactly one is dropped here.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString sText = utf8.decode(bytes);
    // One invalid sequence makes the whole text Latin-1, never a mix of the two. Latin-1 gives
    // every byte a character, so this second decoding cannot fail.
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    if (sText.startsWith(QChar(0xFEFF)))
        sText.remove(0, 1);
    return sText;
}
} // namespace

int CParseField::AsInt() const
{
    return static_cast<int>(AsLong());
}

long CParseField::AsLong() const
{
    // strtol_l clamps a number too large for long to LONG_MAX or LONG_MIN.
    return strtol_l(AsString(), nullptr, 10, CLocale());
}

double CParseField::AsDouble() const
{
    return strtod_l(AsString(), nullptr, CLocale());
}

const char* CParseField::AsString() const
{
    // Each call builds a new buffer, and the numeric conversions call this too. A pointer from an
    // earlier call must therefore not be used after any of them.
    m_baUtf8 = m_strText.toUtf8();
    return m_baUtf8.constData();
}

CParseField& CParseField::operator=(const CParseField& other)
{
    m_strText = other.m_strText;
    return *this;
}

CParseField& CParseField::operator=(const QString& sText)
{
    m_strText = sText;
    return *this;
}

CParseField& CParseField::operator=(const char* pszText)
{
    m_strText = QString::fromUtf8(pszText);
    return *this;
}

bool CParseIt::IsSeparator(QChar c) const
{
    return m_strSeparators.contains(c);
}

bool CParseIt::ReadFile(const QString& sPath)
{
    if (m_bHasBuffer)
        return false;
    QFile file(sPath);
    // The size is tested before readAll, so an oversized file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    const qsizetype nZero = bytes.indexOf('\0');
    m_strBuffer = DecodeText(nZero < 0 ? bytes : bytes.left(nZero));
    // Set before the result is known to be true, so an empty file also occupies the object until
    // Reset. The failures above leave it free for another attempt.
    m_bHasBuffer = true;
    return !bytes.isEmpty();
}

void CParseIt::Reset()
{
    m_strBuffer.clear();
    m_bHasBuffer = false;
    m_fields.clear();
    m_nFields = 0;
    m_strSeparators = QStringLiteral(",");
}

bool CParseIt::ParseFile(const QString& sPath, const QString& sSeparators)
{
    SetSeparators(sSeparators);
    return ReadFile(sPath) && Parse();
}

void CParseIt::SetSeparators(const QString& sSeparators)
{
    m_strSeparators = sSeparators.left(kMaxSeparators);
}

bool CParseIt::Parse(const QString& sText, const QString& sSeparators)
{
    if (m_bHasBuffer)
        return false;
    SetSeparators(sSeparators);
    m_strBuffer = sText;
    m_bHasBuffer = true;
    return Parse();
}

bool CParseIt::Parse()
{
    if (!m_bHasBuffer)
        return false;
    m_fields.clear();
    m_nFields = 0;
    QString sCurrent;
    // True while spaces are to be skipped: at the very start and after a space that ended a field.
    // With space and comma as separators, "  a  b,,c" gives "a", "b", "" and "c". Another
    // separator does not set it, so "a, b" gives "a", "" and "b".
    bool bStart = true;
    const QChar space(QLatin1Char(' '));
    for (const QChar c : std::as_const(m_strBuffer))
    {
        if (!IsSeparator(c))
        {
            sCurrent += c;
            bStart = false;
        }
        else if (c == space && bStart)
            continue;
        else
        {
            m_fields.push_back(std::make_unique<CParseField>(sCurrent));
            sCurrent.clear();
            if (c == space)
                bStart = true;
        }
    }
    // The text after the last separator is a field even when empty: "a," gives two fields and an
    // empty text gives one.
    m_fields.push_back(std::make_unique<CParseField>(sCurrent));
    m_nFields = static_cast<int>(m_fields.size());
    return true;
}

const CParseField* CParseIt::Field(int n) const
{
    return n >= 1 && n <= m_nFields ? m_fields[static_cast<size_t>(n - 1)].get() : nullptr;
}

CParseField CParseIt::GetField(int n) const
{
    const CParseField* pField = Field(n);
    return pField ? *pField : CParseField();
}

bool CParseIt::GetField(int n, long& nValue) const
{
    const CParseField* pField = Field(n);
    if (!pField)
        return false;
    nValue = pField->AsLong();
    return true;
}

bool CParseIt::GetField(int n, int& nValue) const
{
    const CParseField* pField = Field(n);
    if (!pField)
        return false;
    nValue = pField->AsInt();
    return true;
}

bool CParseIt::GetField(int n, double& dValue) const
{
    const CParseField* pField = Field(n);
    if (!pField)
        return false;
    dValue = pField->AsDouble();
    return true;
}

bool CParseIt::GetField(int n, char* pBuffer, std::size_t nSize) const
{
    const CParseField* pField = Field(n);
    if (!pField || !pBuffer || nSize == 0)
        return false;
    const QByteArray text = pField->Text().toUtf8();
    // For "aé", the bytes 61 C3 A9, and a buffer of 3, nCopy starts at 2. Byte 2 is a continuation
    // byte, so it drops to 1 and the buffer receives "a" and the zero.
    std::size_t nCopy = std::min(static_cast<std::size_t>(text.size()), nSize - 1);
    // A cut falls before a continuation byte's lead, so the buffer holds whole characters.
    while (nCopy > 0 && nCopy < static_cast<std::size_t>(text.size())
           && (static_cast<unsigned char>(text[static_cast<qsizetype>(nCopy)]) & 0xC0) == 0x80)
        --nCopy;
    std::memcpy(pBuffer, text.constData(), nCopy);
    pBuffer[nCopy] = '\0';
    return true;
}

bool CParseIt::GetField(int n, QString& sValue) const
{
    const CParseField* pField = Field(n);
    sValue = pField ? pField->Text() : QString();
    return pField != nullptr;
}
