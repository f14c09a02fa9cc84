#pragma once

// The preferences file of the sensor-model layer, which names the elevation sources (an external
// DEM folder, the support data's user tiles, SRTM GeoTIFF and SRTM height tiles) and the tables
// the layer reads. The program owns the file: it lives in the program's configuration folder and
// is rewritten whole at start-up and whenever the external DEM is switched on or off.

#include <QByteArray>
#include <QString>
#include <QStringList>

/// `$XDG_CONFIG_HOME/ZelTrovik/ossim_prefs.txt` (default `~/.config`), the program's own
/// preferences file: a file named by OSSIM_PREFS_FILE belongs to whoever set the variable and is
/// never written.
QString OssimPreferencesPath();

/// What the writer derives from its inputs.
struct SOssimPreferences
{
    QByteArray text;        ///< the file's bytes, every line ending with CR LF
    QString sSupportFolder; ///< forward slashes, no trailing separator
    QString sSrtmTifFolder; ///< "<support folder>/srtm_tif"
    QString sExternalDem;   ///< the external folder with forward slashes (trailing separator kept)
};

/// The support folders the desktop's data folders offer, in their order:
/// `<folder>/ZelTrovik/support` for `$XDG_DATA_HOME` (default `~/.local/share`), then for each
/// folder of `$XDG_DATA_DIRS` (default `/usr/local/share:/usr/share`).
QStringList SupportDataFolders();

/// The preferences for the file sPrefsPath, a program file sProgramFile and an external DEM
/// folder (empty: none). Separators of all three are turned into '/'. The support folder is the
/// preferences folder when it holds `srtm_hgt/N43E011.hgt`, else the first of dataFolders that
/// exists, else `support` two levels above the program's folder. Sources are numbered from 1:
/// the external folder when given, the user tiles,
/// the SRTM GeoTIFF and the SRTM height tiles; then the fixed keys. The EGM96 grid line names the
/// grid of proj-data (sGeoidGrid); no plug-in lines are written, the layer has no plug-ins.
SOssimPreferences BuildOssimPreferences(const QString& sPrefsPath, const QString& sProgramFile,
                                        const QString& sExternalDem, const QString& sGeoidGrid,
                                        const QStringList& dataFolders = {});
