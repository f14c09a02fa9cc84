/*
 * Checks the text of the elevation preferences file, the places it is written to and the heights
 * the elevation manager gives once it is loaded. The expected text is spelled out here in full and
 * compared with what BuildOssimPreferences returns. The later tests go through CProjectState,
 * which writes the file and keeps the resulting folders in its members. The last test switches an
 * external DEM on and off and compares the heights with the DEM's own samples. Each test has its
 * own temporary folder, but environment variables and the elevation manager are shared by the
 * whole process.
 */
#include "LeBytes.h"

#include "nertools/Profile.h"
#include "project/ElevationPreferences.h"
#include "project/ProjectState.h"
#include "support/TestData.h"
#include "ui/DialogService.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/elevation/ossimElevManager.h>
#include <ossim/elevation/ossimGeoidEgm96.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cmath>

namespace
{
// Compared only as text: it is handed to BuildOssimPreferences and must come back unchanged in the
// geoid_egm_96_grid line.
const char* const kGrid = "/usr/share/proj/egm96_15.gtx";

// Gives the six lines of one numbered source and the blank line that ends it. With n = 2 each key
// starts with elevation_manager.elevation_source2, so the caller has to hand out a different
// number for each source.
QString Block(int n, const QString& sConnection, const char* pszType)
{
    const QString p = QStringLiteral("elevation_manager.elevation_source%1").arg(n);
    return p + ".connection_string: " + sConnection + "\n" + p + ".type: " + pszType + "\n" + p +
           ".min_open_cells: 25\n" + p + ".max_open_cells: 50\n" + p + ".memory_map_cells: false\n" + p +
           ".geoid.type: geoid1996\n\n";
}

/// The whole file as the program writes it, lines given with LF and turned into CR LF.
QByteArray ExpectedFile(const QString& s, const QString& sExternal)
{
    QString text;
    // Sources are numbered from 1 without gaps. An external folder takes 1 and moves the support
    // folder's three sources to 2, 3 and 4; without one they are 1, 2 and 3.
    int n = 1;
    if (!sExternal.isEmpty())
        text += Block(n++, sExternal, "image_directory");
    text += Block(n, s + "/user_tif", "image_directory");
    text += Block(n + 1, s + "/srtm_tif", "image_directory");
    text += Block(n + 2, s + "/srtm_hgt", "srtm_directory");
    // The uneven spacing is part of the comparison: two blanks after some colons, none after
    // transparent_color_flag, and a trailing blank after the cache size. Tidying these literals
    // makes the test fail.
    text += "elevation_manager.use_geoid_if_null: true\n\n"
            "default_elevation_path: " + s + "/srtm_hgt\n\n"
            "autoload_dted_elevation:  true\n"
            "elevation.enabled:  true\n"
            "elevation.auto_sort.enabled:  true\n"
            "elevation.auto_load_dted.enabled:  true\n\n"
            "statusLatLon: true\n"
            "statusHeight: true\n"
            "statusDatum: true\n"
            "statusGSD: true\n"
            "statusUpdateOnClick: true\n\n"
            "geoid_99_directory:  $(OSSIM_DATA)/elevation/geoid99_little_endian\n\n"
            "geoid_egm_96_grid: " + QString(kGrid) + "\n\n"
            "datum_grids: $(OSSIM_DATA)/elevation/nadcon\n\n"
            "epsg_database_file1: " + s + "/ossim_cs/ossim/ossim_epsg_projections-v7_4.csv\n"
            "epsg_database_file2: " + s + "/ossim_cs/ossim/ossim_harn_state_plane_epsg.csv\n"
            "epsg_database_file3: " + s + "/ossim_cs/ossim/ossim_state_plane_spcs.csv\n"
            "epsg_database_file4: " + s + "/ossim_cs/ossim/ossim_harn_state_plane_esri.csv\n\n"
            "wkt_database_file: " + s + "/ossim_cs/ossim/ossim_wkt_pcs.csv\n\n"
            "geoid_ngs_directory: /data/ear1/geoid/geoid99\n"
            "geoid_ngs_directory.byte_order: big_endian\n\n"
            "font.dir1: /usr/share/fonts/default/Type1\n\n"
            "cache_size: 1024 \n\n"
            "overview_stop_dimension: 8\n\n"
            "tile_size: 256 256\n\n"
            "shapefile_colors_auto: false\n\n"
            "shapefile_normalized_rgb_pen_color: 0.004 1.0 0.004\n\n"
            "shapefile_normalized_rgb_brush_color: 0.004 1.0 0.004\n\n"
            "shapefile_point_size: 6.0 6.0\n\n"
            "ossim.igen_spec_output_directory: /work/uvrel/igen_test\n\n"
            "ossim.igen_executable:  /work/uvrel/ossim/bin/igen\n\n"
            "ossimosgplanet.background.type: local\n\n"
            "ossimosgplanet.background.file0: C:/Program Files/Common Files/ossim/images/earth.tif\n"
            "ossimosgplanet.background.transparent_color_flag:0\n"
            "ossimosgplanet.background.transparent_color: 0 0 0\n"
            "ossimosgplanet.background.opacity: 255\n\n"
            "pqe_backdrop1: TLM50,31,25\n"
            "pqe_backdrop2: TLM100,61,25\n"
            "pqe_backdrop3: JOG-A,77,38\n"
            "pqe_backdrop4: TPC,613,47\n"
            "pqe_backdrop5: ONC,1226,93\n"
            "pqe_backdrop6: JNC,2452,187\n"
            "pqe_backdrop7: GNC,6129,465\n\n"
            "pqe_elev1: SRTM_3ARC,20,16\n"
            "pqe_elev2: SRTM_1ARC,20,10\n"
            "pqe_elev3: DTED_LEVEL2,40,20\n"
            "pqe_elev4: DTED_LEVEL1,50,30\n"
            "pqe_elev5: RPC_No_DEM_State,-2,-1.6449\n\n"
            "pqe_normalized_rgb_ellipse_color: 0.004 1.0 0.004\n\n"
            "kakadu_threads: 4\n\n";
    // The line ends are converted once, after the blocks and the fixed text are joined. The pieces
    // above must therefore hold plain LF; a CR LF among them would come out as CR CR LF.
    return text.replace("\n", "\r\n").toUtf8();
}

// Gives each test a fresh temporary folder, which QTemporaryDir removes together with its contents
// when the fixture is destroyed.
class ElevationPreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test builds paths
        // from an empty root.
        ASSERT_TRUE(m_dir.isValid());
        m_sRoot = m_dir.path();
    }
    /// A folder holding the probe tile srtm_hgt/N43E011.hgt.
    QString FolderWithProbe()
    {
        const QString sFolder = m_sRoot + "/prefs";
        QDir().mkpath(sFolder + "/srtm_hgt");
        // One byte of content is enough here: the cases below expect the folder to be chosen
        // although this is no real height tile.
        WriteFileBytes(sFolder + "/srtm_hgt/N43E011.hgt", "x");
        return sFolder;
    }
    QTemporaryDir m_dir;
    QString m_sRoot;
};
}

