/*
 * Drives CProjectState through real project folders: builds a project in memory or as hand-made
 * bytes, saves or opens it, and compares the result with what went in. The fixture gives each test
 * a temporary folder, scripted message boxes and a recording window, so dialogs and callbacks can
 * be checked without a screen. A project is spread over several files, namely the .orvex record,
 * settings.ini and the point files, which open and save must keep in step. Image order ties them
 * together, because observations name images by index. The coordinate system matters as well:
 * tie-point files are loaded and written back only once one is set.
 */
#include "LeBytes.h"

#include "cad/cad.h"
#include "geometry/PQProjection.h"
#include "project/EntBundlePt.h"
#include "project/OverviewDrawing.h"
#include "project/GroundPt.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "support/FileSizeLimit.h"
#include "support/TestData.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <set>

namespace
{
// Used both for the datum lookup and as the text in the hand-made project bytes, so the two have
// to stay the same string.
const QByteArray kWgs84 = "World Geodetic System 1984";

/// The window's side of the hooks, recorded.
class CRecordingUi : public CProjectUi
{
public:
    void UpdateControls() override { ++m_nUpdates; }
    // Keeps the texts in order of arrival; the tests compare them with the project path without
    // its ".orvex" ending.
    void ProjectOpened(const QString& sStatus) override { m_statuses.push_back(sStatus); }
    void UpdateImageFootprints() override { ++m_nFootprints; }
    int m_nUpdates = 0;
    int m_nFootprints = 0;
    std::vector<QString> m_statuses;
};

// Sets the system that the project file spells as "UTM", the WGS 84 datum name, "31 N" and
// "Meters". The fields come first and RebuildTransformations last, since it works from them. The
// ASSERT leaves this helper alone and does not stop the calling test.
void SetUtm31(CProjectState& state)
{
    state.m_nProjectionType = 1;
    state.SetDatum(CProjectState::FindDatumByName(QString::fromLatin1(kWgs84)));
    state.m_nZone = 31;
    state.m_nUnits = 0;
    ASSERT_EQ(state.RebuildTransformations(), 1);
}

// Makes a point on the heap, which the caller either deletes or hands to a CProjectState list.
// Each tuple is an observation: zero-based image index, column, row. Indices are not checked here,
// so tests can pass images that do not exist.
CTRPoint* TiePoint(int nId, const char* szName, std::vector<std::tuple<int, double, double>> colls)
{
    auto* p = new CTRPoint;
    p->m_nId = nId;
    p->SetName(szName);
    // Longitude, latitude and height: id 2 gives 5.5002, 43.3 and 202. The longitude lies in UTM
    // zone 31, which runs from 0 to 6 degrees east, and the id makes positions differ between
    // points.
    p->m_pos = {5.5 + nId * 1e-4, 43.3, 200.0 + nId};
    for (auto [nImage, dCol, dRow] : colls)
    {
        CTRColl c;
        c.m_nImage = nImage;
        c.m_pt = {dCol, dRow};
        p->m_vecColl.push_back(c);
    }
    // Quarters are exact in binary, so id 3 gives exactly 0.75; a status lost or mixed up on the
    // way through a file shows as a plain difference.
    p->m_dStatus = 0.25 * nId;
    return p;
}

/// Every stored field of a point: id, name, position, status, variances, observations.
void ExpectSamePoint(const CTRPoint& a, const CTRPoint& b)
{
    // Puts the id of the point in front of each failure below, which matters because callers run
    // this in loops.
    SCOPED_TRACE(a.m_nId);
    EXPECT_EQ(a.m_nId, b.m_nId);
    EXPECT_STREQ(a.m_szName, b.m_szName);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(a.m_pos[k], b.m_pos[k]);
    // Numbers are compared exactly, not within a tolerance: a point written and read back must
    // come out with the same doubles.
    EXPECT_EQ(a.m_dStatus, b.m_dStatus);
    EXPECT_EQ(a.m_dVarXY, b.m_dVarXY);
    EXPECT_EQ(a.m_dVarZ, b.m_dVarZ);
    // Must be an ASSERT, since the loop indexes b by the size of a.
    ASSERT_EQ(a.m_vecColl.size(), b.m_vecColl.size());
    for (std::size_t i = 0; i < a.m_vecColl.size(); ++i)
    {
        EXPECT_EQ(a.m_vecColl[i].m_nImage, b.m_vecColl[i].m_nImage);
        EXPECT_EQ(a.m_vecColl[i].m_pt.X(), b.m_vecColl[i].m_pt.X());
        EXPECT_EQ(a.m_vecColl[i].m_pt.Y(), b.m_vecColl[i].m_pt.Y());
    }
}

/// Version-100 image record: path, use, size, bands, scalar type, composition, GSD, refined flag.
void Image100(CLeBytes& b, const QString& sPath)
{
    // Writes one image of 1024 by 1024 pixels, in use, with one band. The version-105 record
    // starts with the same fields and goes on with band lists and a rectangle, so these bytes suit
    // the early versions alone.
    b.Str(sPath.toUtf8()).I32(1).I32(1024).I32(1024).I32(1).I32(3).Str("PAN").F64(0.7).I32(0);
}

// Common ground for the tests: folder, message boxes, window and project state. m_state holds a
// pointer to m_ui and is declared after it, so it is destroyed first, while the window and the
// message box service still exist. Keep that order when adding members.
class ProjectFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        CPQProjection::FillDatumTable(); // the main window's constructor does it
        m_state.SetUi(&m_ui);
    }
    // Triplet(1) is pleiades-triplet/img_01.tif. The numbers run from 1 while project image
    // indices run from 0, so Triplet(i + 1) belongs to GetImage(i).
    QString Triplet(int i) const { return TestDataPath(QStringLiteral("pleiades-triplet/img_0%1.tif").arg(i)); }
    /// A project folder with the file `<name>.orvex` holding `bytes`.
    QString WriteProject(const QString& sName, const QByteArray& bytes)
    {
        // mkpath succeeds when the folder is already there, so a test may write the same project
        // again with other bytes.
        QDir().mkpath(m_dir.filePath(sName));
        const QString sFile = m_dir.filePath(sName + "/" + sName + ".orvex");
        // An EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(WriteFileBytes(sFile, bytes));
        return sFile;
    }

    QTemporaryDir m_dir;
    CScriptedMessageBoxService m_boxes;
    CMessageBoxServiceGuard m_boxGuard{m_boxes};
    CRecordingUi m_ui;
    CProjectState m_state;
};
}

