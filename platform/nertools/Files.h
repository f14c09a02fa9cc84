#pragma once

// File names, sizes, dates and folders.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QIODevice;

/// Reads from an open device until its end or nMaxBytes bytes, whichever comes first. The
/// buffer grows with what the device holds (QIODevice::read(n) reserves all n bytes at once).
QByteArray NvtReadUpTo(QIODevice& device, qint64 nMaxBytes);

/// An XDG base folder: the environment variable pszVariable (e.g. "XDG_CONFIG_HOME") when it
/// holds an absolute path, else sDefaultBelowHome below the home folder (e.g. ".config").
QString NvtXdgBaseFolder(const char* pszVariable, const QString& sDefaultBelowHome);

/// The folder id of the common application-data folder.
constexpr int NVT_FOLDER_COMMON_APPDATA = 35;

/// sPath with its extension replaced by sExtension ("ini" or ".ini"; an empty one removes the
/// extension); a path without extension gets it appended. Only the file name's extension
/// changes, never a dot in a folder name. The two last texts are kept for the callers' argument
/// list and are always empty in this system.
QString NVT_TranslatePath(const QString& sPath, const QString& sExtension, const QString& sUnused1,
                          const QString& sUnused2);

/// Size of the file in bytes; -1 when it is missing or not a regular file (so "below 1" means
/// missing or empty).
qint64 NVT_GetFileSize(const QString& sPath);

/// Date of the file's last modification in local time. Mode 2: eight digits "YYYYMMDD". Empty
/// when the file is missing or the mode is not 2.
QString NVT_GetFileDate(const QString& sPath, int nMode);

/// Path of a special folder, truncated by the library's buffer convention; returns the
/// characters stored, 0 when the id is unknown or the folder cannot be made.
/// NVT_FOLDER_COMMON_APPDATA is a writable per-user data folder on this system,
/// $XDG_DATA_HOME/ZelTrovik (default ~/.local/share/ZelTrovik): there is no machine-wide folder
/// an operator may write to. bCreate nonzero: the folder is made when missing. bTrailingSlash
/// nonzero: the path ends with '/'.
int NVT_GetSpecialFolder(QString& sOut, int nSize, int nFolderId, int bCreate, int bTrailingSlash);

/// Path of a file that does not exist yet in sFolder, with a random 16-digit hexadecimal title
/// and sExtension ("vec" or ".vec"). The file is not created. Empty when sFolder is empty.
QString NVT_GetRandomFilePath(const QString& sFolder, const QString& sExtension);

/// Writes baContent as the whole file sPath: into a temporary beside it, flushed to the disk and
/// renamed over the target once every write, the flush and the close have succeeded. Any failure
/// removes the temporary and leaves an existing file byte for byte as it was. Returns nonzero on
/// success; else 0 with the system's reason ("File too large", "Is a directory", ...) in
/// *psError when given. A symbolic link is followed: its target is replaced. A replaced file
/// keeps its permissions.
int NvtWriteFileReplacing(const QString& sPath, const QByteArray& baContent, QString* psError = nullptr);

/// The stage of a replacing write: baContent as the whole new file sTemp (created or truncated),
/// flushed to the disk and closed, with the permissions of sLike when that exists. Returns
/// nonzero on success, else 0 with the system's reason in *psError (sTemp is then removed).
int NvtWriteFileFlushed(const QString& sTemp, const QByteArray& baContent, const QString& sLike,
                        QString* psError = nullptr);

/// Renames sFrom over sTo and flushes the folder entry to the disk. Returns nonzero on success,
/// else 0 with the system's reason in *psError.
int NvtRenameFlushed(const QString& sFrom, const QString& sTo, QString* psError = nullptr);

/// The system's text for an errno value.
QString NvtSystemErrorText(int nErrno);
