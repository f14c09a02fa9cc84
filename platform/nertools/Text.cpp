#include "nertools/Text.h"

#include "nertools/Buffer.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <type_traits>

namespace
{
// The number's characters: blanks around it dropped, one leading '+' removed (from_chars does
// not take it). Non-ASCII text cannot be a number and gives an empty result.
QByteArray NumberText(const QString& sText)
{
    const QString sTrimmed = sText.trimmed();
    for (QChar c : sTrimmed)
        if (c.unicode() > 0x7F)
            return QByteArray();
    QByteArray bytes = sTrimmed.toLatin1();
    if (bytes.startsWith('+') && bytes.size() > 1 && bytes[1] != '-' && bytes[1] != '+')
        bytes.remove(0, 1);
    return bytes;
}

// The whole text as one number of type T; out is set only on success.
template <typename T, typename TFormat>
int ParseWhole(const QString& sText, T& out, TFormat format)
{
    const QByteArray bytes = NumberText(sText);
    if (bytes.isEmpty())
        return 0;
    T value{};
    const char* pEnd = bytes.constData() + bytes.size();
    const auto result = std::from_chars(bytes.constData(), pEnd, value, format);
    if (result.ec != std::errc() || result.ptr != pEnd)
        return 0;
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value))
            return 0;
    out = value;
    return 1;
}
} // namespace

int NVT_StringToDouble(const QString& sText, double& dOut)
{
    return ParseWhole(sText, dOut, std::chars_format::general);
}

int NVT_StringToInt(const QString& sText, int& nOut)
{
    return ParseWhole(sText, nOut, 10);
}

int NVT_DoubleToString(double dValue, int nDecimals, QString& sOut, int nSize)
{
    // QString::asprintf ignores the locale: always a point.
    return NvtCopyToBuffer(QString::asprintf("%.*f", nDecimals < 0 ? 0 : nDecimals, dValue), sOut,
                           nSize);
}

int NVT_ParseString(const QString& sText, QChar cSeparator, QStringList& aPieces)
{
    aPieces.clear();
    if (!sText.isEmpty())
        aPieces = sText.split(cSeparator, Qt::KeepEmptyParts);
    return int(aPieces.size());
}