TEST_F(ElevationPreferencesTest, FileIsWrittenByteForByteForEachSupportFolderRule)
{
    const QString sProbe = FolderWithProbe();
    QDir().mkpath(m_sRoot + "/plain");
    const QString sInstalled = m_sRoot + "/share/ZelTrovik/support";
    QDir().mkpath(sInstalled);
    // The first folder is deliberately never created, so the search has to pass over it. The
    // second exists and is given with a trailing slash, which must not appear in the resulting
    // support folder.
    const QStringList data{m_sRoot + "/home-data/ZelTrovik/support", sInstalled + "/"};
    struct SCase
    {
        const char* pszWhat;
        QString sPrefs, sProgram, sExternal;
        // The expected results. The support folder never ends in a separator, because subfolder
        // names are appended to it with a slash, while the external folder keeps the one it was
        // given.
        QString sSupport, sExternalOut;
        QStringList dataFolders;
    } cases[] = {
        {"no probe: the first data folder that exists", m_sRoot + "/plain/ossim_prefs.txt", "/opt/zt/bin/ZelTrovik",
         "", sInstalled, "", data},
        {"the probe tile goes before the data folders", sProbe + "/ossim_prefs.txt", "/opt/zt/bin/ZelTrovik", "",
         sProbe, "", data},
        {"no data folder exists: the program's own", m_sRoot + "/plain/ossim_prefs.txt", "/opt/zt/bin/ZelTrovik", "",
         "/opt/support", "", {data[0]}},
        {"probe tile beside the file: the file's folder", sProbe + "/ossim_prefs.txt", "/opt/zt/bin/ZelTrovik", "",
         sProbe, "", {}},
        {"backslashes in the file's path", QString(sProbe).replace('/', '\\') + "\\ossim_prefs.txt",
         "/opt/zt/bin/ZelTrovik", "", sProbe, "", {}},
        {"no probe: two levels above the program", m_sRoot + "/plain/ossim_prefs.txt", "C:\\A\\B\\C\\ZelTrovik.exe",
         "", "C:/A/support", "", {}},
        {"external folder first, trailing separator kept", m_sRoot + "/plain/p.txt", "/opt/zt/bin/ZelTrovik",
         "E:\\dem\\", "/opt/support", "E:/dem/", {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        // The cases fix the order of the search: the probe tile beside the preferences file, then
        // the first existing data folder, then a folder derived from the program's path. For that
        // last one /opt/zt/bin/ZelTrovik lies in /opt/zt/bin, two levels up is /opt, and the
        // result is /opt/support.
        const SOssimPreferences prefs = BuildOssimPreferences(c.sPrefs, c.sProgram, c.sExternal, kGrid, c.dataFolders);
        EXPECT_EQ(prefs.sSupportFolder, c.sSupport);
        EXPECT_EQ(prefs.sSrtmTifFolder, c.sSupport + "/srtm_tif");
        EXPECT_EQ(prefs.sExternalDem, c.sExternalOut);
        // Compared as std::string so that a mismatch is printed as readable text with the
        // differing lines, not as a dump of bytes.
        EXPECT_EQ(QString::fromUtf8(prefs.text).toStdString(), QString::fromUtf8(ExpectedFile(c.sSupport, c.sExternalOut)).toStdString());
        EXPECT_FALSE(prefs.text.contains("plugin")) << "the layer has no plug-ins to name";
    }
}

// The data folders are those of the XDG variables, the user's first, each with its defaults.
TEST_F(ElevationPreferencesTest, SupportDataFoldersFollowTheXdgVariables)
{
    // qgetenv gives an empty array both for an unset variable and for an empty one. The two flags
    // keep the difference, so that the end of the test can restore exactly what was there.
    const QByteArray home = qgetenv("XDG_DATA_HOME"), dirs = qgetenv("XDG_DATA_DIRS");
    const bool bHome = qEnvironmentVariableIsSet("XDG_DATA_HOME"), bDirs = qEnvironmentVariableIsSet("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", (m_sRoot + "/mine").toLocal8Bit());
    qputenv("XDG_DATA_DIRS", (m_sRoot + "/site:" + m_sRoot + "/vendor").toLocal8Bit());
    // XDG_DATA_DIRS is a colon-separated list whose order is kept: site comes before vendor, and
    // both come after the user's own folder.
    EXPECT_EQ(SupportDataFolders(), (QStringList{m_sRoot + "/mine/ZelTrovik/support",
                                                 m_sRoot + "/site/ZelTrovik/support",
                                                 m_sRoot + "/vendor/ZelTrovik/support"}));
    // With both variables unset the defaults must appear: .local/share under the home folder, then
    // /usr/local/share and /usr/share.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(SupportDataFolders(), (QStringList{QDir::homePath() + "/.local/share/ZelTrovik/support",
                                                 "/usr/local/share/ZelTrovik/support", "/usr/share/ZelTrovik/support"}));
    // Only a variable that was set before is put back; otherwise it stays unset. The checks above
    // are non-fatal, so this is reached even when one of them fails.
    if (bHome)
        qputenv("XDG_DATA_HOME", home);
    if (bDirs)
        qputenv("XDG_DATA_DIRS", dirs);
}

