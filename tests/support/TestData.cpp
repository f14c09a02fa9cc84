#include "support/TestData.h"

#include <QDir>

QString TestDataDir()
{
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
