/*
 * Restores the "C" number format after Qt's start and detects runs that no operator can answer.
 */
#include "ui/AppInit.h"

#include <QApplication>

#include <clocale>

void UiInitApplication()
{
    std::setlocale(LC_NUMERIC, "C");
}

bool UiIsHeadless()
{
    // The cast also fails for a plain QCoreApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    const QString sPlatform = QGuiApplication::platformName();
    return sPlatform == QLatin1String("offscreen") || sPlatform == QLatin1String("minimal");
}