TEST_F(ProjectFileTest, Version105IsWrittenAndReadAsLaidOut)
{
    // The layout written out field by field: version, the texts of the system, the image count
    // with its records, then the image format of the project. A list is its length followed by its
    // texts, so I32(1).Str("P") is a list with one band. A change in field order or width breaks
    // the comparison even if save and load still agree with each other.
    const QByteArray fixture = CLeBytes()
                                   .I32(105)
                                   .Str("UTM").Str(kWgs84).Str("31 N").Str("Meters")
                                   .Str("").I32(0)
                                   .I32(1)
                                   // image: path, use, size, bands, scalar, composition, GSD, refined
                                   .Str("/moved/away/scene.tif").I32(0).I32(1024).I32(900).I32(1).I32(3).Str("PAN")
                                   .F64(0.7).I32(0)
                                   .Str("").I32(1).Str("P")          // multi-band list, band names
                                   .I32(0).I32(0).I32(1023).I32(899) // rectangle
                                   .I32(1).Str("P").I32(1).Str("P")  // display, matching bands
                                   // project image format
                                   .I32(1).I32(3).Str("PAN").Str("")
                                   .I32(1).Str("P").I32(1).Str("P").I32(1).Str("P")
                                   .Bytes();

    SetUtm31(m_state);
    // Filled by hand instead of through CTRImage::Create, because the path names no existing file.
    // The test hands the image to m_state and does not delete it.
    auto* pImage = new CTRImage(&m_state);
    pImage->m_strPath = "/moved/away/scene.tif";
    // Not in use, unlike the images of the other hand-made records, so that the flag is seen to be
    // stored.
    pImage->m_bUse = 0;
    pImage->m_nWidth = 1024;
    pImage->m_nHeight = 900;
    pImage->m_nBandCount = 1;
    pImage->m_nScalarType = 3;
    pImage->m_strBandComposition = "PAN";
    pImage->m_dGsd = 0.7;
    pImage->m_vecBandNames = pImage->m_vecDisplayBands = pImage->m_vecMatchingBands = {"P"};
    // An ossimIrect includes its last column and row, hence 1023 and 899 for a size of 1024 by
    // 900.
    pImage->m_rect = ossimIrect(0, 0, 1023, 899);
    m_state.AddImage(pImage);
    m_state.m_nBandCount = 1;
    m_state.m_nScalarType = 3;
    m_state.m_strBandComposition = "PAN";
    m_state.m_vecBandNames = m_state.m_vecDisplayBands = m_state.m_vecSelectedBands = {"P"};
    const QString sFile = m_dir.filePath("p.orvex");
    // Saving depends on m_strProjectFile being set, not just on the path given: with no current
    // project the call returns 0.
    EXPECT_EQ(m_state.SaveProject(sFile, 105), 0) << "no project file yet";
    m_state.m_strProjectFile = sFile;
    ASSERT_EQ(m_state.SaveProject(sFile, 105), 1);
    // Compared as hex so that a mismatch prints readable bytes.
    EXPECT_EQ(ReadFileBytes(sFile).toHex(), fixture.toHex());

    // Read back: the moved image stays listed, unusable, with its stored record.
    CProjectState loaded;
    // LoadProject is called directly here, without OpenProject around it, so the test supplies the
    // folder itself.
    loaded.m_strProjectFolder = m_dir.path() + "/";
    ASSERT_EQ(loaded.LoadProject(sFile), 1);
    EXPECT_EQ(loaded.m_nLoadedVersion, 105);
    EXPECT_EQ(loaded.m_nProjectionType, 1);
    EXPECT_EQ(loaded.m_nZone, 31);
    EXPECT_STREQ(loaded.m_datum.name, kWgs84.constData());
    // The file stores the system as texts; a transformation that exists after loading shows that
    // it was rebuilt from them.
    EXPECT_NE(loaded.m_pWgs84ToProject, nullptr);
    ASSERT_EQ(loaded.m_images.size(), 1u);
    const CTRImage& image = *loaded.GetImage(0);
    // No geometry is what marks the image as unusable: its record is kept although the file cannot
    // be opened.
    EXPECT_EQ(image.m_pGeometry, nullptr);
    EXPECT_EQ(image.GetName(), "scene");
    EXPECT_EQ(image.m_bUse, 0);
    EXPECT_EQ(image.GetSize(), std::make_pair(1024, 900));
    EXPECT_EQ(image.GetImageRect(), ossimIrect(0, 0, 1023, 899));
    EXPECT_EQ(image.GetMatchingBands(), std::vector<QString>{"P"});
    EXPECT_EQ(loaded.m_strBandComposition, "PAN");
    EXPECT_EQ(loaded.m_vecSelectedBands, std::vector<QString>{"P"});
    // An index outside the list gives null on both sides, which callers can test for.
    EXPECT_EQ(loaded.GetImage(-1), nullptr);
    EXPECT_EQ(loaded.GetImage(1), nullptr);

    // An undefined system is stored by its texts and read back undefined.
    m_state.ResetProject();
    // Set again after the reset, since a save without a current project file is refused.
    m_state.m_strProjectFile = sFile;
    ASSERT_EQ(m_state.SaveProject(sFile, 105), 1);
    // With nothing defined, the words "Not Defined" and "Non Definito" are themselves part of the
    // file format. The empty lists and zero counts show that an empty project still writes its
    // whole layout.
    EXPECT_EQ(ReadFileBytes(sFile).toHex(),
              CLeBytes().I32(105).Str("Not Defined").Str("Non Definito").Str("Not Defined").Str("Meters")
                  .Str("").I32(0).I32(0).I32(0).I32(0).Str("").Str("").I32(0).I32(0).I32(0).Bytes().toHex());
    // Loads into the state that still holds the first project, so the values below also show that
    // the former projection, datum and zone are replaced.
    ASSERT_EQ(loaded.LoadProject(sFile), 1);
    EXPECT_EQ(loaded.m_nProjectionType, -1);
    EXPECT_EQ(loaded.m_datum.code, -1);
    EXPECT_EQ(loaded.m_nZone, 0);
    EXPECT_EQ(loaded.m_nUnits, 0);
    EXPECT_EQ(loaded.m_pWgs84ToProject, nullptr);
}

