/*
 * Prepares Qt's icon theme lookup and hands out icons from it, the theme being process-wide state
 * that EnsureIconTheme sets before ThemeIcon reads it.
 */
#include "app/ButtonIcons.h"

#include <QFileInfo>
#include <QPixmap>
#include <QStandardPaths>
#include <QStringList>

void EnsureIconTheme()
{
    // Platforms without a desktop theme (offscreen, minimal) search only the resources; the
    // installed themes live in the icons folders of the XDG data folders.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& sData : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    {
        const QString sIcons = sData + QStringLiteral("/icons");
        if (!paths.contains(sIcons) && QFileInfo(sIcons).isDir())
            paths.append(sIcons);
    }
    if (paths != QIcon::themeSearchPaths())
        QIcon::setThemeSearchPaths(paths);
    // Tested after the search paths are set, because hasThemeIcon looks for the icon in those
    // folders.
    if (QIcon::themeName().isEmpty() || !QIcon::hasThemeIcon(QStringLiteral("document-open")))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    if (QIcon::fallbackThemeName().isEmpty())
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

QIcon ThemeIcon(const char* pszName)
{
    return QIcon::fromTheme(QString::fromLatin1(pszName));
}

QIcon GreyedIcon(const QIcon& icon)
{
    QIcon greyed;
    // The disabled rendering of each size is added under the default Normal mode, so an enabled
    // button also draws it grey. A null source icon yields no pixmaps and therefore a null result.
    for (int nSize : { 16, 24, 32, 48 })
    {
        const QPixmap pixmap = icon.pixmap(QSize(nSize, nSize), QIcon::Disabled, QIcon::Off);
        if (!pixmap.isNull())
            greyed.addPixmap(pixmap);
    }
    return greyed;
}
