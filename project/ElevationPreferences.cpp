/*
 * Builds the text of the OSSIM preferences file, saves it, and starts or restarts OSSIM from it.
 * BuildOssimPreferences uses no project state: from its arguments and a look at the disk it
 * derives the text and the folders named in it. WriteOssimPreferences feeds it from the project,
 * saves the text and then takes the derived folders back into the members. InitializeOssim stores
 * the path that ReinitElevation later rewrites and loads again, so StartElevation has to come
 * first. OnUseExternalDem toggles the external folder and restarts through ReinitElevation when it
 * changed.
 */
#include "project/ElevationPreferences.h"

#include "nertools/Desktop.h"
#include "nertools/Dialogs.h"
#include "nertools/Files.h"
#include "nertools/Profile.h"
#include "project/LogMessage.h"
#include "project/ProjectState.h"

#include <ossim/elevation/ossimGeoidEgm96.h>
#include <ossim/init/ossimInit.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <string>

namespace
{
// Works on its own copy of the string. Unlike QDir::fromNativeSeparators, which leaves backslashes
// alone outside Windows, it replaces them on every platform.
QString Slashes(QString s)
{
    return s.replace('\\', '/');
}

// Removes every trailing character found in chars, not just one: "C:/A//" with "/" gives "C:/A",
// and a lone "/" gives an empty string.
QString WithoutTrailing(QString s, const QString& chars)
{
    while (!s.isEmpty() && chars.contains(s.back()))
        s.chop(1);
    return s;
}

/// Drive and folder of a path with forward slashes: everything up to the last '/', which is
/// kept ("C:/A/B/file" gives "C:/A/B/"); empty when there is none.
QString FolderPart(const QString& sPath)
{
    const qsizetype n = sPath.lastIndexOf('/');
    return n < 0 ? QString() : sPath.left(n + 1);
}

// Collects the file as bytes: text goes in as UTF-8, so folder names outside ASCII survive, and CR
// LF is added here, so callers pass lines without an ending. Line() without an argument writes an
// empty line.
class CLines
{
public:
    void Line(const QString& s = QString())
    {
        m_text += s.toUtf8();
        m_text += "\r\n";
    }
    QByteArray m_text;
};

// Writes one numbered elevation source. The cell limits and the geoid type are the same for each
// source; only the number, the folder and the type vary.
void SourceBlock(CLines& out, int nSource, const QString& sConnection, const char* pszType)
{
    // Only the number goes through arg(); the folder is appended afterwards, so a "%1" inside a
    // path stays as it is.
    const QString prefix = QStringLiteral("elevation_manager.elevation_source%1").arg(nSource);
    out.Line(prefix + ".connection_string: " + sConnection);
    out.Line(prefix + ".type: " + pszType);
    out.Line(prefix + ".min_open_cells: 25");
    out.Line(prefix + ".max_open_cells: 50");
    out.Line(prefix + ".memory_map_cells: false");
    out.Line(prefix + ".geoid.type: geoid1996");
    out.Line();
}
}

QString OssimPreferencesPath()
{
    // dir() gives the folder that holds the profile file, so the preferences file becomes its
    // neighbour.
    return QFileInfo(NVT_GetUserProfilePath()).dir().filePath(QStringLiteral("ossim_prefs.txt"));
}

