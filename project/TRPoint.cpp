/*
 * Copies and names tie points through one bounded name buffer: assignment goes through SetName, so
 * a copied name obeys the same length limit and zero fill.
 */
#include "project/TRPoint.h"

#include <QStringDecoder>

#include <cstring>

void CTRPoint::SetName(const char* szName)
{
    // The buffer's own address needs only its last byte fixed; memcpy from a buffer onto itself is
    // undefined.
    if (szName == m_szName)
    {
        m_szName[NameSize - 1] = '\0';
        return;
    }
    const std::size_t n = szName ? strnlen(szName, NameSize - 1) : 0;
    std::memcpy(m_szName, szName ? szName : "", n);
    // Clears the tail too: a 300-byte name gives n = 255 and one zero byte, a null name 256.
    std::memset(m_szName + n, 0, NameSize - n);
}

CTRPoint& CTRPoint::operator=(const CTRPoint& other)
{
    if (this == &other)
        return *this;
    m_nId = other.m_nId;
    SetName(other.m_szName);
    m_pos = other.m_pos;
    m_vecColl.resize(other.m_vecColl.size());
    for (std::size_t i = 0; i < other.m_vecColl.size(); ++i)
        m_vecColl[i] = other.m_vecColl[i];
    m_dVarXY = other.m_dVarXY;
    m_dVarZ = other.m_dVarZ;
    m_dStatus = other.m_dStatus;
    return *this;
}

QString CTRPoint::NameText() const
{
    const QByteArray bytes(m_szName, static_cast<qsizetype>(strnlen(m_szName, NameSize)));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : s;
}

void CTRPoint::DropObservationsOutside(int nImages)
{
    std::erase_if(m_vecColl, [nImages](const CTRColl& c) { return c.m_nImage < 0 || c.m_nImage >= nImages; });
}