TEST_F(ProjectFileTest, TripletProjectSurvivesSaveResetAndReopen)
{
    // NewProject makes the folder, writes a first project file into it and reports the project to
    // the window once, which the next lines check.
    ASSERT_EQ(m_state.NewProject(m_dir.path(), "block"), 1);
    const QString sFolder = m_dir.path() + "/block/";
    EXPECT_EQ(m_state.m_strProjectFolder, sFolder);
    EXPECT_TRUE(QFileInfo::exists(sFolder + "block.orvex"));
    ASSERT_EQ(m_ui.m_statuses.size(), 1u);
    EXPECT_EQ(m_ui.m_statuses[0], sFolder + "block");

    for (int i = 1; i <= 3; ++i)
    {
        CTRImage* pImage = CTRImage::Create(&m_state, Triplet(i));
        ASSERT_NE(pImage, nullptr);
        m_state.AddImage(pImage);
    }
    // Both changes differ from what the images get when created, so the reopened values must come
    // from the project file and not from reading the images again.
    m_state.GetImage(2)->m_bUse = 0;
    m_state.GetImage(1)->m_vecMatchingBands = {"P", "Q"};
    m_state.m_nBandCount = 1;
    m_state.m_nScalarType = m_state.GetImage(0)->m_nScalarType;
    m_state.m_vecBandNames = m_state.GetImage(0)->m_vecBandNames;
    // Display and matching bands of the project are the same list here, which is why one saved
    // copy serves for both checks later.
    m_state.m_vecDisplayBands = m_state.m_vecSelectedBands = m_state.GetImage(0)->m_vecDisplayBands;
    SetUtm31(m_state);
    // Settings are given as text by property name; "2.5" has to arrive as the number 2.5 after
    // reopening. They have a file of their own next to the project file.
    m_state.m_settings.SetValues("Inlier threshold (pixel)", {"2.5"});
    ASSERT_EQ(m_state.m_settings.Save(sFolder + "settings.ini"), 1);

    // Tie points as the search and the point commands leave them: points with entities.
    COverviewDrawing ov;
    // Comes before the points, so that their entities are created in this drawing and registered
    // in its maps by handle.
    ASSERT_EQ(ov.CreateDrawing(&m_state), 1);
    // The second member of each pair is the manual mark: points 1 and 2 are automatic, point 3 is
    // manual.
    for (auto [pPoint, bManual] : {std::pair{TiePoint(1, "1", {{0, 10.5, 20.5}, {1, 30.5, 40.5}, {2, 50.5, 60.5}}), 0},
                                   {TiePoint(2, "two", {{1, 11.0, 12.0}, {2, 13.0, 14.0}}), 0},
                                   {TiePoint(3, "m3", {{0, 1.0, 2.0}, {2, 3.0, 4.0}}), 1}})
    {
        // A tie point lives in two places: the list holds the point, and its entity holds the
        // manual mark. The mark decides which of the two files the point is saved to, so a point
        // without entity would lack that information.
        m_state.m_tiePoints.push_back(pPoint);
        m_state.AddTiePointEntity(pPoint, bManual);
    }
    ASSERT_EQ(m_state.SaveAutomaticTiePoints(), 1);
    ASSERT_EQ(m_state.SaveManualTiePoints(), 1);
    // Full copies, not pointers, because the reset further down empties the list.
    std::map<int, CTRPoint> savedPoints;
    for (const CTRPoint* p : m_state.m_tiePoints)
        savedPoints[p->m_nId] = *p;
    std::map<QString, CGroundPt*> gcps, cps;
    auto* pGcp = new CGroundPt;
    pGcp->m_dX = 705315.0;
    pGcp->m_dY = 4793906.5;
    pGcp->m_dZ = 210.0;
    pGcp->m_bUsed = 1;
    // A temporary source: the ground point takes a copy of it, and the unique_ptr deletes the
    // original.
    const std::unique_ptr<CTRPoint> gcpPoint(TiePoint(20, "G20", {{0, 100.0, 200.0}, {1, 110.0, 210.0}, {2, 120.0, 220.0}}));
    pGcp->m_point = *gcpPoint;
    gcps["G20"] = pGcp;
    // Starts as a copy of the control point and then differs in id, name, variance and use, so
    // that a mix-up of the two point files would show.
    auto* pCp = new CGroundPt(*pGcp);
    pCp->m_point.m_nId = 21;
    pCp->m_point.SetName("C21");
    pCp->m_point.m_dVarXY = 0.25;
    pCp->m_bUsed = 0;
    cps["C21"] = pCp;
    // Copied before the deletes below, to compare with the points read back later.
    const CGroundPt savedGcp = *pGcp, savedCp = *pCp;
    ASSERT_EQ(SaveGroundPoints(sFolder + PointFiles::GcpFile, &gcps), 1);
    ASSERT_EQ(SaveGroundPoints(sFolder + PointFiles::CheckPointFile, &cps), 1);
    delete pGcp;
    delete pCp;
    ASSERT_EQ(m_state.OnSaveProject(), 1);
    // A snapshot by value of what the project file stores for an image; the CTRImage objects do
    // not survive the reset.
    struct SImage
    {
        QString sPath;
        int bUse, nBands, nScalar;
        std::pair<int, int> size;
        ossimIrect rect;
        double dGsd;
        QString sComposition;
        std::vector<QString> names, display, matching;
    };
    std::vector<SImage> savedImages;
    for (const CTRImage* p : m_state.m_images)
        savedImages.push_back({p->GetPath(), p->m_bUse, p->m_nBandCount, p->m_nScalarType, p->GetSize(),
                               p->GetImageRect(), p->m_dGsd, p->GetBandComposition(), p->GetBandNames(),
                               p->GetDisplayBands(), p->GetMatchingBands()});
    const std::vector<QString> savedBands = m_state.m_vecBandNames, savedDisplay = m_state.m_vecDisplayBands;
    const CZelTrovikSettings savedSettings = m_state.m_settings;

    m_state.RefreshGcpEntities(0);
    m_state.RefreshCheckPointEntities(0);
    ASSERT_GT(CadCountEntities(ov.m_hDrawing), 0);
    m_state.ResetProject();
    EXPECT_EQ(CadCountEntities(ov.m_hDrawing), 0) << "every point entity and picture erased";
    // An entry left in one of these maps would lead to a point or entity that is gone, so the maps
    // of the state and those of the drawing have to be emptied together.
    EXPECT_TRUE(m_state.m_mapTiePointEnts.empty());
    EXPECT_TRUE(m_state.m_mapGcpEnts.empty());
    EXPECT_TRUE(m_state.m_mapCheckPointEnts.empty());
    EXPECT_TRUE(ov.m_mapTpByHandle.empty());
    EXPECT_TRUE(ov.m_mapGcpByHandle.empty());
    EXPECT_TRUE(ov.m_mapCpByHandle.empty());
    EXPECT_TRUE(m_state.m_tiePoints.empty());
    EXPECT_TRUE(m_state.m_mapGcp.empty());
    EXPECT_TRUE(m_state.m_images.empty());
    EXPECT_TRUE(m_state.m_strProjectFolder.isEmpty());
    EXPECT_EQ(m_state.m_nProjectionType, -1);
    EXPECT_EQ(m_state.m_pWgs84ToProject, nullptr);

    ASSERT_EQ(m_state.OpenProject(sFolder + "block.orvex"), 1);
    EXPECT_TRUE(m_boxes.Shown().empty());
    // One call in the whole test: opening asks for the footprints, while creating, saving and
    // resetting the project did not.
    EXPECT_EQ(m_ui.m_nFootprints, 1);
    EXPECT_EQ(m_ui.m_statuses.back(), sFolder + "block");
    EXPECT_EQ(m_state.m_strProjectName, "block");
    ASSERT_EQ(m_state.m_images.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const CTRImage& p = *m_state.GetImage(i);
        const SImage& saved = savedImages[i];
        EXPECT_EQ(p.GetPath(), Triplet(i + 1));
        // The image files are in place this time, so each one gets its geometry, in contrast to a
        // moved image.
        EXPECT_NE(p.m_pGeometry, nullptr);
        EXPECT_EQ(p.GetPath(), saved.sPath);
        EXPECT_EQ(p.m_bUse, saved.bUse);
        EXPECT_EQ(p.m_nBandCount, saved.nBands);
        EXPECT_EQ(p.m_nScalarType, saved.nScalar);
        EXPECT_EQ(p.GetSize(), saved.size);
        EXPECT_EQ(p.GetImageRect(), saved.rect);
        EXPECT_EQ(p.m_dGsd, saved.dGsd);
        EXPECT_EQ(p.GetBandComposition(), saved.sComposition);
        EXPECT_EQ(p.GetBandNames(), saved.names);
        EXPECT_EQ(p.GetDisplayBands(), saved.display);
        EXPECT_EQ(p.GetMatchingBands(), saved.matching);
    }
    EXPECT_EQ(m_state.m_nProjectionType, 1);
    EXPECT_EQ(m_state.m_nZone, 31);
    EXPECT_STREQ(m_state.m_datum.name, kWgs84.constData());
    EXPECT_EQ(m_state.m_nUnits, 0);
    EXPECT_NE(m_state.m_pWgs84ToProject, nullptr);
    EXPECT_EQ(m_state.m_nBandCount, 1);
    EXPECT_EQ(m_state.m_vecBandNames, savedBands);
    EXPECT_EQ(m_state.m_vecDisplayBands, savedDisplay);
    EXPECT_EQ(m_state.m_vecSelectedBands, savedDisplay);
    EXPECT_EQ(m_state.m_settings.m_dInlierThreshold, 2.5);
    // Goes through the settings by group and name, so a property added later is covered without
    // touching this test.
    for (const QString& sGroup : savedSettings.GroupNames())
        for (const QString& sName : savedSettings.GroupProperties(sGroup))
            EXPECT_EQ(m_state.m_settings.Values(sName), savedSettings.Values(sName)) << sName.toStdString();
    ASSERT_EQ(m_state.m_tiePoints.size(), 3u);
    // Looked up by id, because the order of the list after loading is not what is tested. The size
    // check after the loop makes sure that no two points share an id.
    std::map<int, const CTRPoint*> byId;
    for (const CTRPoint* p : m_state.m_tiePoints)
    {
        byId[p->m_nId] = p;
        ASSERT_TRUE(savedPoints.count(p->m_nId));
        ExpectSamePoint(*p, savedPoints.at(p->m_nId));
    }
    ASSERT_EQ(byId.size(), 3u);
    ASSERT_EQ(m_state.m_mapTiePointEnts.size(), 3u);
    EXPECT_EQ(m_state.m_mapTiePointEnts.at(3)->m_bManual, 1);
    EXPECT_EQ(m_state.m_mapTiePointEnts.at(1)->m_bManual, 0);
    // Pointer equality: the entity refers to the point in the list and not to a copy, so a change
    // to the point is seen through both.
    EXPECT_EQ(m_state.m_mapTiePointEnts.at(1)->m_pPoint, byId.at(1));
    EXPECT_EQ(ov.m_mapTpByHandle.size(), 3u);
    ASSERT_EQ(m_state.m_mapGcpEnts.size(), 1u);
    // Entities are found by the numeric id of the point, the ground points themselves by name: 20
    // and "G20" are the same point.
    EXPECT_EQ(m_state.m_mapGcpEnts.at(20)->m_pGroundPt, m_state.m_mapGcp.at("G20"));
    ASSERT_EQ(m_state.m_mapGcp.size(), 1u);
    ASSERT_EQ(m_state.m_mapCheckPoints.size(), 1u);
    for (auto [pLoaded, pSaved] : {std::pair{m_state.m_mapGcp.at("G20"), &savedGcp},
                                   {m_state.m_mapCheckPoints.at("C21"), &savedCp}})
    {
        EXPECT_EQ(pLoaded->m_dX, pSaved->m_dX);
        EXPECT_EQ(pLoaded->m_dY, pSaved->m_dY);
        EXPECT_EQ(pLoaded->m_dZ, pSaved->m_dZ);
        EXPECT_EQ(pLoaded->m_bUsed, pSaved->m_bUsed);
        ExpectSamePoint(pLoaded->m_point, pSaved->m_point);
    }

    // Removing the middle image drops its observations and renumbers those of the last image.
    m_state.RemoveImage(1);
    ASSERT_EQ(m_state.m_images.size(), 2u);
    EXPECT_EQ(m_state.GetImage(1)->GetPath(), Triplet(3));
    EXPECT_EQ(m_state.m_bImagesChanged, 1);
    std::vector<int> images;
    for (const CTRColl& c : byId.at(1)->m_vecColl)
        images.push_back(c.m_nImage);
    EXPECT_EQ(images, (std::vector<int>{0, 1}));
    // 50.5 was measured on the last image, so the observation was renumbered and not replaced by
    // that of the removed image.
    EXPECT_EQ(byId.at(1)->m_vecColl[1].m_pt.X(), 50.5);
    images.clear();
    for (const CTRColl& c : m_state.m_mapGcp.at("G20")->m_point.m_vecColl)
        images.push_back(c.m_nImage);
    EXPECT_EQ(images, (std::vector<int>{0, 1}));
    // Point 2 kept only its image-2 observation: it goes with its entity.
    EXPECT_EQ(m_state.m_tiePoints.size(), 2u);
    EXPECT_EQ(m_state.m_mapTiePointEnts.count(2), 0u);
    m_state.RemoveImage(5); // outside: nothing
    EXPECT_EQ(m_state.m_images.size(), 2u);

    // Removing the last images clears the tie points and the transformations too.
    m_state.RemoveImage(0);
    // The same index again: after the first removal the remaining image moved to position 0.
    m_state.RemoveImage(0);
    EXPECT_TRUE(m_state.m_images.empty());
    EXPECT_TRUE(m_state.m_tiePoints.empty());
    EXPECT_TRUE(m_state.m_mapTiePointEnts.empty());
    EXPECT_EQ(m_state.m_pWgs84ToProject, nullptr);
    // Ground points stay in the project without observations, whereas tie points, which mean
    // nothing without them, are removed.
    EXPECT_TRUE(m_state.m_mapGcp.at("G20")->m_point.m_vecColl.empty()) << "no observation names a removed image";
}

