#include "project/TRPoint.h"

#include <cstring>

void CTRPoint::SetName(const char* szName)
{
    if (szName == m_szName)
    {
        m_szName[NameSize - 1] = '\0';
        return;
    }
    const std::size_t n = szName ? strnlen(szName, NameSize - 1) : 0;
    std::memcpy(m_szName, szName ? szName : "", n);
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
