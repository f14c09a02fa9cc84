#pragma once

// File names made from point names and other operator text.

#include <QString>

/// sName with each of the nine characters < > : " / \ | ? * replaced by an underscore; every
/// other character (accented letters, control characters, dots) stays as it is. A name made of
/// dots only ("..") is kept too: callers join the result to a folder and a suffix of their own.
QString MakeValidFileName(QString sName);