// Remove and Remove All change the image numbers the point files hold: after Save and Open
// every observation is still on the image it was measured on. Without a coordinate system the
// tie points are not loaded, and their files are renumbered as they stand.
TEST_F(ProjectFileTest, RemovedImagesLeaveEveryStoredObservationOnItsImageAfterSaveAndOpen)
{
    // Observations by image (A, B, C of the triplet) for each point; B's are the ones to lose.
    using SObs = std::map<int, std::pair<double, double>>;
    const SObs gcpObs{{1, {100.0, 200.0}}, {2, {110.0, 210.0}}, {3, {120.0, 220.0}}};
    const SObs cpObs{{2, {310.0, 320.0}}, {3, {330.0, 340.0}}};
    const SObs autoObs{{1, {10.5, 20.5}}, {2, {30.5, 40.5}}, {3, {50.5, 60.5}}};
    const SObs manualObs{{1, {1.0, 2.0}}, {3, {3.0, 4.0}}};
    // Seen on A and B alone: without B one observation is left, too few for a tie point, so it is
    // expected to vanish.
    const SObs manualOnAB{{1, {5.0, 6.0}}, {2, {7.0, 8.0}}};
    const struct
    {
        const char* name;
        bool bCoordinates;
        bool bRemoveAll;
    } cases[] = {{"remove", true, false}, {"undefined", false, false}, {"all", true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A state of its own for each case, with no window attached, so that nothing carries over
        // from the case before.
        CProjectState state;
        ASSERT_EQ(state.NewProject(m_dir.path(), c.name), 1);
        const QString sFolder = state.m_strProjectFolder;
        for (int i = 1; i <= 3; ++i)
            state.AddImage(CTRImage::Create(&state, Triplet(i)));
        if (c.bCoordinates)
            SetUtm31(state);
        ASSERT_EQ(state.m_settings.Save(sFolder + "settings.ini"), 1);
        // Turns the triplet numbers into project indices by subtracting 1, which holds as long as
        // the three images are in their first order.
        auto point = [](int nId, const char* szName, const SObs& obs) {
            std::vector<std::tuple<int, double, double>> colls;
            for (auto [nImage, pos] : obs)
                colls.emplace_back(nImage - 1, pos.first, pos.second);
            return TiePoint(nId, szName, colls);
        };
        for (auto [pPoint, bManual] : {std::pair{point(1, "auto", autoObs), 0},
                                       {point(2, "manual", manualObs), 1},
                                       {point(3, "manual AB", manualOnAB), 1}})
        {
            state.m_tiePoints.push_back(pPoint);
            state.AddTiePointEntity(pPoint, bManual);
        }
        ASSERT_EQ(state.SaveAutomaticTiePoints(), 1);
        ASSERT_EQ(state.SaveManualTiePoints(), 1);
        // The points go into the maps of the state this time and the test does not delete them;
        // the same maps are then written to the two point files.
        for (auto [pMap, sName, obs] :
             {std::tuple{&state.m_mapGcp, "G", gcpObs}, {&state.m_mapCheckPoints, "C", cpObs}})
        {
            auto* pGp = new CGroundPt;
            const std::unique_ptr<CTRPoint> p(point(sName[0] == 'G' ? 20 : 21, sName, obs));
            pGp->m_point = *p;
            (*pMap)[sName] = pGp;
        }
        ASSERT_EQ(SaveGroundPoints(sFolder + PointFiles::GcpFile, &state.m_mapGcp), 1);
        ASSERT_EQ(SaveGroundPoints(sFolder + PointFiles::CheckPointFile, &state.m_mapCheckPoints), 1);
        // What was on disk is loaded as Open loads it, then B (or every image) is removed.
        ASSERT_EQ(state.OnSaveProject(), 1);
        // Opening first matters for the case without a coordinate system: the tie points are then
        // not in memory, so the removal has to renumber the observations inside their files.
        ASSERT_EQ(state.OpenProject(sFolder + c.name + ".orvex"), 1);
        if (c.bRemoveAll)
            state.ClearAllImages();
        else
            state.RemoveImage(1);
        ASSERT_EQ(state.OnSaveProject(), 1);

        // A fresh state sees nothing but the files, so numbers corrected in memory alone would
        // fail here.
        CProjectState reopened;
        ASSERT_EQ(reopened.OpenProject(sFolder + c.name + ".orvex"), 1);
        std::vector<QString> paths;
        for (const CTRImage* pImage : reopened.m_images)
            paths.push_back(pImage->GetPath());
        // Expected: each observation of a kept image, on that image's new index.
        auto expect = [&](const CTRPoint& loaded, SObs obs) {
            SCOPED_TRACE(loaded.m_szName);
            obs.erase(2);
            if (c.bRemoveAll)
                obs.clear();
            ASSERT_EQ(loaded.m_vecColl.size(), obs.size());
            for (const CTRColl& coll : loaded.m_vecColl)
            {
                ASSERT_GE(coll.m_nImage, 0);
                ASSERT_LT(coll.m_nImage, static_cast<int>(paths.size()));
                // Goes from index to path to triplet number. After B is removed, paths holds
                // images 1 and 3, so an observation with index 1 maps to 3, and for the control
                // point its position must be 120, 220.
                const int nOriginal = paths[coll.m_nImage] == Triplet(1)   ? 1
                                      : paths[coll.m_nImage] == Triplet(3) ? 3
                                                                           : 2;
                ASSERT_TRUE(obs.count(nOriginal)) << "observation on image " << nOriginal;
                EXPECT_EQ(coll.m_pt.X(), obs.at(nOriginal).first);
                EXPECT_EQ(coll.m_pt.Y(), obs.at(nOriginal).second);
            }
        };
        EXPECT_EQ(paths,
                  c.bRemoveAll ? std::vector<QString>{} : (std::vector<QString>{Triplet(1), Triplet(3)}));
        expect(reopened.m_mapGcp.at("G")->m_point, gcpObs);
        expect(reopened.m_mapCheckPoints.at("C")->m_point, cpObs);

        // The tie points as the files hold them (without a coordinate system none are loaded).
        std::map<QString, std::unique_ptr<CTRPoint>> tiePoints;
        // Both files are read straight from disk into one map by name, which works because the
        // three names differ.
        for (const QString* pFile : {&PointFiles::AutomaticTiePointsFile, &PointFiles::ManualTiePointsFile})
        {
            std::vector<std::unique_ptr<CTRPoint>> read;
            QString sError;
            ASSERT_EQ(ReadTiePointsFile(sFolder + *pFile, read, nullptr, sError), 1);
            EXPECT_TRUE(sError.isEmpty());
            for (auto& p : read)
                tiePoints[p->m_szName] = std::move(p);
        }
        if (c.bRemoveAll)
        {
            // Removing all images has to empty the tie-point files too; otherwise old observations
            // would attach themselves to images added later.
            EXPECT_TRUE(tiePoints.empty());
            continue;
        }
        ASSERT_EQ(tiePoints.size(), 2u) << "the manual point left on A alone goes";
        expect(*tiePoints.at("auto"), autoObs);
        expect(*tiePoints.at("manual"), manualObs);
        // Two points in the files, but in memory only where a coordinate system was set.
        EXPECT_EQ(reopened.m_tiePoints.size(), c.bCoordinates ? 2u : 0u);
    }
}

// A point file damaged inside a record keeps the points read until then, the operator is told
// how many, and the damaged file stays beside the one the next save writes.
TEST_F(ProjectFileTest, DamagedPointFileKeepsThePointsReadAndTheFileAsDamaged)
{
    for (const QString* pFile : {&PointFiles::GcpFile, &PointFiles::AutomaticTiePointsFile})
    {
        SCOPED_TRACE(pFile->toStdString());
        // Compares addresses, which is enough since the loop runs over the two constants
        // themselves. The flag then selects the matching writer, container and saver, so both
        // formats pass through the same steps.
        const bool bGcp = pFile == &PointFiles::GcpFile;
        CProjectState state;
        const QString sName = bGcp ? "gcp" : "tps";
        ASSERT_EQ(state.NewProject(m_dir.path(), sName), 1);
        const QString sFolder = state.m_strProjectFolder;
        for (int i = 1; i <= 2; ++i)
            state.AddImage(CTRImage::Create(&state, Triplet(i)));
        SetUtm31(state);
        ASSERT_EQ(state.m_settings.Save(sFolder + "settings.ini"), 1);
        ASSERT_EQ(state.OnSaveProject(), 1);
        std::vector<CTRPoint*> points;
        std::map<QString, CGroundPt*> map;
        for (int i = 1; i <= 3; ++i)
        {
            // Each pass builds the three points in both forms, as tie points and as ground points
            // with copies; only the form that suits the file is written.
            points.push_back(
                TiePoint(i, ("p" + std::to_string(i)).c_str(), {{0, 1.0 * i, 2.0}, {1, 3.0, 4.0 * i}}));
            map[points.back()->NameText()] = new CGroundPt;
            map[points.back()->NameText()]->m_point = *points.back();
        }
        const QString sPath = sFolder + *pFile;
        ASSERT_EQ(bGcp ? SaveGroundPoints(sPath, &map) : WriteTiePointsFile(&points, sPath, nullptr), 1);
        for (auto& [name, pGp] : map)
            delete pGp;
        for (CTRPoint* p : points)
            delete p;
        const QByteArray whole = ReadFileBytes(sPath);
        // Five bytes less leave the first two records whole and the third incomplete, hence the
        // count of 2 in the checks that follow.
        const QByteArray damaged = whole.left(whole.size() - 5); // the third record cut
        ASSERT_TRUE(WriteFileBytes(sPath, damaged));

        m_boxes.Clear();
        // Damage in a point file is no reason to refuse the project: the open returns 1 and one
        // box tells about it.
        ASSERT_EQ(state.OpenProject(sFolder + sName + ".orvex"), 1);
        EXPECT_EQ(bGcp ? state.m_mapGcp.size() : state.m_tiePoints.size(), 2u);
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_TRUE(m_boxes.Shown()[0].sText.contains("is damaged"))
            << m_boxes.Shown()[0].sText.toStdString();
        EXPECT_TRUE(m_boxes.Shown()[0].sText.contains("2 points were read"));
        EXPECT_EQ(m_boxes.Shown()[0].eIcon, EMsgIcon::Exclamation);
        // The copy has to hold the damaged bytes themselves, not a file written again from the two
        // points that were read.
        EXPECT_EQ(ReadFileBytes(sPath + ".damaged"), damaged);

        // Writes the two surviving points over the damaged file, so the next open finds a complete
        // file and shows no box.
        ASSERT_EQ(bGcp ? SaveGroundPoints(sPath, &state.m_mapGcp) : state.SaveAutomaticTiePoints(), 1);
        EXPECT_EQ(ReadFileBytes(sPath + ".damaged"), damaged) << "the damaged file stays beside the new one";
        m_boxes.Clear();
        ASSERT_EQ(state.OpenProject(sFolder + sName + ".orvex"), 1);
        EXPECT_TRUE(m_boxes.Shown().empty()) << "the saved file is whole";
        EXPECT_EQ(bGcp ? state.m_mapGcp.size() : state.m_tiePoints.size(), 2u);

        // A second damage gets a copy of its own; the same damage opened twice is kept once; a
        // copy the disk has no room for is told, and the earlier copies stay.
        const QByteArray saved = ReadFileBytes(sPath);
        // Cut at another length, so the content differs from the first copy and needs a name of
        // its own.
        const QByteArray damagedAgain = saved.left(saved.size() - 9);
        ASSERT_TRUE(WriteFileBytes(sPath, damagedAgain));
        // The second open meets the same bytes again and has to name the same copy; the later
        // check for ".damaged.3" confirms that no further one was made.
        for (int nOpen = 0; nOpen < 2; ++nOpen)
        {
            m_boxes.Clear();
            ASSERT_EQ(state.OpenProject(sFolder + sName + ".orvex"), 1);
            ASSERT_EQ(m_boxes.Shown().size(), 1u);
            EXPECT_TRUE(m_boxes.Shown()[0].sText.contains("kept as '" + sPath + ".damaged.2'"));
        }
        EXPECT_EQ(ReadFileBytes(sPath + ".damaged"), damaged);
        EXPECT_EQ(ReadFileBytes(sPath + ".damaged.2"), damagedAgain);
        EXPECT_FALSE(QFileInfo::exists(sPath + ".damaged.3"));
        const QByteArray third = saved.left(saved.size() - 13);
        ASSERT_TRUE(WriteFileBytes(sPath, third));
        // The limit is one byte below the size of the copy, so writing it must fail. The lambda
        // returns codes for the check outside: 1 when the open failed or the number of boxes was
        // wrong, 2 when the text was not the expected one, 0 when all was right.
        const int nChild = RunWithFileSizeLimit(third.size() - 1, [&] {
            m_boxes.Clear();
            if (!state.OpenProject(sFolder + sName + ".orvex") || m_boxes.Shown().size() != 1)
                return 1;
            return m_boxes.Shown()[0].sText.contains("Unable to keep a copy of it as '" + sPath +
                                                     ".damaged.3': File too large!")
                       ? 0
                       : 2;
        });
        EXPECT_EQ(nChild, 0);
        EXPECT_EQ(ReadFileBytes(sPath + ".damaged"), damaged);
        EXPECT_EQ(ReadFileBytes(sPath + ".damaged.2"), damagedAgain);
        // A copy that failed must not leave a partial file behind, since it would look like a kept
        // one.
        EXPECT_FALSE(QFileInfo::exists(sPath + ".damaged.3"));
    }
}

// A version-102 project whose missing image was stored with size 0 opens, and the version-105
// file it saves opens again with the same image record.
TEST_F(ProjectFileTest, EarlyProjectWithAnEmptyImageRecordSavesAProjectThatOpens)
{
    // The stored bytes are copied into the temporary folder, because the test saves the project
    // over the file it opened.
    const QString sFile = WriteProject("v102", FuzzInput("orvex-v102-missing-image-saves-unopenable.bin"));
    ASSERT_EQ(m_state.OpenProject(sFile), 1);
    ASSERT_EQ(m_state.m_images.size(), 1u);
    const CTRImage& image = *m_state.GetImage(0);
    EXPECT_EQ(image.m_pGeometry, nullptr);
    EXPECT_EQ(image.GetSize(), std::make_pair(0, 0));
    // Taken after opening, whatever it is for an image without size; what counts is that saving
    // and opening again gives the same rectangle.
    const ossimIrect rect = image.GetImageRect();
    ASSERT_EQ(m_state.OnSaveProject(), 1);

    CProjectState reopened;
    // Opened in a second state, so `image` stays valid for the comparison of the paths.
    ASSERT_EQ(reopened.OpenProject(sFile), 1);
    EXPECT_EQ(reopened.m_nLoadedVersion, 105);
    ASSERT_EQ(reopened.m_images.size(), 1u);
    EXPECT_EQ(reopened.GetImage(0)->GetImageRect(), rect);
    EXPECT_EQ(reopened.GetImage(0)->GetPath(), image.GetPath());
    EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(ProjectFileTest, Version100ProjectIsFilteredOnceAndSavedAs105)
{
    CLeBytes b;
    // In this early layout the image count follows directly after the four texts of the system;
    // version 105 has a text and a number in between.
    b.I32(100).Str("UTM").Str(kWgs84).Str("31 N").Str("Meters").I32(3);
    for (int i = 1; i <= 3; ++i)
        Image100(b, Triplet(i));
    const QString sFile = WriteProject("old", b.Bytes());
    const QString sFolder = QFileInfo(sFile).path() + "/";

    // 20 automatic points shared by images 0 and 1 (a shift), point 7 far off; two manual points.
    std::vector<CTRPoint*> automatic, manual;
    // A fixed seed repeats the same points in each run, so a failure can be reproduced.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    for (int i = 0; i < 20; ++i)
    {
        const double x = u(rng), y = u(rng);
        // Image 1 is image 0 shifted by 12 columns and -7 rows. Point 7 is shifted by 92 columns
        // instead, which makes it the one observation that does not fit the others.
        automatic.push_back(TiePoint(i, "", {{0, x, y}, {1, x + 12.0 + (i == 7 ? 80.0 : 0.0), y - 7.0}}));
    }
    // The manual points agree with no common shift and must survive all the same, because the
    // filter works on the automatic file.
    manual.push_back(TiePoint(100, "m", {{0, 5.0, 5.0}, {2, 6.0, 6.0}}));
    manual.push_back(TiePoint(101, "n", {{1, 5.0, 5.0}, {2, 6.0, 6.0}}));
    ASSERT_EQ(WriteTiePointsFile(&automatic, sFolder + PointFiles::AutomaticTiePointsFile, nullptr), 1);
    ASSERT_EQ(WriteTiePointsFile(&manual, sFolder + PointFiles::ManualTiePointsFile, nullptr), 1);
    for (CTRPoint* p : automatic)
        delete p;
    for (CTRPoint* p : manual)
        delete p;
    // A leftover of the early version with arbitrary content; opening is expected to delete it.
    ASSERT_TRUE(WriteFileBytes(sFolder + "RawTiePoints.dat", "raw\r\n"));

    ASSERT_EQ(m_state.OpenProject(sFile), 1);
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_EQ(m_state.m_nLoadedVersion, 100);
    EXPECT_FALSE(QFileInfo::exists(sFolder + "RawTiePoints.dat"));
    // The file starts with its version as four little-endian bytes, so this shows that opening has
    // already rewritten it as 105, while m_nLoadedVersion still tells what was read.
    EXPECT_EQ(ReadFileBytes(sFile).left(4), CLeBytes().I32(105).Bytes());
    std::vector<std::unique_ptr<CTRPoint>> read;
    QString sError;
    ASSERT_EQ(ReadTiePointsFile(sFolder + PointFiles::AutomaticTiePointsFile, read, nullptr, sError), 1);
    // Twenty points less the outlier, checked in the file itself and then by id.
    EXPECT_EQ(read.size(), 19u);
    for (const auto& p : read)
        EXPECT_NE(p->m_nId, 7);
    EXPECT_EQ(m_state.m_tiePoints.size(), 21u) << "19 automatic and 2 manual points, each once";
    // The early project takes its image format from its images.
    EXPECT_EQ(m_state.m_nBandCount, 1);
    EXPECT_FALSE(m_state.m_vecDisplayBands.empty());
    EXPECT_EQ(m_state.m_vecSelectedBands, m_state.m_vecDisplayBands);

    // Opened again as version 105, nothing is filtered or rewritten.
    ASSERT_EQ(m_state.OpenProject(sFile), 1);
    EXPECT_EQ(m_state.m_nLoadedVersion, 105);
    EXPECT_EQ(m_state.m_tiePoints.size(), 21u);
}

// A damaged tie-point file read twice while an early project opens (loaded, then filtered):
// the open ends with the bar empty.
TEST_F(ProjectFileTest, DamagedTiePointFileLeavesTheBarEmpty)
{
    struct SLastPosition : CProgressSink
    {
        void SetRange(int, int) override {}
        void SetPos(int n) override { nPos = n; }
        void ResetTimer() override {}
        void SetOperationText(const QString&) override {}
        // Starts at a value other than 0, so the final check also proves that a position was
        // reported.
        int nPos = -1;
    } bar;
    CLeBytes b;
    b.I32(100).Str("UTM").Str(kWgs84).Str("31 N").Str("Meters").I32(1);
    Image100(b, Triplet(1));
    const QString sFile = WriteProject("damaged", b.Bytes());
    const QString sTps = QFileInfo(sFile).path() + "/" + PointFiles::AutomaticTiePointsFile;
    std::vector<CTRPoint*> points;
    // The project has a single image, so both observations of a point refer to index 0 and each
    // point still has two.
    for (int i = 0; i < 10; ++i)
        points.push_back(TiePoint(i, "", {{0, 10.0 * i, 5.0}, {0, 10.0 * i, 6.0}}));
    ASSERT_EQ(WriteTiePointsFile(&points, sTps, nullptr), 1);
    for (CTRPoint* p : points)
        delete p;
    const QByteArray bytes = ReadFileBytes(sTps);
    // Two thirds of the bytes leave some points readable and stop the reader before the tenth, in
    // the middle of its progress.
    ASSERT_TRUE(WriteFileBytes(sTps, bytes.left(bytes.size() * 2 / 3)));

    m_state.SetProgressSink(&bar);
    ASSERT_EQ(m_state.OpenProject(sFile), 1);
    // The bar is local to the test and m_state outlives it, so the pointer must be taken back.
    m_state.SetProgressSink(nullptr);
    EXPECT_EQ(bar.nPos, 0);
}

TEST_F(ProjectFileTest, FailedOpensGiveTheirMessagesAndLeaveNoProject)
{
    CLeBytes moved101;
    // Versions differ in how they treat a missing image: this one fails to open, while the
    // version-105 project in the first test keeps the image in its list.
    moved101.I32(101).Str("UTM").Str(kWgs84).Str("31 N").Str("Meters").I32(1);
    Image100(moved101, "/moved/away/img.tif");
    CLeBytes good;
    good.I32(101).Str("UTM").Str(kWgs84).Str("31 N").Str("Meters").I32(1);
    Image100(good, Triplet(1));
    // The record ends with a four-byte number, so three bytes less leave one byte of it: the file
    // breaks off inside the last field.
    const QByteArray truncated = good.Bytes().left(good.Bytes().size() - 3);
    // One above the version that is written at present, so it has to be refused without reading
    // on.
    const QByteArray future = CLeBytes().I32(106).Str("UTM").Bytes();
    struct SCase
    {
        const char* pszWhat;
        QByteArray bytes;
    } cases[] = {
        {"a version-101 project whose image was moved", moved101.Bytes()},
        {"a truncated file", truncated},
        {"a version this program does not know", future},
        {"an image count larger than the file", CLeBytes().I32(105).Str("").Str("").Str("").Str("").Str("").I32(0)
                                                     .I32(1000000).Bytes()},
    };
    // The cases share one folder and one state, so each also shows that the failure before it left
    // nothing behind.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        m_boxes.Clear();
        const QString sFile = WriteProject("bad", c.bytes);
        EXPECT_EQ(m_state.OpenProject(sFile), 0);
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].sText, "Unable to open project!");
        EXPECT_EQ(m_boxes.Shown()[0].eIcon, EMsgIcon::Exclamation);
        // A failed open ends with no project at all: images, folder and system are back to their
        // empty values, and nothing that was read before the error remains.
        EXPECT_TRUE(m_state.m_images.empty());
        EXPECT_TRUE(m_state.m_strProjectFolder.isEmpty());
        EXPECT_EQ(m_state.m_nProjectionType, -1);
    }
    m_boxes.Clear();
    // A file that does not exist is told apart from one that cannot be read, by a message of its
    // own.
    EXPECT_EQ(m_state.OpenProject(m_dir.filePath("none.orvex")), 0);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].sText, "Unable to find project!");

    // A path stored by the Windows build: the title comes out right, the image counts as moved.
    CLeBytes windows;
    windows.I32(105).Str("UTM").Str(kWgs84).Str("31 N").Str("Meters").Str("").I32(0).I32(1);
    // The lists have length 0 here, but the rectangle is complete, as the layout requires it. The
    // flag after the GSD is 1 in this record, unlike in Image100.
    windows.Str("C:\\Data\\Block\\img_01.tif").I32(1).I32(1024).I32(1024).I32(1).I32(3).Str("PAN").F64(0.7).I32(1)
        .Str("").I32(0).I32(0).I32(0).I32(1023).I32(1023).I32(0).I32(0);
    windows.I32(1).I32(3).Str("PAN").Str("").I32(0).I32(0).I32(0);
    m_boxes.Clear();
    ASSERT_EQ(m_state.OpenProject(WriteProject("win", windows.Bytes())), 1);
    ASSERT_EQ(m_state.m_images.size(), 1u);
    EXPECT_EQ(m_state.GetImage(0)->GetName(), "img_01");
    // Backslashes come back as slashes, which also lets the name and the path of the refined model
    // be split off on systems where a backslash is an ordinary character.
    EXPECT_EQ(m_state.GetImage(0)->GetPath(), "C:/Data/Block/img_01.tif");
    EXPECT_EQ(m_state.GetImage(0)->GetRefinedModelPath(), "C:/Data/Block/img_01.geom");
    EXPECT_EQ(m_state.GetImage(0)->m_pGeometry, nullptr);
}

