#pragma once

// The converter's command line: "source"|"target"|"caption", as the main program passes it.

#include <QString>
#include <QStringList>

struct CPlomarCommandLine
{
    QString sSource;
    QString sTarget;
    QString sCaption;   ///< window title; "Plomar" when the line has no caption field
};

/// Parses the whole command line: every double quote is removed first, then the line is split
/// at its first '|' into the source and the rest, and the rest at its first '|' into the target
/// and the caption (without a second '|' the rest is the target). False, with out untouched,
/// for an empty line (before or after removing the quotes), a line without '|', an empty
/// source or an empty target.
bool ParsePlomarCommandLine(QString sLine, CPlomarCommandLine& out);

/// The command line as the system hands it over: the program's arguments after its name,
/// joined by blanks (the main program passes one argument).
QString JoinPlomarArguments(const QStringList& arguments);
