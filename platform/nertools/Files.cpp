/*
 * Builds paths, reads file facts and writes files so that a target holds either its old or its new
 * content. A replacing write runs in a fixed order: a temporary beside the target is written,
 * flushed and closed, then renamed over the target, then the folder entry is flushed. The two
 * stages can also be called separately, which lets a caller prepare several files before it
 * renames the first. Failures travel as errno from the POSIX calls to the text in psError, so
 * errno is saved before any cleanup call can change it.
 */
#include "nertools/Files.h"

#include "nertools/Buffer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Brings both spellings of an extension to one form: "ini", ".ini" and " ..ini" all give ".ini",
// while blank text or dots alone give an empty suffix, so no name ends in a bare dot.
QString ExtensionSuffix(const QString& sExtension)
{
    QString s = sExtension.trimmed();
    while (s.startsWith(u'.'))
        s.remove(0, 1);
    return s.isEmpty() ? QString() : u'.' + s;
}
} // namespace

QString NvtXdgBaseFolder(const char* pszVariable, const QString& sDefaultBelowHome)
{
    // Relative paths are invalid in XDG variables and are ignored.
    const QString sFolder = qEnvironmentVariable(pszVariable);
    // cleanPath also drops a trailing slash, so "/data/" becomes "/data" and callers can append
    // "/Name" without doubling it.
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
    // A dot counts only after the first character of the name. In "C:\a.b\scan" the name starts at
    // 7 and the last dot is at 4, so nothing is cut; in "/x/.ini" both are 3, so ".ini" is the
    // title and stays.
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
    // The slash is added before the copy, so a buffer that is too small cuts it off first.
    if (bTrailingSlash)
        sFolder += u'/';
    return NvtCopyToBuffer(sFolder, sOut, nSize);
}

QString NVT_GetRandomFilePath(const QString& sFolder, const QString& sExtension)
{
    // An empty folder text would make QDir stand for the current directory.
    if (sFolder.isEmpty())
        return QString();
    const QDir folder(sFolder);
    const QString sSuffix = ExtensionSuffix(sExtension);
    for (;;)
    {
        // 64 random bits as 16 hexadecimal digits, padded with zeros so that every title has the
        // same length.
        const QString sName =
            QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const QString sPath = QDir::cleanPath(folder.filePath(sName + sSuffix));
        if (!QFileInfo::exists(sPath))
            return sPath;
    }
}

QString NvtSystemErrorText(int nErrno)
{
    return QString::fromLocal8Bit(std::strerror(nErrno));
}

namespace
{
int Failed(QString* psError, int nErrno)
{
    if (psError)
        *psError = NvtSystemErrorText(nErrno);
    return 0;
}

// Takes the encoded path of the renamed file. Without a slash the folder is ".", for "/a" it is
// "/", and for "/x/a" it is "/x".
void FlushFolderOf(const QByteArray& path)
{
    // The rename is durable once the folder's entry is on the disk; a folder that cannot be
    // opened or flushed (some file systems) leaves the rename as the system keeps it.
    const qsizetype nSlash = path.lastIndexOf('/');
    const QByteArray folder = nSlash < 0 ? QByteArray(".") : nSlash == 0 ? QByteArray("/") : path.left(nSlash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

/// Writes every byte, flushes and closes fd, which is always closed; 0 and errno set on failure.
bool WriteFlushClose(int fd, const QByteArray& content)
{
    const char* p = content.constData();
    qsizetype nLeft = content.size();
    while (nLeft > 0)
    {
        // write may store fewer bytes than asked, so the loop moves on by the count it returned; a
        // call interrupted by a signal is simply repeated.
        const ssize_t n = ::write(fd, p, static_cast<size_t>(nLeft));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A result of 0 sets no errno, so EIO stands in for it; otherwise the loop could spin
            // without progress. The value is kept in e because close may overwrite errno.
            const int e = n < 0 ? errno : EIO;
            ::close(fd);
            errno = e;
            return false;
        }
        p += n;
        nLeft -= n;
    }
    if (::fsync(fd) != 0)
    {
        const int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    return ::close(fd) == 0;
}

QString FollowLink(const QString& sPath)
{
    const QFileInfo info(sPath);
    return info.isSymLink() ? info.symLinkTarget() : sPath;
}
} // namespace

int NvtWriteFileFlushed(const QString& sTemp, const QByteArray& baContent, const QString& sLike, QString* psError)
{
    const QByteArray temp = QFile::encodeName(sTemp);
    // 0666 is reduced by the umask, which gives a new file the usual permissions. fchmod below
    // then copies the exact mode of sLike, which the umask does not touch.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Failed(psError, errno);
    struct stat st {};
    if (!sLike.isEmpty() && ::stat(QFile::encodeName(sLike).constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777);
    if (!WriteFlushClose(fd, baContent))
    {
        const int e = errno;
        ::unlink(temp.constData());
        return Failed(psError, e);
    }
    return 1;
}

int NvtRenameFlushed(const QString& sFrom, const QString& sTo, QString* psError)
{
    const QByteArray to = QFile::encodeName(sTo);
    if (::rename(QFile::encodeName(sFrom).constData(), to.constData()) != 0)
        return Failed(psError, errno);
    FlushFolderOf(to);
    return 1;
}

int NvtWriteFileReplacing(const QString& sPath, const QByteArray& baContent, QString* psError)
{
    const QString sTarget = FollowLink(sPath);
    const QFileInfo info(sTarget);
    // The temporary lies in the target's own folder because rename cannot cross file systems. The
    // random part keeps two simultaneous writers of one target off each other's temporary.
    const QString sTemp = info.dir().filePath(QStringLiteral(".%1.%2.writing")
                                                  .arg(info.fileName())
                                                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
    if (!NvtWriteFileFlushed(sTemp, baContent, sTarget, psError))
        return 0;
    if (!NvtRenameFlushed(sTemp, sTarget, psError))
    {
        QFile::remove(sTemp);
        return 0;
    }
    return 1;
}

QByteArray NvtReadUpTo(QIODevice& device, qint64 nMaxBytes)
{
    constexpr qint64 kChunk = 64 * 1024;
    QByteArray bytes;
    while (bytes.size() < nMaxBytes)
    {
        // With nMaxBytes at 100000 the first pass asks for 65536 bytes and the second for at most
        // 34464 if the first was filled.
        const qint64 nWant = std::min(kChunk, nMaxBytes - bytes.size());
        const qsizetype nHad = bytes.size();
        bytes.resize(nHad + nWant);
        const qint64 nGot = device.read(bytes.data() + nHad, nWant);
        // Trims the buffer back to what arrived. A short read goes on with the next pass; only 0
        // or an error ends the loop, and the caller must ask the device which of the two it was.
        bytes.resize(nHad + std::max<qint64>(nGot, 0));
        if (nGot <= 0)
            break;
    }
    return bytes;
}
