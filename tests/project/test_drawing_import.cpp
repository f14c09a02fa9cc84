// Drawing import: the converter launch against stub programs, the paste of a converted drawing,
// and shapefiles made with OGR.
#include "project/DrawingImport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <array>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace
{
/// A shell program standing in for the converter: it logs its argument count, its argument and
/// QT_QPA_PLATFORM, takes the target out of its argument and runs sAction with it in $t.
class CStubConverter
{
public:
    // Writes the script and points the shared converter setup at it. As that setup is global, only
    // one stub can be in force at a time, and it counts until the object goes out of scope.
    explicit CStubConverter(const QString& sAction, int nTimeoutMs = 20000)
    {
        m_sLog = m_dir.filePath("log.txt");
        const QString sProgram = m_dir.filePath("stub");
        QFile f(sProgram);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // For the argument "a.dwg"|"t.vec"|"Import.." the first cut drops everything up to the
        // first bar, the second everything from the next bar on, and the last two strip the
        // quotes, leaving t.vec. The log is written before the action, so it exists even when the
        // action fails, crashes or hangs.
        QTextStream(&f) << "#!/bin/sh\n"
                        << "printf '%s\\n' \"$#\" \"$1\" \"$QT_QPA_PLATFORM\" > '" << m_sLog << "'\n"
                        << "t=${1#*|}; t=${t%%|*}; t=${t#\\\"}; t=${t%\\\"}\n"
                        << sAction << "\n";
        // The temporary stream is destroyed at the end of its statement, which flushes the script
        // into the file before it is closed.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        DrawingConverterSetup().sProgram = sProgram;
        DrawingConverterSetup().nTimeoutMs = nTimeoutMs;
    }
    // Puts the whole setup back to its defaults, program and timeout alike, so later tests do not
    // run a script whose folder is gone.
    ~CStubConverter() { DrawingConverterSetup() = CDrawingConverterSetup(); }

    bool Started() const { return QFileInfo::exists(m_sLog); }
    // Gives the three logged lines, or an empty list if the script never ran. Empty lines are
    // skipped, so an unset QT_QPA_PLATFORM shows up as a list of two.
    QStringList Log() const
    {
        QFile f(m_sLog);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QString m_sLog;
};

// Creates the file or cuts an existing one down to a single byte. A failed assertion here leaves
// only this helper, not the calling test.
void Touch(const QString& sPath)
{
    QFile f(sPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// The caller owns the geometry. Text that does not parse records a failure.
OGRGeometry* FromWkt(const char* pszWkt)
{
    OGRGeometry* pGeometry = nullptr;
    EXPECT_EQ(OGRGeometryFactory::createFromWkt(pszWkt, nullptr, &pGeometry), OGRERR_NONE);
    return pGeometry;
}

/// A shapefile of one layer named after its file, with a feature per WKT (nullptr: a feature
/// without a geometry).
void WriteShapefile(const QString& sPath, OGRwkbGeometryType eType, std::initializer_list<const char*> wkts)
{
    GDALAllRegister();
    GDALDriver* pDriver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    ASSERT_NE(pDriver, nullptr);
    // The dataset closes when this pointer goes out of scope, which writes the files out. They are
    // therefore complete once the function returns.
    GDALDatasetUniquePtr pDs(pDriver->Create(QFile::encodeName(sPath).constData(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(pDs);
    OGRLayer* pLayer = pDs->CreateLayer(QFileInfo(sPath).completeBaseName().toUtf8().constData(), nullptr, eType, nullptr);
    ASSERT_NE(pLayer, nullptr);
    OGRFieldDefn field("id", OFTInteger);
    pLayer->CreateField(&field);
    for (const char* pszWkt : wkts)
    {
        OGRFeatureUniquePtr pFeature(OGRFeature::CreateFeature(pLayer->GetLayerDefn()));
        pFeature->SetField("id", 1);
        // SetGeometryDirectly takes over the geometry from FromWkt, so nothing is freed here.
        if (pszWkt)
            pFeature->SetGeometryDirectly(FromWkt(pszWkt));
        ASSERT_EQ(pLayer->CreateFeature(pFeature.get()), OGRERR_NONE);
    }
}

// Copies the vertices out as x, y, z, so that they can be compared with plain arrays.
std::vector<std::array<double, 3>> Vertices(VHANDLE hPolyline)
{
    std::vector<std::array<double, 3>> v(CadPlineGetNumVers(hPolyline));
    for (int i = 0; i < int(v.size()); ++i)
        CadPlineGetVer(hPolyline, i, &v[i][0], &v[i][1], &v[i][2]);
    return v;
}
} // namespace

TEST(RunDrawingConverter, PassesOneQuotedArgumentAndJudgesByExitCodeAndTarget)
{
    QTemporaryDir dir;
    const QString sSource = dir.filePath("my plan.dwg");
    const QString sTarget = dir.filePath("tmp 1.vec");
    Touch(sSource);
    // Success needs both an exit code of 0 and a target file. A target written by a run that
    // failed or crashed must be gone afterwards.
    const struct
    {
        const char* pszName;
        const char* pszAction;
        int nResult;
        bool bTargetAfter;
    } cases[] = {
        {"writes the target", "echo v > \"$t\"", 1, true},
        {"writes nothing", "exit 0", 0, false},
        {"writes, then fails", "echo v > \"$t\"; exit 3", 0, false},
        {"crashes after writing", "echo v > \"$t\"; kill -SEGV $$", 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // A new stub for each case brings a new folder, so the log read below belongs to this run.
        CStubConverter stub(c.pszAction);
        Touch(sTarget);   // a stale target is deleted before the start
        EXPECT_EQ(RunDrawingConverter(sSource, sTarget, "Import.."), c.nResult);
        EXPECT_EQ(QFileInfo::exists(sTarget), c.bTargetAfter);
        const QStringList log = stub.Log();
        ASSERT_EQ(log.size(), 3);
        // One argument arrives although both paths contain a space: source, target and third text
        // travel in a single string, each in quotes and separated by bars.
        EXPECT_EQ(log[0], "1");
        EXPECT_EQ(log[1], QString("\"%1\"|\"%2\"|\"Import..\"").arg(sSource, sTarget));
        EXPECT_EQ(log[2], "offscreen");
        QFile::remove(sTarget);
    }
}

TEST(RunDrawingConverter, RefusesBeforeStartingAndKillsAHangingConverter)
{
    QTemporaryDir dir;
    const QString sSource = dir.filePath("a.dxf");
    Touch(sSource);
    {
        CStubConverter stub("echo v > \"$t\"");
        const QString sStale = dir.filePath("stale.vec");
        Touch(sStale);
        // The bar separates the parts of the argument and the quote encloses them, so a path
        // holding either could not be taken apart again. Both are tried as source and as target,
        // and the bar also in the third text.
        for (const QString& sBad : {dir.filePath("x|y.dxf"), dir.filePath("x\"y.dxf")})
        {
            SCOPED_TRACE(sBad.toStdString());
            EXPECT_EQ(RunDrawingConverter(sBad, sStale, "Import.."), 0);
            EXPECT_EQ(RunDrawingConverter(sSource, sBad, "Import.."), 0);
        }
        EXPECT_EQ(RunDrawingConverter(sSource, sStale, "a|b"), 0);
        EXPECT_FALSE(stub.Started());
        EXPECT_TRUE(QFileInfo::exists(sStale));   // untouched: refused before anything happened
    }
    {
        CStubConverter stub("echo v > \"$t\"");
        // Replaces the stub's own program after its constructor has set it, to exercise a program
        // that cannot start.
        DrawingConverterSetup().sProgram = dir.filePath("no such program");
        EXPECT_EQ(RunDrawingConverter(sSource, dir.filePath("t.vec"), "Import.."), 0);
        EXPECT_FALSE(stub.Started());
    }
    {
        // exec makes the sleep take the place of the shell, so killing the converter ends the
        // sleep too. The limit is 300 ms against 30 s of sleep; finishing in under 10 s shows the
        // converter was not waited for.
        CStubConverter stub("echo v > \"$t\"; exec sleep 30", 300);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(RunDrawingConverter(sSource, dir.filePath("t.vec"), "Import.."), 0);
        EXPECT_LT(timer.elapsed(), 10000);
        EXPECT_TRUE(stub.Started());
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("t.vec")));   // the partial target is removed
    }
}

TEST(ImportDrawingFile, PastesTheConvertedDrawingAndListsOnlyTheNewEntities)
{
    QTemporaryDir dir;
    // What the converter "writes": a point, a closed polyline on layer "Plan", a point.
    const QString sVec = dir.filePath("converted.vec");
    {
        const VDWG h = CadCreate();
        CadAddPoint(h, 1, 2, 3);
        // Vertices collect in a shared buffer that CadAddPolyline then uses, so it is cleared
        // before the first one is added.
        CadClearVertices();
        CadAddVertex(0, 0, 0);
        CadAddVertex(5, 0, 0);
        CadAddVertex(5, 5, 0);
        const VHANDLE hLine = CadAddPolyline(h, 0, 1);
        CadEntityPutLayerID(hLine, h, CadLayerGetID(CadAddLayer(h, "Plan", 3, 0, -3)));
        CadAddPoint(h, 7, 8, 9);
        ASSERT_EQ(CadFileSaveAs(h, 0, sVec), 1);
        CadDelete(h);
    }
    // The conversion is a plain copy of the prepared drawing to the target path, so the result of
    // the import is known exactly.
    CStubConverter stub(QString("cp '%1' \"$t\"").arg(sVec));
    const QString sDxf = dir.filePath("Plan.DXF");
    Touch(sDxf);

    const VDWG hTarget = CadCreate();
    // These take the IDs 1 to 57, so the three pasted entities must be 58, 59 and 60.
    for (int i = 0; i < 57; ++i)
        CadAddPoint(hTarget, i, 0, 0);
    // One entity is selected beforehand so that the selection count of 0 further down shows that
    // the import deselects.
    CadSelectEntity(hTarget, 0, 1);
    std::vector<VHANDLE> entities{42};   // the list is appended to, never cleared
    ASSERT_EQ(ImportDrawingFile(hTarget, sDxf, &entities), 1);
    ASSERT_EQ(entities.size(), 4u);
    EXPECT_EQ(entities[0], 42u);
    EXPECT_EQ(CadEntityGetID(entities[1]), 58u);
    EXPECT_EQ(CadEntityGetID(entities[2]), 59u);
    EXPECT_EQ(CadEntityGetID(entities[3]), 60u);
    EXPECT_EQ(CadEntityGetType(entities[2]), CAD_ENT_POLYLINE);
    // The layer is looked up by name in the target drawing, since the ID it had in the converted
    // drawing need not hold here.
    EXPECT_EQ(CadEntityGetLayerID(entities[2]), CadLayerGetID(CadGetLayerByName(hTarget, "Plan")));
    EXPECT_EQ(CadCountEntities(hTarget), 60);
    EXPECT_EQ(CadSelCount(hTarget), 0);
    // The source is converted to a temporary `.vec` that is gone afterwards.
    const QString sTemp = stub.Log().value(1).section('|', 1, 1).remove('"');
    // The path comes from the second log line, the argument itself: its middle part with the
    // quotes removed.
    EXPECT_TRUE(sTemp.endsWith(".vec"));
    EXPECT_FALSE(QFileInfo::exists(sTemp));
    EXPECT_TRUE(QFileInfo::exists(sDxf));

    // Without a list the paste happens all the same.
    ASSERT_EQ(ImportDrawingFile(hTarget, sDxf, nullptr), 1);
    EXPECT_EQ(CadCountEntities(hTarget), 63);
    CadDelete(hTarget);
}

TEST(ImportDrawingFile, RefusesWhatItCannotImportAndLeavesTheDrawingAsItWas)
{
    QTemporaryDir dir;
    CStubConverter empty("exit 0");   // converts to nothing
    const VDWG hTarget = CadCreate();
    CadAddPoint(hTarget, 0, 0, 0);
    const QString sVec = dir.filePath("a.vec");
    ASSERT_EQ(CadFileSaveAs(hTarget, 0, sVec), 1);
    const QString sDwg = dir.filePath("a.dwg");
    Touch(sDwg);
    // The selection serves as a marker for how far each refused import gets.
    CadSelectEntity(hTarget, 0, 1);

    std::vector<VHANDLE> entities;
    EXPECT_EQ(ImportDrawingFile(0, sVec, &entities), 0);
    EXPECT_EQ(ImportDrawingFile(hTarget, dir.filePath("missing.dxf"), &entities), 0);
    EXPECT_EQ(ImportDrawingFile(hTarget, sDwg, &entities), 0);   // the converter wrote nothing
    // The three refusals so far end before the selection is touched. This must be checked before
    // the next call, which deselects and only then refuses.
    EXPECT_EQ(CadSelCount(hTarget), 1);
    EXPECT_EQ(ImportDrawingFile(hTarget, sVec, &entities), 0);   // `.vec` is not a reference kind
    EXPECT_EQ(CadSelCount(hTarget), 0);                          // but deselected
    EXPECT_TRUE(entities.empty());
    EXPECT_EQ(CadCountEntities(hTarget), 1);
    // The refused drawing is the user's own file and must stay, unlike the temporary one made by a
    // conversion.
    EXPECT_TRUE(QFileInfo::exists(sVec));
    CadDelete(hTarget);
}

TEST(ImportDrawingFile, ShapefilesGiveAnEntityPerPartOnTheLayerOfTheirName)
{
    QTemporaryDir dir;
    const QString sPolygons = dir.filePath("Parcels.shp");
    // The first feature gives three entities, the one without a geometry none, and the last two:
    // five in all.
    WriteShapefile(sPolygons, wkbPolygon,
                   {"POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,4 4,2 2),(6 6,8 6,8 8,6 6))",
                    nullptr,
                    "MULTIPOLYGON (((20 0,30 0,30 10,20 0)),((40 0,50 0,50 10,40 0)))"});
    // Four entities: an open line, a line that ends where it began, and the two parts of the
    // multi-line.
    WriteShapefile(dir.filePath("Roads.shp"), wkbLineString,
                   {"LINESTRING (0 0,1 1,2 0)", "LINESTRING (0 0,1 1,2 0,0 0)",
                    "MULTILINESTRING ((5 5,6 6),(7 7,8 8,9 7))"});
    for (const char* pszExt : {"shp", "shx", "dbf"})   // a shapefile with upper-case extensions
        QFile::rename(dir.filePath(QString("Roads.%1").arg(pszExt)), dir.filePath(QString("Roads.%1").arg(pszExt).toUpper().replace("ROADS", "Roads")));
    const QString sLines = dir.filePath("Roads.SHP");
    const QString sPoints = dir.filePath("Wells.shp");
    WriteShapefile(sPoints, wkbPoint25D, {"POINT (1 2 3)", "POINT (4 5 6)"});
    const QString sFlat = dir.filePath("Volumes.shp");
    WriteShapefile(sFlat, wkbPolygon25D, {"POLYGON ((0 0 1,10 0 1,10 10 1,0 0 1))"});

    const VDWG hTarget = CadCreate();
    const VHANDLE hExisting = CadAddLayer(hTarget, "ROADS", 2, 0, -3);   // names match in any case
    std::vector<VHANDLE> entities;

    // No layer of this name exists yet, so the import creates it, and the checks below fix the
    // colour, line type and weight it gets.
    ASSERT_EQ(ImportDrawingFile(hTarget, sPolygons, &entities), 1);
    ASSERT_EQ(entities.size(), 5u);   // outer ring and two holes, two parts of the multi-polygon
    const VHANDLE hParcels = CadGetLayerByName(hTarget, "Parcels");
    ASSERT_NE(hParcels, 0u);
    EXPECT_EQ(CadLayerGetColor(hParcels), 7);
    EXPECT_EQ(CadLayerGetLineType(hParcels), 0xEE6BA7FDu);
    EXPECT_EQ(CadLayerGetLineWeight(hParcels), -3);
    for (VHANDLE h : entities)
    {
        EXPECT_EQ(CadPlineGetClosed(h), 1);
        EXPECT_EQ(CadEntityGetLayerID(h), CadLayerGetID(hParcels));
    }
    // The ring's closing point is kept: four corners give five vertices, although the polyline is
    // also marked closed.
    EXPECT_EQ(Vertices(entities[0]).size(), 5u);
    EXPECT_EQ(Vertices(entities[1])[1], (std::array<double, 3>{4, 2, 0}));
    EXPECT_EQ(Vertices(entities[4])[0], (std::array<double, 3>{40, 0, 0}));

    entities.clear();
    ASSERT_EQ(ImportDrawingFile(hTarget, sLines, &entities), 1);
    ASSERT_EQ(entities.size(), 4u);
    EXPECT_EQ(CadPlineGetClosed(entities[0]), 0);
    // The second line returns to its start at (0, 0), and that alone makes it a closed polyline;
    // the first ends at (2, 0) and stays open.
    EXPECT_EQ(CadPlineGetClosed(entities[1]), 1);
    EXPECT_EQ(Vertices(entities[3]).size(), 3u);
    // The existing ROADS layer takes the lines, so the file's spelling "Roads" does not lead to a
    // second layer.
    for (VHANDLE h : entities)
        EXPECT_EQ(CadEntityGetLayerID(h), CadLayerGetID(hExisting));

    entities.clear();
    ASSERT_EQ(ImportDrawingFile(hTarget, sPoints, &entities), 1);
    ASSERT_EQ(entities.size(), 2u);
    double x = 0, y = 0, z = 0;
    // The second point is read back with its height of 6, so z must survive the import.
    CadPointGetCoord(entities[1], &x, &y, &z);
    EXPECT_EQ((std::array<double, 3>{x, y, z}), (std::array<double, 3>{4, 5, 6}));

    // 2.5D polygons are no reference kind: nothing added, no layer, still a success.
    const int nLayers = CadCountLayers(hTarget);
    const int nEntities = CadCountEntities(hTarget);
    entities.clear();
    EXPECT_EQ(ImportDrawingFile(hTarget, sFlat, &entities), 1);
    EXPECT_TRUE(entities.empty());
    EXPECT_EQ(CadCountLayers(hTarget), nLayers);
    EXPECT_EQ(CadCountEntities(hTarget), nEntities);
    EXPECT_EQ(CadGetLayerByName(hTarget, "Volumes"), 0u);

    // Not a shapefile inside.
    const QString sJunk = dir.filePath("junk.shp");
    Touch(sJunk);
    // The extension alone is not enough: a file that cannot be opened as a shapefile is a failure,
    // unlike the unsupported geometry above, which counts as success.
    EXPECT_EQ(ImportDrawingFile(hTarget, sJunk, &entities), 0);
    CadDelete(hTarget);
}
