#pragma once

#include <QString>

/// Converts a file-dialog filter in the Windows form "Desc (*.a;*.b)|*.a;*.b|Other|*.c||"
/// (description and pattern list alternating, '|'-separated, "||" at the end) into a Qt
/// filter "Desc (*.a *.b);;Other (*.c)".
/// - Qt takes the patterns from the parentheses at the end of each entry, so a trailing
///   parenthesised group of the description is replaced by the entry's real patterns
///   (separated by spaces); a description without one gets them appended.
/// - Patterns are split at ';' (and spaces); empty ones are dropped ("*.tif;" is "*.tif").
///   "*.*", which matches every file on Windows, becomes "*".
/// - The first empty field ends the list, as "||" does; an entry whose patterns are only
///   separators is left out; an input without any entry gives an empty filter (all files).
/// The Qt dialogs match these patterns regardless of case.
QString UiFilterFromWindows(const QString& sWindowsFilter);

/// One Qt filter entry from a description and a Windows pattern list ("*.tif;*.img;"),
/// as UiFilterFromWindows builds each entry; empty when there is no pattern.
QString UiFilterEntry(const QString& sDescription, const QString& sPatterns);
