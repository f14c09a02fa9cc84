#pragma once

// The per-user profile: $XDG_CONFIG_HOME/ZelTrovik/ZelTrovik.ini (default ~/.config), read and
// written with the Windows profile rules of CIniFile. Every call reads the file afresh, so
// values written by another running instance are seen; writes replace the file atomically.

#include <QString>

/// Path of the profile file (the folder may not exist yet).
QString NVT_GetUserProfilePath();

/// The stored value of sKey in sSection, else sDefault, truncated by the library's buffer
/// convention (at most nSize - 1 characters). Returns the characters stored; 0 with an empty
/// sOut when nSize < 1.
int NVT_GetUserProfileString(const QString& sSection, const QString& sKey, const QString& sDefault,
                             QString& sOut, int nSize);

/// Stores sValue under sKey in sSection, so that it reads back exactly (CIniFile::QuotedValue);
/// the rest of the file is kept. Returns nonzero on success; 0 when the profile cannot be read
/// or written, or the names or the value cannot be stored in one line (see CIniFile::SetValue).
/// A profile that cannot be read is never overwritten.
int NVT_WriteUserProfileString(const QString& sSection, const QString& sKey, const QString& sValue);