TEST_F(ElevationPreferencesTest, WriterSetsTheMembersOnlyWhenTheFileIsWritten)
{
    const QString sFolder = FolderWithProbe();
    CProjectState state;
    // Given with backslashes on purpose: a successful write stores the path back into the member
    // with forward slashes, which is checked below.
    state.m_strExternalDemFolder = "D:\\mine\\dems";
    state.WriteOssimPreferences(sFolder + "/ossim_prefs.txt");
    EXPECT_EQ(state.m_strSrtmTifFolder, sFolder + "/srtm_tif");
    EXPECT_EQ(state.m_strExternalDemFolder, "D:/mine/dems");
    const QByteArray text = ReadFileBytes(sFolder + "/ossim_prefs.txt");
    EXPECT_TRUE(text.startsWith("elevation_manager.elevation_source1.connection_string: D:/mine/dems\r\n"));
    // Here the grid is the one OSSIM finds on this machine, so the expected line is built from the
    // same lookup and not from a fixed path.
    EXPECT_TRUE(text.contains("geoid_egm_96_grid: " + QByteArray::fromStdString(ossimGeoidEgm96::findGridFile()) + "\r\n"));

    // The folder of this second file does not exist, so the write fails. Both members must then
    // keep their values: the SRTM folder from the first write, and the new external path still
    // with its backslash.
    state.m_strExternalDemFolder = "F:\\other";
    state.WriteOssimPreferences(m_sRoot + "/no/such/folder/prefs.txt");
    EXPECT_EQ(state.m_strSrtmTifFolder, sFolder + "/srtm_tif");
    EXPECT_EQ(state.m_strExternalDemFolder, "F:\\other");
}

