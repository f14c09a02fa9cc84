/*
 * Wraps Qt's event loop, splash screen and screen geometry, and passes documents and addresses to
 * UiOpenUrl. Each function that can fail returns 0 for it, including when the kind of application
 * object it needs does not exist.
 */
#include "nertools/Desktop.h"

#include "ui/UrlOpener.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScreen>
#include <QSplashScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>

void NVT_PumpMessages()
{
    QCoreApplication::processEvents();
}

int NVT_ShellExecute(const QString& sTarget, const QString&, const QString& sVerb, int)
{
    const QString sVerbName = sVerb.trimmed();
    if (!sVerbName.isEmpty() && sVerbName.compare(QStringLiteral("open"), Qt::CaseInsensitive) != 0 &&
        sVerbName.compare(QStringLiteral("explore"), Qt::CaseInsensitive) != 0)
        return 0;
    const QString sText = sTarget.trimmed();
    if (sText.isEmpty())
        return 0;
    // A scheme of two or more letters: an address ("https:", "mailto:", "file:"), not a path.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    // The pattern needs two characters before the colon, so "C:\scan.tif" is taken as a path and
    // "mailto:x" as an address. Relative paths are resolved against the current directory.
    const QUrl url = scheme.match(sText).hasMatch()
                         ? QUrl(sText, QUrl::StrictMode)
                         : QUrl::fromLocalFile(QFileInfo(sText).absoluteFilePath());
    if (!url.isValid())
        return 0;
    return UiOpenUrl(url) ? 1 : 0;
}

int NVT_ShowSplashScreen(const QPixmap& bitmap, int nMilliseconds)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || bitmap.isNull())
        return 0;
    auto* pSplash = new QSplashScreen(bitmap);
    // Nothing else owns the splash, so closing it must also delete it.
    pSplash->setAttribute(Qt::WA_DeleteOnClose);
    pSplash->show();
    // With the splash as context object, the timer call is dropped if the splash is destroyed
    // earlier.
    QTimer::singleShot(std::max(0, nMilliseconds), pSplash, &QWidget::close);
    QCoreApplication::processEvents(); // paint it before the caller goes on with its start-up
    return 1;
}

int NVT_GetScreenSize(int& nWidth, int& nHeight)
{
    QScreen* pScreen =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    if (!pScreen)
        return 0;
    const QSize size = pScreen->geometry().size();
    if (size.isEmpty())
        return 0;
    // Written only after every check has passed, which keeps the caller's preset values on
    // failure.
    nWidth = size.width();
    nHeight = size.height();
    return 1;
}
