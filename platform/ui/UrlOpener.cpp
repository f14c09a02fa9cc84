/*
 * Sends URLs through one process-wide replaceable function, with the desktop's handler as the
 * fallback.
 */
#include "ui/UrlOpener.h"

#include "ui/AppInit.h"

#include <QDesktopServices>

namespace
{
UiUrlOpener& Installed()
{
    static UiUrlOpener s_opener;
    return s_opener;
}
} // namespace

bool UiOpenUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    // Asked before the headless test, so an installed opener also runs without an operator.
    if (Installed())
        return Installed()(url);
    if (UiIsHeadless())
        return false;
    return QDesktopServices::openUrl(url);
}

UiUrlOpener UiSetUrlOpener(UiUrlOpener opener)
{
    UiUrlOpener previous = std::move(Installed());
    Installed() = std::move(opener);
    return previous;
}