TEST_F(ElevationPreferencesTest, StartUpWritesTheProgramsOwnFileAndLeavesTheVariablesFileAlone)
{
    const QString sForeign = m_sRoot + "/someone_elses_prefs.txt";
    ASSERT_TRUE(WriteFileBytes(sForeign, "my: own\n"));
    // OSSIM_PREFS_FILE names a preferences file for OSSIM itself. Start-up must neither write to
    // that file nor take it as its own, even while the variable is set.
    qputenv("OSSIM_PREFS_FILE", sForeign.toLocal8Bit());
    CProjectState state;
    ASSERT_EQ(state.StartElevation(), 1);
    qunsetenv("OSSIM_PREFS_FILE");
    EXPECT_EQ(ReadFileBytes(sForeign), "my: own\n");
    // Relies on XDG_CONFIG_HOME being set for the test run. An unset variable reads as an empty
    // string, and the expected path would then start at the file system root.
    const QString sOwn = qEnvironmentVariable("XDG_CONFIG_HOME") + "/ZelTrovik/ossim_prefs.txt";
    EXPECT_EQ(OssimPreferencesPath(), sOwn);
    EXPECT_EQ(state.m_strOssimPrefsFile, sOwn);
    // Only the start of the line is compared, because the folder that follows depends on the
    // machine.
    EXPECT_TRUE(ReadFileBytes(sOwn).startsWith("elevation_manager.elevation_source1.connection_string: "));
}

