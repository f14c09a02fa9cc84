#pragma once

// Helpers of the tests that run the program's windows on a real X server (under xvfb-run).

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QString>

/// A file in the test-artefacts folder (ZT_ARTEFACT_DIR, else the temporary folder).
inline QString ArtefactPath(const QString& sName)
{
    const QString sFolder = qEnvironmentVariable("ZT_ARTEFACT_DIR", QDir::tempPath());
    QDir().mkpath(sFolder);
    return sFolder + u'/' + sName;
}

/// The whole screen as the X server shows it (ImageMagick's import, as an operator would take
/// it); Qt's grab of the root window when import is missing.
inline QImage GrabScreen(const QString& sPath)
{
    QFile::remove(sPath);
    QProcess import;
    import.start(QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), sPath });
    if (!import.waitForFinished(30000) || import.exitCode() != 0 || !QFile::exists(sPath))
        QGuiApplication::primaryScreen()->grabWindow(0).save(sPath);
    return QImage(sPath);
}
