/*
 * Builds paths, queries file size and date, and reads and writes whole contents. Failure is
 * reported through the return value: 0, -1 or an empty string, depending on the function. The
 * special folder is built on NvtXdgBaseFolder, and both functions that attach an extension share
 * ExtensionSuffix, so ".tif" and "tif" mean the same to them.
 */
#include "nertools/Files.h"

#include "nertools/Buffer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>

namespace
{
QString ExtensionSuffix(const QString& sExtension)
{
    QString s = sExtension.trimmed();
    // Strips all leading dots, so exactly one is put back; an extension of blanks or dots alone
    // gives no suffix.
    while (s.startsWith(u'.'))
        s.remove(0, 1);
    return s.isEmpty() ? QString() : u'.' + s;
}
} // namespace

QString NvtXdgBaseFolder(const char* pszVariable, const QString& sDefaultBelowHome)
{
    // Relative paths are invalid in XDG variables and are ignored.
    const QString sFolder = qEnvironmentVariable(pszVariable);
    return QDir::cleanPath(sFolder.isEmpty() || !QDir::isAbsolutePath(sFolder)
                               ? QDir::homePath() + u'/' + sDefaultBelowHome
                               : sFolder);
}

QString NVT_TranslatePath(const QString& sPath, const QString& sExtension, const QString&, const QString&)
{
    // Windows paths may still carry backslashes; the file name starts after either separator.
    const qsizetype nNameStart =
        std::max(sPath.lastIndexOf(u'/'), sPath.lastIndexOf(u'\\')) + 1;
    const qsizetype nDot = sPath.lastIndexOf(u'.');
    // A dot counts only after the first character of the name. "C:\a.b\page" with "tif" becomes
    // "C:\a.b\page.tif", and ".profile" keeps its name. An empty extension just removes the old
    // one.
    const qsizetype nTitleEnd = nDot > nNameStart ? nDot : sPath.size();
    return sPath.left(nTitleEnd) + ExtensionSuffix(sExtension);
}

qint64 NVT_GetFileSize(const QString& sPath)
{
    const QFileInfo info(sPath);
    return info.exists() && info.isFile() ? info.size() : -1;
}

QString NVT_GetFileDate(const QString& sPath, int nMode)
{
    const QFileInfo info(sPath);
    // Mode 2, the last modification, is the only one supported; others give an empty string.
    if (nMode != 2 || !info.exists())
        return QString();
    return info.lastModified().toLocalTime().date().toString(QStringLiteral("yyyyMMdd"));
}

int NVT_GetSpecialFolder(QString& sOut, int nSize, int nFolderId, int bCreate, int bTrailingSlash)
{
    sOut.clear();
    if (nFolderId != NVT_FOLDER_COMMON_APPDATA)
        return 0;
    QString sFolder = NvtXdgBaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/ZelTrovik");
    if (bCreate && !QDir().mkpath(sFolder))
        return 0;
    if (bTrailingSlash)
        sFolder += u'/';
    return NvtCopyToBuffer(sFolder, sOut, nSize);
}

QString NVT_GetRandomFilePath(const QString& sFolder, const QString& sExtension)
{
    if (sFolder.isEmpty())
        return QString();
    const QDir folder(sFolder);
    const QString sSuffix = ExtensionSuffix(sExtension);
    for (;;)
    {
        // 64 random bits as 16 hexadecimal digits, padded with zeros to a constant length. A name
        // already taken leads to another draw; the file itself is not created.
        const QString sName =
            QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const QString sPath = QDir::cleanPath(folder.filePath(sName + sSuffix));
        if (!QFileInfo::exists(sPath))
            return sPath;
    }
}

int NvtWriteFileReplacing(const QString& sPath, const QByteArray& baContent)
{
    // QSaveFile writes to a temporary file and puts it in place of the target on commit, so a
    // failed write leaves the old content intact.
    QSaveFile file(sPath);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    if (file.write(baContent) != baContent.size())
    {
        file.cancelWriting();
        return 0;
    }
    return file.commit() ? 1 : 0;
}

QByteArray NvtReadUpTo(QIODevice& device, qint64 nMaxBytes)
{
    constexpr qint64 kChunk = 64 * 1024;
    QByteArray bytes;
    while (bytes.size() < nMaxBytes)
    {
        // Grows by at most 64 KiB per round, so a large limit costs no memory up front. A limit of
        // 100000 asks for 65536 bytes, then 34464.
        const qint64 nWant = std::min(kChunk, nMaxBytes - bytes.size());
        const qsizetype nHad = bytes.size();
        bytes.resize(nHad + nWant);
        const qint64 nGot = device.read(bytes.data() + nHad, nWant);
        // Cuts the unfilled tail after a short read. End of data and a read error both stop the
        // loop, and the bytes gathered so far are returned.
        bytes.resize(nHad + std::max<qint64>(nGot, 0));
        if (nGot <= 0)
            break;
    }
    return bytes;
}
