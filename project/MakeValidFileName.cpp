/*
 * Swaps characters that Windows forbids in file names, editing the by-value copy in place.
 */
#include "project/MakeValidFileName.h"

QString MakeValidFileName(QString sName)
{
    static const QString kNotAllowed = QStringLiteral("<>:\"/\\|?*");
    for (QChar& c : sName)
    {
        if (kNotAllowed.contains(c))
            c = QLatin1Char('_');
    }
    return sName;
}
