/*
 * Resolves test file paths, reads fuzz inputs and redirects the user's folders. The data folder is
 * looked up again on each call, so a changed environment takes effect at once.
 */
#include "support/TestData.h"

#include <QDir>
#include <QFile>

QString TestDataDir()
{
    // A variable set to nothing counts as unset and falls back to the compiled-in folder.
    const QByteArray env = qgetenv("ZT_SHARED_DATA");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    return QDir::cleanPath(QStringLiteral(ZT_SHARED_DATA_DIR));
}

QString TestDataPath(const QString& sRelative)
{
    return TestDataDir() + QLatin1Char('/') + sRelative;
}

std::string TestDataPathStd(const QString& sRelative)
{
    return TestDataPath(sRelative).toStdString();
}

QString FuzzInputPath(const QString& sName)
{
    return QStringLiteral(ZT_FUZZ_INPUT_DIR) + QLatin1Char('/') + sName;
}

QByteArray FuzzInput(const QString& sName)
{
    QFile file(FuzzInputPath(sName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void UseTemporaryHome(const QString& sHome)
{
    // The XDG variables are set too, because an inherited one would take precedence over HOME.
    qputenv("HOME", sHome.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (sHome + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (sHome + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (sHome + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", (sHome + QStringLiteral("/state")).toLocal8Bit());
}
