#pragma once

#include <QUrl>

#include <functional>

/// Opens a web address, a "mailto:" address or a file with the desktop's handler
/// (QDesktopServices). Replaceable, so that tests record what would be opened instead; where
/// no operator is present (UiIsHeadless) the default opens nothing and returns false.
using UiUrlOpener = std::function<bool(const QUrl&)>;

/// Opens `url` through the installed opener; false when nothing could open it.
bool UiOpenUrl(const QUrl& url);

/// Installs `opener` (an empty function restores QDesktopServices); returns the one before.
UiUrlOpener UiSetUrlOpener(UiUrlOpener opener);