TEST_F(ProjectFileTest, NewRefusesNamesThatLeaveTheParentAndFoldersThatExist)
{
    // Both kinds of separator are refused on each platform, along with the two names that stand
    // for an existing folder and the empty name.
    for (const char* pszName : {"../escape", "a/b", "a\\b", "..", ".", ""})
    {
        SCOPED_TRACE(pszName);
        m_boxes.Clear();
        EXPECT_EQ(m_state.NewProject(m_dir.path(), pszName), 0);
        ASSERT_EQ(m_boxes.Shown().size(), 1u);
        EXPECT_TRUE(m_boxes.Shown()[0].sText.startsWith("Invalid project name"));
    }
    // Where "../escape" would have ended up: next to the temporary folder instead of inside it.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(m_dir.path()).path() + "/escape"));

    QDir().mkdir(m_dir.filePath("taken"));
    m_boxes.Clear();
    // An existing folder is refused even when it is empty, so New cannot take over files that are
    // already there.
    EXPECT_EQ(m_state.NewProject(m_dir.path(), "taken"), 0);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].sText, "Unable to create '" + m_dir.path() + "/taken/' folder!\n"
                                        "Directory already exists or no privilege to write it.");
    EXPECT_TRUE(m_state.m_strProjectFolder.isEmpty());
    // No status reached the window in any of the refused attempts.
    EXPECT_TRUE(m_ui.m_statuses.empty());

    // Two dots inside a name stay inside the parent, as the New dialog accepts them.
    m_boxes.Clear();
    ASSERT_EQ(m_state.NewProject(m_dir.path(), "v1..2"), 1);
    EXPECT_TRUE(m_boxes.Shown().empty());
    EXPECT_EQ(m_state.m_strProjectFolder, m_dir.path() + "/v1..2/");
    EXPECT_TRUE(QFileInfo(m_dir.filePath("v1..2")).isDir());
}