QStringList SupportDataFolders()
{
    QStringList folders;
    // Folders are listed without checking that they exist; BuildOssimPreferences picks the first
    // that does, so this order is the order of preference.
    for (const QString& sData : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << QDir(sData).filePath(QStringLiteral("ZelTrovik/support"));
    return folders;
}

SOssimPreferences BuildOssimPreferences(const QString& sPrefsPath, const QString& sProgramFile,
                                        const QString& sExternalDem, const QString& sGeoidGrid,
                                        const QStringList& dataFolders)
{
    SOssimPreferences prefs;
    const QString prefsFolder = WithoutTrailing(FolderPart(Slashes(sPrefsPath)), "/");
    // The trailing separator has to go here, because FolderPart cuts at the last '/': with
    // "C:/A/B/C/" it would return the same folder instead of its parent.
    const QString programFolder = Slashes(WithoutTrailing(FolderPart(Slashes(sProgramFile)), "\\/"));

    // Gives end() when none of the folders exists or the list is empty, which leads to the
    // fallback beside the program.
    const auto installed = std::find_if(dataFolders.begin(), dataFolders.end(),
                                        [](const QString& sFolder) { return QFileInfo(sFolder).isDir(); });
    // One known height tile serves as the marker of support data next to the preferences file. It
    // wins over an installed support folder, so that a local data set can take precedence.
    if (QFileInfo(prefsFolder + "/srtm_hgt/N43E011.hgt").isFile())
        prefs.sSupportFolder = prefsFolder;
    else if (installed != dataFolders.end())
        prefs.sSupportFolder = WithoutTrailing(Slashes(*installed), "/");
    else
    {
        // Two levels above the program's folder: a program in C:/A/B/C uses C:/A/support.
        const QString parent = WithoutTrailing(FolderPart(programFolder), "/\\");
        // Traced for "C:/A/B/C": FolderPart gives "C:/A/B/", trimmed to "C:/A/B"; the second
        // FolderPart gives "C:/A/", and the result is "C:/A/support".
        prefs.sSupportFolder = Slashes(FolderPart(parent) + "support");
    }
    const QString& support = prefs.sSupportFolder;
    prefs.sSrtmTifFolder = support + "/srtm_tif";
    prefs.sExternalDem = Slashes(sExternalDem);

    CLines out;
    // The numbers stay without a gap: with an external folder it is source 1 and the three support
    // folders are 2, 3 and 4; without one they are 1, 2 and 3.
    int nSource = 1;
    if (!prefs.sExternalDem.isEmpty())
        SourceBlock(out, nSource++, prefs.sExternalDem, "image_directory");
    SourceBlock(out, nSource, support + "/user_tif", "image_directory");
    SourceBlock(out, nSource + 1, prefs.sSrtmTifFolder, "image_directory");
    SourceBlock(out, nSource + 2, support + "/srtm_hgt", "srtm_directory");

    out.Line("elevation_manager.use_geoid_if_null: true");
    out.Line();
    // Names the same folder as the last elevation source above; both have to change together.
    out.Line("default_elevation_path: " + support + "/srtm_hgt");
    out.Line();
    out.Line("autoload_dted_elevation:  true");
    out.Line("elevation.enabled:  true");
    out.Line("elevation.auto_sort.enabled:  true");
    out.Line("elevation.auto_load_dted.enabled:  true");
    out.Line();
    out.Line("statusLatLon: true");
    out.Line("statusHeight: true");
    out.Line("statusDatum: true");
    out.Line("statusGSD: true");
    out.Line("statusUpdateOnClick: true");
    out.Line();
    // The $(OSSIM_DATA) reference is written literally; nothing here expands it.
    out.Line("geoid_99_directory:  $(OSSIM_DATA)/elevation/geoid99_little_endian");
    out.Line();
    out.Line("geoid_egm_96_grid: " + sGeoidGrid);
    out.Line();
    out.Line("datum_grids: $(OSSIM_DATA)/elevation/nadcon");
    out.Line();
    // The projection tables are taken from the chosen support folder, so they move with it, unlike
    // the absolute paths further down.
    out.Line("epsg_database_file1: " + support + "/ossim_cs/ossim/ossim_epsg_projections-v7_4.csv");
    out.Line("epsg_database_file2: " + support + "/ossim_cs/ossim/ossim_harn_state_plane_epsg.csv");
    out.Line("epsg_database_file3: " + support + "/ossim_cs/ossim/ossim_state_plane_spcs.csv");
    out.Line("epsg_database_file4: " + support + "/ossim_cs/ossim/ossim_harn_state_plane_esri.csv");
    out.Line();
    out.Line("wkt_database_file: " + support + "/ossim_cs/ossim/ossim_wkt_pcs.csv");
    out.Line();
    out.Line("geoid_ngs_directory: /data/ear1/geoid/geoid99");
    out.Line("geoid_ngs_directory.byte_order: big_endian");
    out.Line();
    out.Line("font.dir1: /usr/share/fonts/default/Type1");
    out.Line();
    out.Line("cache_size: 1024 ");
    out.Line();
    out.Line("overview_stop_dimension: 8");
    out.Line();
    out.Line("tile_size: 256 256");
    out.Line();
    out.Line("shapefile_colors_auto: false");
    out.Line();
    out.Line("shapefile_normalized_rgb_pen_color: 0.004 1.0 0.004");
    out.Line();
    out.Line("shapefile_normalized_rgb_brush_color: 0.004 1.0 0.004");
    out.Line();
    out.Line("shapefile_point_size: 6.0 6.0");
    out.Line();
    out.Line("ossim.igen_spec_output_directory: /work/uvrel/igen_test");
    out.Line();
    out.Line("ossim.igen_executable:  /work/uvrel/ossim/bin/igen");
    out.Line();
    out.Line("ossimosgplanet.background.type: local");
    out.Line();
    out.Line("ossimosgplanet.background.file0: C:/Program Files/Common Files/ossim/images/earth.tif");
    out.Line("ossimosgplanet.background.transparent_color_flag:0");
    out.Line("ossimosgplanet.background.transparent_color: 0 0 0");
    out.Line("ossimosgplanet.background.opacity: 255");
    out.Line();
    out.Line("pqe_backdrop1: TLM50,31,25");
    out.Line("pqe_backdrop2: TLM100,61,25");
    out.Line("pqe_backdrop3: JOG-A,77,38");
    out.Line("pqe_backdrop4: TPC,613,47");
    out.Line("pqe_backdrop5: ONC,1226,93");
    out.Line("pqe_backdrop6: JNC,2452,187");
    out.Line("pqe_backdrop7: GNC,6129,465");
    out.Line();
    out.Line("pqe_elev1: SRTM_3ARC,20,16");
    out.Line("pqe_elev2: SRTM_1ARC,20,10");
    out.Line("pqe_elev3: DTED_LEVEL2,40,20");
    out.Line("pqe_elev4: DTED_LEVEL1,50,30");
    out.Line("pqe_elev5: RPC_No_DEM_State,-2,-1.6449");
    out.Line();
    out.Line("pqe_normalized_rgb_ellipse_color: 0.004 1.0 0.004");
    out.Line();
    out.Line("kakadu_threads: 4");
    out.Line();
    prefs.text = out.m_text;
    return prefs;
}

// Saves the preferences for the current external folder and updates the members only after the
// file was written. On failure it logs the reason and returns, leaving both folder members
// unchanged; callers get no result.
void CProjectState::WriteOssimPreferences(QString sPath)
{
    std::string grid = ossimGeoidEgm96::findGridFile();
    // Without a grid found by OSSIM the line still names a file, the fixed path of proj-data; its
    // existence is not checked.
    if (grid.empty())
        grid = "/usr/share/proj/egm96_15.gtx";
    const SOssimPreferences prefs = BuildOssimPreferences(sPath, QCoreApplication::applicationFilePath(),
                                                          m_strExternalDemFolder, QString::fromStdString(grid),
                                                          SupportDataFolders());
    QString sReason;
    if (!NvtWriteFileReplacing(sPath, prefs.text, &sReason))
    {
        // Both values are passed in one arg() call, so a "%2" inside the path is not taken for the
        // place of the reason.
        LogMessage(QStringLiteral("Unable to save %1: %2").arg(QDir::toNativeSeparators(sPath), sReason));
        return;
    }
    m_strSrtmTifFolder = prefs.sSrtmTifFolder;
    // Stores the folder back with forward slashes, the form written to the file.
    m_strExternalDemFolder = prefs.sExternalDem;
}

void CProjectState::InitializeOssim(const QString& sPrefsPath)
{
    // The strings are locals because argv needs writable characters; they live until initialize()
    // has returned.
    std::string option = "-P";
    std::string path = sPrefsPath.toStdString();
    char* argv[] = {option.data(), path.data()};
    ossimInit::instance()->initialize(2, argv);
    m_strOssimPrefsFile = sPrefsPath;
}

// Returns 1 once OSSIM was initialised and 0 when the preferences file cannot be read. The test is
// on reading, not on writing: if saving fails but an earlier file is there, OSSIM starts with that
// one.
int CProjectState::StartElevation()
{
    const QString sPath = OssimPreferencesPath();
    // The folder may not exist on a first run, and the file could not be created without it.
    QDir().mkpath(QFileInfo(sPath).path());
    WriteOssimPreferences(sPath);
    if (!QFile(sPath).open(QIODevice::ReadOnly))
        return 0;
    InitializeOssim(sPath);
    return 1;
}

// Rewrites the file at the path kept by InitializeOssim, then loads it; in the other order OSSIM
// would read the previous sources.
void CProjectState::ReinitElevation()
{
    WriteOssimPreferences(m_strOssimPrefsFile);
    InitializeOssim(m_strOssimPrefsFile);
}

// Works as a switch: without an external folder it asks for one and remembers it as the next
// starting folder, with one set it clears it.
void CProjectState::OnUseExternalDem()
{
    const QString sBefore = m_strExternalDemFolder;
    if (m_strExternalDemFolder.isEmpty())
    {
        QString sLast;
        NVT_GetUserProfileString("ExternalDEM", "LastFolder", QString(), sLast, 2048);
        m_strExternalDemFolder = NVT_PickFolderPath("Select DEMs folder", sLast, nullptr);
        if (!m_strExternalDemFolder.isEmpty())
            NVT_WriteUserProfileString("ExternalDEM", "LastFolder", m_strExternalDemFolder);
    }
    else
        m_strExternalDemFolder.clear();
    // One side of the comparison is empty whenever the switch took effect, so they are equal only
    // when the picker returned nothing; then OSSIM is not restarted.
    if (m_strExternalDemFolder.compare(sBefore, Qt::CaseInsensitive) != 0)
        ReinitElevation();
}
