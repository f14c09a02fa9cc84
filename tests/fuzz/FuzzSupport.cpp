/*
 * Gives fuzz targets their common ground: a scratch folder for input files, a quiet start-up and
 * one way to report a failure. A target calls FuzzInitialize first, which silences GDAL and
 * answers message boxes, and then passes its bytes through FuzzWrite to readers that need a path.
 * Failures of the helpers themselves also end in FuzzFinding, which does not return, so callers
 * need no error checks.
 */
#include "FuzzSupport.h"

#include "ui/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gdal_priv.h>

#include <cstdio>
#include <cstdlib>

namespace
{

QTemporaryDir& Scratch()
{
    // In memory where it can be: the readers' saves sync to disk.
    static const QString sBase = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                                    : QDir::tempPath();
    // One folder serves the whole process. A normal exit removes it, but abort() skips the
    // destructor, so the files behind a finding stay on disk.
    static QTemporaryDir dir(sBase + QStringLiteral("/zt-fuzz-XXXXXX"));
    return dir;
}

/// Confirms every box (a settings file of another version is read on), shows none.
class CYesService : public IMessageBoxService
{
public:
    // Retry is never the answer, so code that repeats a step on Retry cannot loop.
    EMsgResult Show(QWidget*, const SMessageBoxRequest& request) override
    {
        switch (request.eButtons)
        {
        case EMsgButtons::YesNo:
        case EMsgButtons::YesNoCancel: return EMsgResult::Yes;
        case EMsgButtons::RetryCancel: return EMsgResult::Cancel;
        case EMsgButtons::AbortRetryIgnore: return EMsgResult::Abort;
        default: return EMsgResult::Ok;
        }
    }
};

} // namespace

QString FuzzPath(const QString& sName)
{
    if (!Scratch().isValid())
        FuzzFinding("no scratch folder");
    return Scratch().filePath(sName);
}

QString FuzzWrite(const QString& sName, const QByteArray& bytes)
{
    const QString sPath = FuzzPath(sName);
    QFile file(sPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        FuzzFinding("cannot write the scratch file");
    return sPath;
}

QString FuzzWrite(const QString& sName, const std::uint8_t* pData, std::size_t nSize)
{
    // The array only borrows the bytes, which is enough because they are written before the call
    // returns.
    return FuzzWrite(sName, QByteArray::fromRawData(reinterpret_cast<const char*>(pData), qsizetype(nSize)));
}

QByteArray FuzzRead(const QString& sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void FuzzInitialize(const std::function<void(const QString& sFolder)>& writeSeeds)
{
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    // Static because the service stays installed after this function returns.
    static CYesService yes;
    UiSetMessageBoxService(&yes);
    const QByteArray seeds = qgetenv("ZT_FUZZ_WRITE_SEEDS");
    if (seeds.isEmpty())
        return;
    const QString sFolder = QString::fromLocal8Bit(seeds);
    if (!QDir().mkpath(sFolder))
        FuzzFinding("cannot make the seed folder");
    writeSeeds(sFolder);
    // A run that writes seeds ends here with success and never reaches the fuzzing.
    std::exit(0);
}

void FuzzSeed(const QString& sFolder, const QString& sName, const QByteArray& bytes)
{
    QFile file(QDir(sFolder).filePath(sName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        FuzzFinding("cannot write a seed");
}

void FuzzFinding(const char* pszWhat)
{
    std::fprintf(stderr, "fuzz finding: %s\n", pszWhat);
    std::abort();
}
