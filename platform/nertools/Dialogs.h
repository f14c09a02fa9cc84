#pragma once

// Helpers for the file and folder dialogs (through the dialog service of the user interface).

#include <QString>

class QWidget;

/// Turns a filter of the Windows open-file form, "description|patterns|...||" with patterns
/// separated by ';' (e.g. "TIFF Image (*.tif)|*.tif||"), into the Qt file-dialog filter
/// "TIFF Image (*.tif)" (rules of UiFilterFromWindows). Returns the characters stored; 0 with
/// sOut empty when the filter holds no entry or the result does not fit into nSize - 1
/// characters: a cut filter would be unusable.
int NVT_MakeFilterPair(const QString& sFilter, int nSize, QString& sOut);

/// Lets the operator pick an existing folder, starting in sStartFolder, over pOwner (may be
/// null). Returns the chosen folder; empty when cancelled.
QString NVT_PickFolderPath(const QString& sTitle, const QString& sStartFolder, QWidget* pOwner);