TEST_F(ElevationPreferencesTest, ExternalDemAnswersHeightsAndTheCommandSwitchesItOnAndOff)
{
    // The triplet's dem_msl.tif alone in a folder used as the external DEM.
    const QString sDemFolder = m_sRoot + "/dem";
    QDir().mkpath(sDemFolder);
    const QString sDem = TestDataPath("pleiades-triplet/dem_msl.tif");
    // Linking the one file into an empty folder keeps the triplet's other images out of the folder
    // that becomes an elevation source.
    ASSERT_TRUE(QFile::link(sDem, sDemFolder + "/dem_msl.tif"));
    const QString sPrefs = FolderWithProbe() + "/ossim_prefs.txt";

    CProjectState state;
    CScriptedDialogService dialogs;
    // Declared after the dialog service it refers to, so it is destroyed first and never outlives
    // it.
    CDialogServiceGuard guard(dialogs);
    state.InitializeOssim(sPrefs); // no file yet: no sources
    // The answer has to be queued before the command runs, since the command asks for the folder
    // while it is being carried out.
    dialogs.QueuePath(sDemFolder);
    state.OnUseExternalDem();
    EXPECT_EQ(state.IsExternalDemChecked(), 1);
    // Fatal, because the next line indexes the first request.
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].sTitle, "Select DEMs folder");
    QString sLast;
    NVT_GetUserProfileString("ExternalDEM", "LastFolder", "", sLast, 2048);
    EXPECT_EQ(sLast, sDemFolder);
    // A fourth source of the SRTM type shows that the external folder was put in front: it takes
    // number 1, and srtm_hgt moves from 3 to 4.
    EXPECT_TRUE(ReadFileBytes(sPrefs).contains("elevation_source4.type: srtm_directory"));

    // Heights at pixel centres of the DEM (bilinear sampling is exact there), above sea level.
    GDALDatasetUniquePtr ds(GDALDataset::Open(sDem.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    double gt[6];
    ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
    OGRSpatialReference utm, wgs84;
    utm.importFromWkt(ds->GetProjectionRef());
    wgs84.SetWellKnownGeogCS("WGS84");
    // GDAL 3 otherwise follows the axis order of the coordinate system's definition, which is
    // latitude first for WGS84. With the traditional order x is longitude and y latitude after the
    // transformation, hence ossimGpt(y, x) below.
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&utm, &wgs84));
    ASSERT_TRUE(ct);
    int nChecked = 0;
    for (const auto& [col, row] : {std::pair{100, 120}, {425, 450}, {700, 800}, {37, 851}})
    {
        float value = 0.0f;
        ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Read, col, row, 1, 1, &value, 1, 1, GDT_Float32, 0, 0), CE_None);
        // The half pixel moves from the corner to the centre: column 100 gives gt[0] + 100.5 *
        // gt[1]. The rotation terms gt[2] and gt[4] are left out, so the DEM has to be aligned
        // with its axes.
        double x = gt[0] + (col + 0.5) * gt[1], y = gt[3] + (row + 0.5) * gt[5];
        ASSERT_TRUE(ct->Transform(1, &x, &y));
        const double h = ossimElevManager::instance()->getHeightAboveMSL(ossimGpt(y, x));
        EXPECT_NEAR(h, value, 1e-3) << col << "," << row;
        const double hEll = ossimElevManager::instance()->getHeightAboveEllipsoid(ossimGpt(y, x));
        // The two heights at one place must differ by exactly the geoid offset, which shows that
        // the geoid is applied on top of the DEM's sample.
        EXPECT_NEAR(hEll - h, ossimElevManager::instance()->getOffsetFromEllipsoid(ossimGpt(y, x)), 1e-6);
        ++nChecked;
    }
    EXPECT_EQ(nChecked, 4);

    // Off again: the folder is emptied, the file has three sources and the DEM no longer answers.
    state.OnUseExternalDem();
    EXPECT_EQ(state.IsExternalDemChecked(), 0);
    EXPECT_EQ(dialogs.Requests().size(), 1u) << "switching off asks nothing";
    EXPECT_FALSE(ReadFileBytes(sPrefs).contains("elevation_source4"));
    // The centre of pixel (425, 450), which gave a height above. NaN here therefore means that the
    // source is gone, not that the place lies outside the DEM.
    double x = gt[0] + 425.5 * gt[1], y = gt[3] + 450.5 * gt[5];
    ASSERT_TRUE(ct->Transform(1, &x, &y));
    EXPECT_TRUE(std::isnan(ossimElevManager::instance()->getHeightAboveMSL(ossimGpt(y, x))));

    // A cancelled choice writes nothing: no profile value, no new file.
    NVT_WriteUserProfileString("ExternalDEM", "LastFolder", "/kept");
    // With the file removed first, its mere existence after the cancelled command would reveal a
    // write.
    QFile::remove(sPrefs);
    dialogs.QueueCancel();
    state.OnUseExternalDem();
    EXPECT_EQ(state.IsExternalDemChecked(), 0);
    EXPECT_FALSE(QFileInfo::exists(sPrefs));
    NVT_GetUserProfileString("ExternalDEM", "LastFolder", "", sLast, 2048);
    EXPECT_EQ(sLast, "/kept");
    // The folder kept in the profile is also where the dialog starts.
    EXPECT_EQ(dialogs.Requests().back().sStartPath, "/kept");
}
