#pragma once

#include <QString>

/// The text with each of the nine characters < > : " / \ | ? * replaced by an underscore, so a
/// point or drawing name can be used as a file name.
QString MakeValidFileName(const QString& sName);
