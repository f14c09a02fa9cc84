/*
 * Swaps the characters Windows forbids in file names one for one, keeping the length.
 */
#include "project/ValidFileName.h"

QString MakeValidFileName(const QString& sName)
{
    static const QString sForbidden = QStringLiteral("<>:\"/\\|?*");
    QString s = sName;
    for (QChar& c : s)
        if (sForbidden.contains(c))
            c = QLatin1Char('_');
    return s;
}
