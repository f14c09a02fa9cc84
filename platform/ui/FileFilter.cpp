/*
 * Turns Windows file-dialog filters into Qt ones. UiFilterFromWindows cuts the text into pairs of
 * description and patterns, and UiFilterEntry builds one entry from a pair or returns an empty
 * string, which is skipped.
 */
#include "ui/FileFilter.h"

#include <QRegularExpression>
#include <QStringList>

QString UiFilterEntry(const QString& sDescription, const QString& sPatterns)
{
    static const QRegularExpression s_separators(QStringLiteral("[;\\s]+"));
    QStringList patterns;
    for (QString sPattern : sPatterns.split(s_separators, Qt::SkipEmptyParts))
    {
        if (sPattern == QLatin1String("*.*"))
            sPattern = QStringLiteral("*");
        if (!patterns.contains(sPattern))
            patterns << sPattern;
    }
    QString sText = sDescription.trimmed();
    if (patterns.isEmpty() || sText.isEmpty())
        return QString();

    // Strips one group at the end: "Images (*.a;*.b)" becomes "Images", then "Images (*.a *.b)". A
    // description that is just "(*.tif)" ends up empty and takes its patterns as text.
    static const QRegularExpression s_tail(QStringLiteral("\\s*\\([^()]*\\)$"));
    sText.remove(s_tail);
    if (sText.isEmpty())
        sText = patterns.join(QLatin1Char(' '));
    return sText + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString UiFilterFromWindows(const QString& sWindowsFilter)
{
    const QStringList parts = sWindowsFilter.split(QLatin1Char('|'));
    QStringList entries;
    // Pairs of description and patterns; as in the Windows form, the first empty field
    // (two '|' in a row, as in the closing "||") ends the list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    {
        // A last description with no pattern field after it never enters the loop and is dropped.
        if (parts[i].isEmpty() || parts[i + 1].isEmpty())
            break;
        const QString sEntry = UiFilterEntry(parts[i], parts[i + 1]);
        if (!sEntry.isEmpty())
            entries << sEntry;
    }
    return entries.join(QStringLiteral(";;"));
}
