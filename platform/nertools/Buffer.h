#pragma once

// The library's buffer convention (see nertools.h) in one place.

#include <QString>

/// Stores in sOut what a C buffer of nSize characters would hold of sText: at most nSize - 1
/// characters, never half of a surrogate pair; nothing when nSize < 1. Returns the count stored.
inline int NvtCopyToBuffer(const QString& sText, QString& sOut, int nSize)
{
    if (nSize < 1)
    {
        sOut.clear();
        return 0;
    }
    sOut = sText.left(nSize - 1);
    if (!sOut.isEmpty() && sOut.back().isHighSurrogate() && sOut.size() < sText.size())
        sOut.chop(1);
    return int(sOut.size());
}