TEST_F(ProjectFileTest, ProjectInfoCountsImagesAreaAndPointEntities)
{
    COverviewDrawing ov;
    ASSERT_EQ(ov.CreateDrawing(&m_state), 1);
    ASSERT_EQ(m_state.NewProject(m_dir.path(), "info"), 1);
    SetUtm31(m_state);
    // Two footprints of 1 km² overlapping by half: 1.5 km² together.
    for (double dX0 : {0.0, 500.0})
    {
        auto* pImage = new CTRImage(&m_state);
        // The second image is out of use, which gives the one disabled image in the text; its
        // footprint still counts towards the area.
        pImage->m_bUse = dX0 == 0.0 ? 1 : 0;
        // Vertices collect in a list shared by the CAD calls; without clearing it the second
        // polyline would start with the corners of the first.
        CadClearVertices();
        for (auto [x, y] : {std::pair{0.0, 0.0}, {1000.0, 0.0}, {1000.0, 1000.0}, {0.0, 1000.0}})
            CadAddVertex(dX0 + x, y, 0.0);
        // Each footprint is 1000 by 1000. The second starts at 500, so together they cover 1500 by
        // 1000 = 1,500,000 square metres, shown as 1.500 km^2. Adding the two areas would give
        // 2.000.
        pImage->m_hFootprint = CadAddPolyline(ov.m_hDrawing, 0, 1);
        m_state.AddImage(pImage);
    }
    for (int nId : {1, 2})
    {
        CTRPoint* pPoint = TiePoint(nId, "", {{0, 1.0, 1.0}, {1, 2.0, 2.0}});
        m_state.m_tiePoints.push_back(pPoint);
        // Point 2 gets the manual mark, hence two tie points in total with one of them manual.
        m_state.AddTiePointEntity(pPoint, nId == 2);
    }
    for (int nId : {5, 6})
    {
        auto* pGp = new CGroundPt;
        pGp->m_point.m_nId = nId;
        pGp->m_point.SetName(QByteArray::number(nId).constData());
        // Point 5 is used and point 6 is not, which the text shows as 1/2.
        pGp->m_bUsed = nId == 5;
        m_state.m_mapGcp[pGp->m_point.NameText()] = pGp;
    }
    // The ground points were put into the map directly, so their entities have to be created
    // before the project text is asked for.
    m_state.RefreshGcpEntities(0);

    // Taken from the project file itself and not from the clock, so the test holds across
    // midnight.
    const QDate date = QFileInfo(m_state.m_strProjectFile).lastModified().date();
    const QString sExpected = date.toString("dd-MM-yyyy").prepend("Last save date: ") +
                              "\n\nProject images: 2\nDisabled images: 1"
                              "\n\nTotal area: 1.500 km^2"
                              "\n\nTotal Tie Points: 2\nManual Tie Points: 1"
                              "\n\nUsed GCPs: 1/2";
    EXPECT_EQ(m_state.ProjectInfoText(), sExpected);
    m_state.OnProjectInfo();
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].sText, sExpected);
    EXPECT_EQ(m_boxes.Shown()[0].eIcon, EMsgIcon::Information);

    // Geographic and feet systems give the area in their own unit.
    m_state.m_nProjectionType = 5;
    EXPECT_TRUE(m_state.ProjectInfoText().contains("\n\nTotal area: 1500000.000 deg^2\n\n"));
    m_state.SetUserEpsg(2249); // NAD83 / Massachusetts Mainland (ftUS)
    EXPECT_TRUE(m_state.ProjectInfoText().contains("\n\nTotal area: 1500000.000 ft^2\n\n"));
}

