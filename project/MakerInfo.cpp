/*
 * Builds the maker's texts from profile values with built-in fallbacks; the caption reuses the web
 * address.
 */
#include "project/MakerInfo.h"

#include "nertools/Profile.h"

namespace
{
QString ProfileValue(const char* pszKey, const char* pszDefault)
{
    QString sValue;
    NVT_GetUserProfileString(QStringLiteral("Maker"), QString::fromLatin1(pszKey), QString::fromLatin1(pszDefault),
                             sValue, 1024);
    // A key that is present but blank also falls back to the default, so callers need no check.
    return sValue.trimmed().isEmpty() ? QString::fromLatin1(pszDefault) : sValue.trimmed();
}
} // namespace

QString MakerWebAddress()
{
    return ProfileValue("WebAddress", "www.nerivo-software.example");
}

QString MakerSupportAddress()
{
    return ProfileValue("SupportEMail", "support@nerivo-software.example");
}

QString MakerCaption()
{
    return QStringLiteral("Nerivo Software - ") + MakerWebAddress();
}
