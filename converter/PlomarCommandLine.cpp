/*
 * Turns the converter's argument text into source, target and caption, filling a local struct
 * first so that the caller's changes only on success.
 */
#include "converter/PlomarCommandLine.h"

bool ParsePlomarCommandLine(QString sLine, CPlomarCommandLine& out)
{
    sLine.remove(QLatin1Char('"'));
    const qsizetype nFirst = sLine.indexOf(QLatin1Char('|'));
    if (nFirst < 0)
        return false;
    CPlomarCommandLine parsed;
    parsed.sSource = sLine.left(nFirst);
    const QString sRest = sLine.mid(nFirst + 1);
    const qsizetype nSecond = sRest.indexOf(QLatin1Char('|'));
    if (nSecond < 0)
    {
        parsed.sTarget = sRest;
        parsed.sCaption = QStringLiteral("Plomar");
    }
    else
    {
        parsed.sTarget = sRest.left(nSecond);
        // Further bars stay in the caption: a.dwg|b.vec|c|d gives "c|d", while a.dwg|b.vec| gives
        // an empty caption, not the default.
        parsed.sCaption = sRest.mid(nSecond + 1);
    }
    if (parsed.sSource.isEmpty() || parsed.sTarget.isEmpty())
        return false;
    out = parsed;
    return true;
}

QString JoinPlomarArguments(const QStringList& arguments)
{
    return arguments.mid(1).join(QLatin1Char(' '));
}