TEST_F(ProjectFileTest, TiePointFilesLoadOnlyWithACoordinateSystemAndTwoObservations)
{
    const QString sFolder = m_dir.path() + "/";
    m_state.m_strProjectFolder = sFolder;
    // Empty images are enough, since loading tie points needs the number of images and not their
    // content.
    for (int i = 0; i < 2; ++i)
        m_state.AddImage(new CTRImage(&m_state));
    // "single" has one observation. "foreign" loses the one on image 7, which does not exist, and
    // is left with one. "kept" loses the one on image -1 and still has two, so it is the one point
    // that may load.
    std::vector<CTRPoint*> points{TiePoint(1, "single", {{0, 1.0, 1.0}}),
                                  TiePoint(2, "foreign", {{0, 1.0, 1.0}, {7, 2.0, 2.0}}),
                                  TiePoint(3, "kept", {{0, 1.0, 1.0}, {1, 2.0, 2.0}, {-1, 3.0, 3.0}})};
    ASSERT_EQ(WriteTiePointsFile(&points, sFolder + PointFiles::AutomaticTiePointsFile, nullptr), 1);
    for (CTRPoint* p : points)
        delete p;

    // A point from before, to show that loading clears the list even when it goes on to load
    // nothing.
    m_state.m_tiePoints.push_back(TiePoint(9, "old", {{0, 0.0, 0.0}, {1, 0.0, 0.0}}));
    EXPECT_EQ(m_state.LoadTiePointFiles(1, nullptr), 0) << "no coordinate system";
    EXPECT_TRUE(m_state.m_tiePoints.empty());

    SetUtm31(m_state);
    // The result is the number of points loaded. There is no manual file in this folder, and that
    // is no error.
    ASSERT_EQ(m_state.LoadTiePointFiles(1, nullptr), 1);
    EXPECT_STREQ(m_state.m_tiePoints[0]->m_szName, "kept");
    EXPECT_EQ(m_state.m_tiePoints[0]->m_vecColl.size(), 2u) << "the observation on no image is dropped";
    ASSERT_EQ(m_state.m_mapTiePointEnts.size(), 1u);
    EXPECT_EQ(m_state.m_mapTiePointEnts.at(3)->m_bManual, 0);
    m_state.ClearTiePoints();
    EXPECT_TRUE(m_state.m_tiePoints.empty());
    EXPECT_TRUE(m_state.m_mapTiePointEnts.empty());
}

// A search numbers its points from 0 and keeps the manual file, so files of earlier builds hold
// an automatic and a manual point with one id: each keeps its own entity, mark and file.
TEST_F(ProjectFileTest, TiePointsWithOneIdInBothFilesKeepOneEntityEach)
{
    const QString sFolder = m_dir.path() + "/";
    m_state.m_strProjectFolder = sFolder;
    for (int i = 0; i < 3; ++i)
        m_state.AddImage(new CTRImage(&m_state));
    // Three observations, so that after one image is removed two remain and no point is lost for
    // lack of them.
    const std::vector<std::tuple<int, double, double>> onAll{{0, 1.0, 1.0}, {1, 2.0, 2.0}, {2, 3.0, 3.0}};
    // Ids 1 and 2 occur in both files, and 2 occurs twice in the automatic one, so clashes inside
    // a file are covered as well as those between files.
    for (auto [pszFile, ids] : {std::pair{&PointFiles::AutomaticTiePointsFile, std::vector<int>{0, 1, 2, 2}},
                                {&PointFiles::ManualTiePointsFile, std::vector<int>{1, 2}}})
    {
        std::vector<CTRPoint*> points;
        // The second point of the two-point list, manual id 2, is called "mark"; the others carry
        // their id as name.
        for (int nId : ids)
            points.push_back(TiePoint(nId, points.size() == 1 && ids.size() == 2 ? "mark" : std::to_string(nId).c_str(),
                                      onAll));
        ASSERT_EQ(WriteTiePointsFile(&points, sFolder + *pszFile, nullptr), 1);
        for (CTRPoint* p : points)
            delete p;
    }
    SetUtm31(m_state);
    const auto manualNames = [&] {
        std::multiset<std::string> names;
        for (const auto& [nId, pEnt] : m_state.m_mapTiePointEnts)
        {
            // The key of the map and the id in the point must have been changed together when a
            // point got a new id.
            EXPECT_EQ(pEnt->m_pPoint->m_nId, nId);
            if (pEnt->m_bManual)
                names.insert(pEnt->m_pPoint->m_szName);
        }
        return names;
    };
    // Four automatic and two manual points, none lost to a shared id. Manual point 1 has become 4,
    // so its name "1" turned into "4", while "mark" is no id and stays.
    ASSERT_EQ(m_state.LoadTiePointFiles(1, nullptr), 6);
    EXPECT_EQ(m_state.m_mapTiePointEnts.size(), 6u);
    EXPECT_EQ(manualNames(), (std::multiset<std::string>{"4", "mark"})) << "a name that was its id follows it";

    // Removing an image goes by entity; both files then keep their own points, and load again
    // with the same ids.
    m_state.RemoveImage(2);
    ASSERT_EQ(m_state.SaveAutomaticTiePoints(), 1);
    ASSERT_EQ(m_state.SaveManualTiePoints(), 1);
    std::vector<std::unique_ptr<CTRPoint>> manual;
    QString sError;
    ASSERT_EQ(ReadTiePointsFile(sFolder + PointFiles::ManualTiePointsFile, manual, nullptr, sError), 1);
    EXPECT_EQ(manual.size(), 2u);
    // The files now hold distinct ids, so a second load has nothing to renumber and gives the same
    // names again.
    ASSERT_EQ(m_state.LoadTiePointFiles(1, nullptr), 6);
    EXPECT_EQ(m_state.m_mapTiePointEnts.size(), 6u);
    EXPECT_EQ(manualNames(), (std::multiset<std::string>{"4", "mark"}));
}

// A project opened without a coordinate system leaves its tie-point files unread: no save may
// write memory over them, and a system set later loads them.
TEST_F(ProjectFileTest, UnreadTiePointFilesAreNotWrittenOverAndLoadOnceASystemIsSet)
{
    const QString sFolder = m_dir.path() + "/";
    m_state.m_strProjectFolder = sFolder;
    for (int i = 0; i < 2; ++i)
        m_state.AddImage(new CTRImage(&m_state));
    const std::vector<std::tuple<int, double, double>> onBoth{{0, 1.0, 1.0}, {1, 2.0, 2.0}};
    // The exact bytes of both files, compared twice: after the refused saves and after the points
    // were loaded and saved again.
    std::map<QString, QByteArray> stored;
    for (auto [pszFile, ids] : {std::pair{&PointFiles::AutomaticTiePointsFile, std::vector<int>{1, 2, 3}},
                                {&PointFiles::ManualTiePointsFile, std::vector<int>{7, 8}}})
    {
        std::vector<CTRPoint*> points;
        for (int nId : ids)
            points.push_back(TiePoint(nId, std::to_string(nId).c_str(), onBoth));
        ASSERT_EQ(WriteTiePointsFile(&points, sFolder + *pszFile, nullptr), 1);
        for (CTRPoint* p : points)
            delete p;
        stored[*pszFile] = ReadFileBytes(sFolder + *pszFile);
    }
    ASSERT_EQ(m_state.LoadTiePointFiles(1, nullptr), 0);
    // The lists in memory are empty because nothing was loaded; a save that went ahead would
    // replace the stored points with none. Returning 0 is the guard against that.
    EXPECT_EQ(m_state.SaveAutomaticTiePoints(), 0);
    EXPECT_EQ(m_state.SaveManualTiePoints(), 0);
    for (const auto& [sFile, bytes] : stored)
        EXPECT_EQ(ReadFileBytes(sFolder + sFile), bytes) << sFile.toStdString();

    QString sMessage;
    // Describes the system before the change and has to be taken before ImportUserEpsg. Here no
    // system is set, which is why no question about converting points comes up.
    const QString sBefore = m_state.BuildProjectionWkt();
    // EPSG:32631 is WGS 84 / UTM zone 31 north.
    ASSERT_EQ(m_state.ImportUserEpsg(32631, sMessage), 1);
    ASSERT_EQ(m_state.FollowCoordinateSystemChange(sBefore, sMessage), 1) << sMessage.toStdString();
    EXPECT_TRUE(m_boxes.Shown().empty()) << "nothing to convert without a system before";
    // Three automatic and two manual points, loaded by following the change and not by a separate
    // call.
    ASSERT_EQ(m_state.m_tiePoints.size(), 5u);
    ASSERT_EQ(m_state.m_mapTiePointEnts.size(), 5u);
    EXPECT_EQ(m_state.m_mapTiePointEnts.at(7)->m_bManual, 1);
    ASSERT_EQ(m_state.SaveAutomaticTiePoints(), 1);
    ASSERT_EQ(m_state.SaveManualTiePoints(), 1);
    // Equal bytes show that loading and saving lose nothing: ids, names, order and positions are
    // as before.
    for (const auto& [sFile, bytes] : stored)
        EXPECT_EQ(ReadFileBytes(sFolder + sFile), bytes) << sFile.toStdString();
}

