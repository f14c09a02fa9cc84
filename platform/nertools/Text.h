#pragma once

// Number conversion and splitting of texts, all in the C locale.

#include <QChar>
#include <QString>
#include <QStringList>

/// Parses the whole text (blanks around it allowed) as a finite decimal number, e.g. "-12.5",
/// "+3", "1e-3". Returns nonzero and sets dOut when it parses; otherwise returns 0 and leaves
/// dOut unchanged (empty text, trailing characters, a comma as decimal separator, "nan", "inf",
/// out of range).
int NVT_StringToDouble(const QString& sText, double& dOut);

/// Parses the whole text (blanks around it allowed) as a decimal integer within the range of
/// int. Returns nonzero and sets nOut when it parses; otherwise 0 and nOut unchanged ("1.5",
/// "12abc", "", overflow).
int NVT_StringToInt(const QString& sText, int& nOut);

/// The value with nDecimals digits after the point ("%.*f"; negative counts are taken as 0),
/// truncated to the buffer size of the library's convention. Returns the characters stored.
int NVT_DoubleToString(double dValue, int nDecimals, QString& sOut, int nSize);

/// Splits sText at every cSeparator into aPieces (emptied first), in order; empty pieces between
/// two separators are kept, so positions stay. An empty text gives no piece. Returns the count.
int NVT_ParseString(const QString& sText, QChar cSeparator, QStringList& aPieces);
