#pragma once

// Icons of the main window's buttons: freedesktop icon names looked up in the installed icon
// theme (scripts/install-deps installs Adwaita), so that the buttons look like the desktop's own.

#include <QIcon>

/// Makes sure QIcon::fromTheme finds the freedesktop names: when the platform set no theme, or
/// one without the standard action icons (a bare X server gives "hicolor"), Adwaita is used.
/// Idempotent; needs the QGuiApplication.
void EnsureIconTheme();

/// The icon of a freedesktop icon name (EnsureIconTheme first); a null icon when the theme has
/// no such icon.
QIcon ThemeIcon(const char* pszName);

/// The greyed form of an icon, as one icon for every mode (the single icon a toggle shows while
/// it is off).
QIcon GreyedIcon(const QIcon& icon);