// A new system under existing points: the ground points' map coordinates are converted once the
// operator agrees (No keeps them, and the caller keeps the old system), are saved with the
// project, and every entity is drawn in the new system. Reference: gdaltransform from EPSG:32631
// (and EPSG:4326 for the tie point) to EPSG:2154.
TEST_F(ProjectFileTest, ChangedCoordinateSystemConvertsTheGroundPointsWhenTheOperatorAgrees)
{
    const QString sFolder = m_dir.path() + "/block/";
    ASSERT_TRUE(QDir().mkpath(sFolder));
    m_state.m_strProjectFolder = sFolder;
    m_state.m_strProjectName = "block";
    m_state.m_strProjectFile = sFolder + "block.orvex";
    SetUtm31(m_state);
    // Easting 500000 is the central meridian of zone 31, 3 degrees east. EPSG:2154 has the same
    // meridian with easting 700000, which explains the expected value for G1.
    for (auto [pMap, pszName, dX, dY] : {std::tuple{&m_state.m_mapGcp, "G1", 500000.0, 4800000.0},
                                         {&m_state.m_mapCheckPoints, "C1", 510000.0, 4790000.0}})
    {
        auto* pGp = new CGroundPt;
        // Different ids for the two points; their entities are looked up under 1 and 2 below.
        pGp->m_point.m_nId = pMap == &m_state.m_mapGcp ? 1 : 2;
        pGp->m_point.SetName(pszName);
        pGp->m_dX = dX;
        pGp->m_dY = dY;
        pGp->m_dZ = 150.0;
        (*pMap)[pszName] = pGp;
    }
    ASSERT_EQ(SaveGroundPoints(sFolder + PointFiles::GcpFile, &m_state.m_mapGcp), 1);
    ASSERT_EQ(SaveGroundPoints(sFolder + PointFiles::CheckPointFile, &m_state.m_mapCheckPoints), 1);
    // The entities exist before the change, so the later checks show that they were redrawn and
    // not just drawn for the first time.
    m_state.RefreshGcpEntities(0);
    m_state.RefreshCheckPointEntities(0);
    CTRPoint* pTie = TiePoint(0, "0", {{0, 1.0, 1.0}, {1, 2.0, 2.0}});
    // A tie point keeps longitude, latitude and height, so a new system leaves its position alone
    // and moves its entity only. At 3 degrees east that entity must land at 700000.
    pTie->m_pos = {3.0, 43.3, 100.0};
    m_state.m_tiePoints.push_back(pTie);
    m_state.AddTiePointEntity(pTie, 0);
    ASSERT_EQ(m_state.SaveProject(m_state.m_strProjectFile, CProjectState::ProjectVersion), 1);
    // Kept to show later that converting changes the points in memory and not yet the file.
    const QByteArray gcpFile = ReadFileBytes(sFolder + PointFiles::GcpFile);

    const QString sUtm = m_state.BuildProjectionWkt();
    QString sMessage;
    // The state already has the new system when the question comes up, so sUtm is the one record
    // here of what the old coordinates mean.
    ASSERT_EQ(m_state.ImportUserEpsg(2154, sMessage), 1);
    m_boxes.QueueAnswer(EMsgResult::No);
    // On No the result is 0 and the points are untouched. It is up to the caller to put the former
    // system back; the test leaves the new one in place and asks again.
    EXPECT_EQ(m_state.FollowCoordinateSystemChange(sUtm, sMessage), 0);
    EXPECT_EQ(sMessage, "The coordinate system is not changed.");
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].sText,
              "The project holds 1 ground control points and 1 check points in its previous coordinate system.\n"
              "Convert their coordinates to the new coordinate system?\nNo keeps the previous coordinate system.");
    EXPECT_EQ(m_boxes.Shown()[0].eButtons, EMsgButtons::YesNo);
    EXPECT_EQ(m_state.m_mapGcp.at("G1")->m_dX, 500000.0);
    EXPECT_EQ(m_state.m_mapCheckPoints.at("C1")->m_dY, 4790000.0);

    m_boxes.QueueAnswer(EMsgResult::Yes);
    ASSERT_EQ(m_state.FollowCoordinateSystemChange(sUtm, sMessage), 1) << sMessage.toStdString();
    const CGroundPt& gcp = *m_state.m_mapGcp.at("G1");
    const CGroundPt& cp = *m_state.m_mapCheckPoints.at("C1");
    // The reference comes from a separate tool, so a millimetre is allowed instead of equality.
    EXPECT_NEAR(gcp.m_dX, 699999.999999999, 0.001);
    EXPECT_NEAR(gcp.m_dY, 6250412.66917676, 0.001);
    EXPECT_NEAR(cp.m_dX, 710010.306061848, 0.001);
    EXPECT_NEAR(cp.m_dY, 6240403.22202017, 0.001);
    // The change of system converts the map position and leaves the height as it was.
    EXPECT_EQ(gcp.m_dZ, 150.0);
    // Exact equality is right here, since the entity takes its position from the converted point.
    EXPECT_EQ(m_state.m_mapGcpEnts.at(1)->m_dX, gcp.m_dX);
    EXPECT_EQ(m_state.m_mapCheckPointEnts.at(2)->m_dY, cp.m_dY);
    const CEntTP& tieEnt = *m_state.m_mapTiePointEnts.at(0);
    EXPECT_NEAR(tieEnt.m_dX, 700000.0, 0.001);
    EXPECT_NEAR(tieEnt.m_dY, 6244537.13563884, 0.001);
    EXPECT_EQ(ReadFileBytes(sFolder + PointFiles::GcpFile), gcpFile) << "written with the project, not before";

    // The next save writes the project and the converted points together; they open as saved.
    ASSERT_EQ(m_state.SaveProject(m_state.m_strProjectFile, CProjectState::ProjectVersion), 1);
    // Copied because gcp refers to a point that the open replaces.
    const double dX = gcp.m_dX, dY = gcp.m_dY;
    ASSERT_EQ(m_state.OpenProject(sFolder + "block.orvex"), 1);
    EXPECT_EQ(m_state.m_nUserEpsg, 2154);
    ASSERT_EQ(m_state.m_mapGcp.count("G1"), 1u);
    EXPECT_EQ(m_state.m_mapGcp.at("G1")->m_dX, dX);
    EXPECT_EQ(m_state.m_mapGcp.at("G1")->m_dY, dY);
}

TEST_F(ProjectFileTest, SettingsAreEditedSavedAndLoadedAgain)
{
    // An editor that changes a value in any case and answers as told, so what differs between the
    // two calls below is the answer alone.
    class CEditingUi : public CRecordingUi
    {
    public:
        bool RunSettingsEditor(CZelTrovikSettings& settings) override
        {
            settings.SetValues("Template size", {"48"});
            return m_bAccept;
        }
        bool m_bAccept = true;
    } ui;
    m_state.SetUi(&ui);
    // Must return without using a project folder, since none is set yet.
    m_state.OnSettings(); // no project: nothing
    ASSERT_EQ(m_state.NewProject(m_dir.path(), "set"), 1);
    const QString sIni = m_state.m_strProjectFolder + "settings.ini";
    ui.m_bAccept = false;
    m_state.OnSettings();
    EXPECT_FALSE(QFileInfo::exists(sIni)) << "a cancelled editor saves nothing";
    ui.m_bAccept = true;
    m_state.OnSettings();
    EXPECT_EQ(m_state.m_settings.m_nTemplateSize, 48);
    // Read into fresh settings, so the 48 has to come from the file and not from memory.
    CZelTrovikSettings reread;
    ASSERT_EQ(reread.Load(sIni), 1);
    EXPECT_EQ(reread.m_nTemplateSize, 48);
    // The editor window is local to the test, while m_state lives on until the fixture is torn
    // down.
    m_state.SetUi(nullptr);
}

TEST_F(ProjectFileTest, NewAndOpenAreRefusedWhileAnOpenIsLoading)
{
    ASSERT_EQ(m_state.NewProject(m_dir.path(), "busy"), 1);
    m_state.AddImage(CTRImage::Create(&m_state, Triplet(1)));
    ASSERT_EQ(m_state.OnSaveProject(), 1);
    const QString sFile = m_state.m_strProjectFile;

    // The load pumps events between images: a click on Open or New arrives through the progress.
    class CClickingSink : public CProgressSink
    {
    public:
        void SetRange(int, int) override {}
        void ResetTimer() override {}
        void SetOperationText(const QString&) override {}
        CClickingSink(CProjectState& state, QString sFile, QString sParent)
            : m_state(state), m_sFile(std::move(sFile)), m_sParent(std::move(sParent))
        {
        }
        void SetPos(int) override
        {
            // A position after the first attempt does nothing, so the two calls are made once
            // however many steps the load reports.
            if (m_nOpen >= 0)
                return;
            m_nOpen = m_state.OpenProject(m_sFile);
            m_nNew = m_state.NewProject(m_sParent, "second");
        }
        CProjectState& m_state;
        QString m_sFile, m_sParent;
        // -1 means not tried. The 0 expected afterwards therefore proves both that the calls were
        // made and that they were refused.
        int m_nOpen = -1, m_nNew = -1;
    } sink(m_state, sFile, m_dir.path());
    m_state.SetProgressSink(&sink);
    EXPECT_EQ(m_state.OpenProject(sFile), 1);
    // The sink refers to m_state and ends before it, so it is taken out again.
    m_state.SetProgressSink(nullptr);
    EXPECT_EQ(sink.m_nOpen, 0);
    EXPECT_EQ(sink.m_nNew, 0);
    // The refused New must leave no trace on disk either.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("second")));
    // The outer open finishes as if nothing had happened: one image, not two or none, and the same
    // project file.
    EXPECT_EQ(m_state.m_images.size(), 1u);
    EXPECT_EQ(m_state.m_strProjectFile, sFile);
}
