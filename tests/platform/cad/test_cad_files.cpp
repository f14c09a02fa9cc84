// Drawing files: .vec round trip and damaged files, DXF through OGR, DWG refused for writing,
// progress callbacks.

#include "CadSampleDrawing.h"
#include "CadTestHelpers.h"

#include <gtest/gtest.h>

#include "support/TestData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtEndian>
#include <QFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace {

// A file that cannot be opened gives an empty array, just like an empty file, so callers check the
// size before using the bytes.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates an existing file, so shorter data leaves no tail of the previous content.
// Empty data also counts as success, which the truncation test needs for its cut at 0.
bool WriteAll(const QString& path, const QByteArray& b)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

}  // namespace

TEST(CadFiles, VecRoundTripOfEveryEntityKind)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("all.VEC");   // the extension matches in any case
    CCadSample s;
    {
        // The source drawing is deleted at the end of this scope, so what is checked below can
        // come only from the file.
        ScopedDrawing d;
        FillSampleDrawing(d, s);
        ASSERT_EQ(CadFileSaveAs(d, 0, path), 1) << CadGetLastError().toStdString();
    }
    ScopedDrawing r;
    CadAddPoint(r, 1, 1, 1);   // replaced by the file
    ASSERT_EQ(CadFileOpen(r, 0, path), 1) << CadGetLastError().toStdString();
    // Point, polyline, image placement and custom entity. The point added before opening and the
    // erased one of the sample are both absent.
    EXPECT_EQ(CadCountEntities(r), 4);
    EXPECT_EQ(CadGetPointMode(r), 3);
    // Exact comparison is intended: the file has to keep doubles bit for bit, here and for the
    // coordinates below.
    EXPECT_EQ(CadGetPointSize(r), -2.5);

    const VHANDLE roads = CadGetLayerByName(r, "Roads");
    const VHANDLE hidden = CadGetLayerByName(r, "Hidden ä");
    ASSERT_TRUE(roads && hidden);
    EXPECT_EQ(CadLayerGetColor(roads), 3);
    EXPECT_EQ(CadLayerGetLineType(roads), 0xEE6BA7FDu);
    EXPECT_EQ(CadLayerGetLineWeight(roads), 30);
    EXPECT_EQ(CadLayerGetLock(roads), 1);
    EXPECT_EQ(CadLayerGetLevel(roads), 20);
    EXPECT_EQ(CadLayerGetVisible(hidden), 0);

    // Walking from the first entity also checks the order, which has to be the order in which the
    // sample added them.
    VHANDLE h = CadGetFirstEntity(r);
    // Point with style, text, colour and layer.
    EXPECT_EQ(CadEntityGetType(h), CAD_ENT_POINT);
    EXPECT_EQ(CadEntityGetID(h), 1u);
    double x = 0, y = 0, z = 0;
    CadPointGetCoord(h, &x, &y, &z);
    EXPECT_EQ(x, 700000.125);
    EXPECT_EQ(y, 4790000.5);
    EXPECT_EQ(z, 312.25);
    EXPECT_EQ(CadPointGetText(h), "GCP 12");
    EXPECT_EQ(CadPointGetStyleID(h), CadPntStyleGetID(CadGetPntStyleByName(r, "PT")));
    EXPECT_EQ(CadEntityGetColor(h), 2);
    EXPECT_EQ(CadEntityGetLayerID(h), CadLayerGetID(roads));
    // Polyline.
    h = CadGetNextEntity(r, h);
    EXPECT_EQ(CadEntityGetType(h), CAD_ENT_POLYLINE);
    EXPECT_EQ(CadPlineGetNumVers(h), 3);
    EXPECT_EQ(CadPlineGetClosed(h), 1);
    EXPECT_EQ(CadEntityGetFilled(h), 1);
    EXPECT_EQ(CadEntityGetUserData(h), 10000);
    // The vertices (0, 0), (10, 0) and (10, 10) form a right triangle, so the area is 10 * 10 / 2
    // = 50. Heights do not count.
    EXPECT_DOUBLE_EQ(CadPlineGetArea(h), 50.0);
    // Indices start at 0, so 2 is the third vertex, added with z = 3.
    CadPlineGetVer(h, 2, &x, &y, &z);
    EXPECT_EQ(z, 3.0);
    // Image placement (the erased point between was not written).
    h = CadGetNextEntity(r, h);
    EXPECT_EQ(CadEntityGetType(h), CAD_ENT_IMAGEPLACE);
    // The sample gave ids 1 and 2 to the point and polyline and 3 to the erased point. The gap
    // stays in the file, so the image keeps 4 instead of being renumbered to 3.
    EXPECT_EQ(CadEntityGetID(h), 4u);
    EXPECT_EQ(CadImagePlaceGetID(h), 90000001);
    int w = 0, hh = 0;
    CadImagePlaceGetSize(h, &w, &hh);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(hh, 480);
    EXPECT_EQ(CadImagePlaceGetPixelsPerUnit(h), 0.5);
    EXPECT_EQ(CadEntityGetLeft(h), -5.0);
    EXPECT_EQ(CadEntityGetVisible(h), 0);
    // Custom entity: its bytes come back in a copy the drawing owns.
    h = CadGetNextEntity(r, h);
    EXPECT_EQ(CadEntityGetType(h), CAD_ENT_CUSTOM);
    EXPECT_EQ(CadCustomGetType(h), 2);
    // The size is asserted first, because the memcmp below reads that many bytes from the
    // drawing's copy.
    ASSERT_EQ(CadCustomGetSize(h), int(sizeof s.custom));
    EXPECT_EQ(std::memcmp(CadCustomGetObject(h), s.custom, sizeof s.custom), 0);
    EXPECT_EQ(CadGetNextEntity(r, h), 0u);
    // Ids go on above the file's.
    EXPECT_EQ(CadEntityGetID(CadAddPoint(r, 0, 0, 0)), 6u);
}

TEST(CadFiles, DamagedOrForeignVecIsRefusedAndTheDrawingKept)
{
    QTemporaryDir tmp;
    const QString good = tmp.filePath("good.vec");
    CCadSample s;
    {
        ScopedDrawing d;
        FillSampleDrawing(d, s);
        ASSERT_EQ(CadFileSaveAs(d, 0, good), 1);
    }
    const QByteArray bytes = ReadAll(good);
    ASSERT_GT(bytes.size(), 100);

    ScopedDrawing r;
    // A marker entity: all the refused opens below go to this one drawing, so a single attempt
    // that cleared or replaced its content would show in the checks at the end.
    const VHANDLE keep = CadAddPoint(r, 1, 2, 3);
    const QString bad = tmp.filePath("bad.vec");
    // Every truncation is refused.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        ASSERT_TRUE(WriteAll(bad, bytes.left(n)));
        ASSERT_EQ(CadFileOpen(r, 0, bad), 0) << "cut at " << n;
    }
    EXPECT_EQ(CadCountEntities(r), 1);
    // The old handle still resolves to a point, so the entity itself survived and was not merely
    // replaced by another.
    EXPECT_EQ(CadEntityGetType(keep), CAD_ENT_POINT);

    // A count far beyond the file, a foreign file, a later version, trailing bytes.
    QByteArray huge = bytes;
    // Magic 8, version 4, point mode 4, point size 8 and three id counters of 4 bytes each put the
    // layer count at offset 36. A change to the header layout has to be repeated here.
    const qsizetype layerCountAt = 8 + 4 + 4 + 8 + 4 + 4 + 4;
    // Four 0xFF bytes read as 4294967295, or as -1 if signed. Either way the count has to be
    // rejected before it is used to allocate or loop.
    std::memset(huge.data() + layerCountAt, 0xFF, 4);
    QByteArray version = bytes;
    // The version follows the 8 byte magic in little-endian order, so this changes its lowest
    // byte.
    version[8] = 2;
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"huge count", huge},
        {"dxf text", QByteArray("0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n")},
        {"version", version},
        {"trailing", bytes + QByteArray("x")},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WriteAll(bad, data));
        EXPECT_EQ(CadFileOpen(r, 0, bad), 0);
        EXPECT_FALSE(CadGetLastError().isEmpty());
    }
    EXPECT_EQ(CadFileOpen(r, 0, tmp.filePath("missing.vec")), 0);
    EXPECT_EQ(CadFileOpen(r, 0, tmp.filePath("good.txt")), 0);
    EXPECT_EQ(CadCountEntities(r), 1);
}

TEST(CadFiles, DxfWrittenReadByOgrAndByTheEngine)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("plan.dxf");
    {
        ScopedDrawing d;
        const VHANDLE img = CadAddLayer(d, "IMG_01", 7, 0xEE6BA7FD, -3);
        const VHANDLE gcp = CadAddLayer(d, "GCP_5", 3, 0xEE6BA7FD, -3);
        // CadAddVertex takes no drawing: vertices gather in a list shared by all of them. Clearing
        // it before each polyline makes sure the shape gets only its own vertices.
        CadClearVertices();
        CadAddVertex(0, 0, 0);
        CadAddVertex(100, 0, 0);
        CadAddVertex(100, 50, 0);
        CadAddVertex(0, 50, 0);
        const VHANDLE fp = CadAddPolyline(d, 0, 1);
        CadEntityPutLayerID(fp, d, CadLayerGetID(img));
        CadClearVertices();
        CadAddVertex(10, 10, 5);
        CadAddVertex(20, 15, 6);
        const VHANDLE open = CadAddPolyline(d, 0, 0);
        CadEntityPutLayerID(open, d, CadLayerGetID(gcp));
        const VHANDLE pt = CadAddPoint(d, 30, 40, 312.25);
        CadEntityPutColor(pt, 1);
        CadEntityPutLayerID(pt, d, CadLayerGetID(gcp));
        ASSERT_EQ(CadFileSaveAs(d, 0, path), 1) << CadGetLastError().toStdString();
    }
    // OGR reads what was written.
    {
        // The smart pointer closes the dataset at the end of this scope, before the engine opens
        // the same file.
        GDALDatasetUniquePtr ds(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
        ASSERT_TRUE(ds);
        OGRLayer* l = ds->GetLayer(0);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->GetFeatureCount(), 3);
        std::vector<std::string> layers;
        for (auto& f : *l)
            layers.push_back(f->GetFieldAsString("Layer"));
        // One name per feature in file order: the closed footprint first, then the open line and
        // the point, which share a layer. The order in which entities were added is thus kept.
        EXPECT_EQ(layers, (std::vector<std::string>{"IMG_01", "GCP_5", "GCP_5"}));
    }
    // And the engine reads it back.
    ScopedDrawing r;
    ASSERT_EQ(CadFileOpen(r, 0, path), 1) << CadGetLastError().toStdString();
    ASSERT_EQ(CadCountEntities(r), 3);
    VHANDLE h = CadGetFirstEntity(r);
    EXPECT_EQ(CadEntityGetType(h), CAD_ENT_POLYLINE);
    EXPECT_EQ(CadPlineGetClosed(h), 1);
    EXPECT_EQ(CadPlineGetNumVers(h), 4);
    // The rectangle measures 100 by 50 units. Four vertices and the closed flag show that the
    // closing edge did not come back as a fifth vertex.
    EXPECT_DOUBLE_EQ(CadPlineGetArea(h), 5000.0);
    EXPECT_EQ(CadEntityGetLayerID(h), CadLayerGetID(CadGetLayerByName(r, "IMG_01")));
    h = CadGetNextEntity(r, h);
    EXPECT_EQ(CadPlineGetClosed(h), 0);
    EXPECT_EQ(CadPlineGetNumVers(h), 2);
    h = CadGetNextEntity(r, h);
    EXPECT_EQ(CadEntityGetType(h), CAD_ENT_POINT);
    double x = 0, y = 0, z = 0;
    CadPointGetCoord(h, &x, &y, &z);
    EXPECT_EQ(x, 30.0);
    EXPECT_EQ(y, 40.0);
    EXPECT_EQ(z, 312.25);
    // Both sides go through CadGetColor, so the colours are compared as resolved values. The
    // entity may come back with another colour number that stands for the same colour.
    EXPECT_EQ(CadGetColor(CadEntityGetColor(h)), CadGetColor(1));
    EXPECT_EQ(CadEntityGetLayerID(h), CadLayerGetID(CadGetLayerByName(r, "GCP_5")));
}

TEST(CadFiles, DwgIsNotWrittenAndFailedSavesLeaveNoFile)
{
    QTemporaryDir tmp;
    ScopedDrawing d;
    CadAddPoint(d, 1, 2, 3);
    EXPECT_EQ(CadFileSaveAs(d, 0, tmp.filePath("FlightPlan.dwg")), 0);
    EXPECT_FALSE(QFile::exists(tmp.filePath("FlightPlan.dwg")));
    EXPECT_EQ(CadFileSaveAs(d, 0, tmp.filePath("no/such/folder/a.vec")), 0);
    EXPECT_EQ(CadFileSaveAs(d, 0, tmp.filePath("no/such/folder/a.dxf")), 0);
    EXPECT_EQ(CadFileSaveAs(d, 0, tmp.filePath("a.txt")), 0);
    // Hidden entries are listed too, so a temporary file left behind by one of the failed saves
    // would also be counted.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0);
    EXPECT_EQ(CadFileOpen(d, 0, tmp.filePath("missing.dwg")), 0);
}

TEST(CadFiles, LoadAndSaveReportProgress)
{
    // Static because the callback is a captureless lambda and can reach only objects with static
    // lifetime.
    static std::vector<std::tuple<int, int, int>> events;
    events.clear();
    CadOnEventLoadSave([](VDWG, int mode, int event, int percent) {
        events.emplace_back(mode, event, percent);
    });
    QTemporaryDir tmp;
    ScopedDrawing d;
    for (int i = 0; i < 10; ++i)
        CadAddPoint(d, i, i, 0);
    for (const char* name : {"p.vec", "p.dxf"}) {
        SCOPED_TRACE(name);
        events.clear();
        ASSERT_EQ(CadFileSaveAs(d, 0, tmp.filePath(name)), 1);
        // At least a begin, one progress and an end event. This also guards the access to the
        // second last element below.
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front(), std::make_tuple(CAD_LS_SAVE, CAD_LS_BEGIN, 0));
        EXPECT_EQ(events.back(), std::make_tuple(CAD_LS_SAVE, CAD_LS_END, 100));
        // Progress has to reach 100 before the end event is sent, even for a drawing of only 10
        // points.
        EXPECT_EQ(events[events.size() - 2], std::make_tuple(CAD_LS_SAVE, CAD_LS_PROGRESS, 100));
        // The list is emptied between save and load; otherwise front() would still be the begin
        // event of the save.
        events.clear();
        ScopedDrawing r;
        ASSERT_EQ(CadFileOpen(r, 0, tmp.filePath(name)), 1);
        EXPECT_EQ(CadCountEntities(r), 10);
        EXPECT_EQ(events.front(), std::make_tuple(CAD_LS_LOAD, CAD_LS_BEGIN, 0));
        EXPECT_EQ(events.back(), std::make_tuple(CAD_LS_LOAD, CAD_LS_END, 100));
    }
    ClearCadCallbacks();
}

TEST(CadFiles, DrawingDeletedFromTheSaveProgressIsStillWrittenWhole)
{
    QTemporaryDir tmp;
    static VDWG h = 0;
    static int purge = -1;
    // A raw handle, since the callback deletes the drawing during the save and no scope may delete
    // it again.
    h = CadCreate();
    purge = -1;
    for (int i = 0; i < 1000; ++i)
        CadAddPoint(h, i, i, 0);
    // An erased entity gives CadPurge something to free. Without it, the 0 expected below would
    // not show that the purge was held back.
    CadEntityErase(CadGetFirstEntity(h), 1);
    CadOnEventLoadSave([](VDWG d, int mode, int event, int) {
        // The first progress event sets purge to something other than -1, so later events skip
        // this branch and the drawing is deleted just once.
        if (mode == CAD_LS_SAVE && event == CAD_LS_PROGRESS && purge == -1) {
            purge = CadPurge(d, 3);   // nothing may be freed while the writer walks it
            CadDelete(d);
        }
    });
    const QString path = tmp.filePath("gone.vec");
    EXPECT_EQ(CadFileSaveAs(h, 0, path), 1);
    EXPECT_EQ(purge, 0);
    ClearCadCallbacks();
    ScopedDrawing r;
    ASSERT_EQ(CadFileOpen(r, 0, path), 1);
    // 1000 points less the erased one. The deletion arrived during the save, yet no entity is
    // missing from the file.
    EXPECT_EQ(CadCountEntities(r), 999);
}

TEST(CadFiles, VecIdsTheCountersCannotContinueFromAreRefused)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("d.vec");
    // Opened, given a new layer, style and point, saved and opened again: a drawing that opened
    // must reopen after a save.
    auto openEditReopen = [&](const QByteArray& bytes) {
        ScopedDrawing d;
        EXPECT_TRUE(WriteAll(path, bytes));
        if (!CadFileOpen(d, 0, path))
            return false;
        const VHANDLE l = CadAddLayer(d, "added layer", 1, 0, 0);
        const VHANDLE st = CadAddPntStyle(d, "added style", 0, 1.0, "", 1.0, 1.0);
        const VHANDLE p = CadAddPoint(d, 1, 2, 3);
        CadEntityPutLayerID(p, d, CadLayerGetID(l));
        CadPointPutStyleID(p, CadPntStyleGetID(st));
        EXPECT_EQ(CadFileSaveAs(d, 0, path), 1);
        ScopedDrawing again;
        EXPECT_EQ(CadFileOpen(again, 0, path), 1) << CadGetLastError().toStdString();
        return true;
    };

    // The kept inputs: a layer id and a style id of INT_MAX, an entity id of 0xFFFFFFFF.
    for (const char* name : {"vec-layer-id-intmax.bin", "vec-style-id-intmax.bin", "vec-entity-id-max-wraps.bin"})
    {
        SCOPED_TRACE(name);
        const QByteArray input = FuzzInput(name);
        ASSERT_FALSE(input.isEmpty());
        EXPECT_FALSE(openEditReopen(input));
        // The text was set by the refused open inside the lambda, as nothing is saved or opened
        // after it.
        EXPECT_FALSE(CadGetLastError().isEmpty());
    }

    CCadSample s;
    {
        ScopedDrawing d;
        FillSampleDrawing(d, s);
        ASSERT_EQ(CadFileSaveAs(d, 0, path), 1);
    }
    const QByteArray good = ReadAll(path);
    // Header counters after the magic, version, point mode and point size.
    constexpr qsizetype kNextEntity = 24, kNextLayer = 28, kNextStyle = 32;
    struct Case
    {
        const char* what;
        qsizetype at;
        quint32 value;
        bool opens;
    };
    // Each row overwrites one counter. For example, an entity counter of 0x7FFFFFFF still has one
    // id to give: the added point takes it, the counter moves to 0x80000000, and the saved file
    // must open again, which is why the second row is accepted too. Layer and style counters are
    // exhausted one step earlier, at 0x7FFFFFFF, and larger values read as negative.
    const Case cases[] = {
        {"entity counter at the last id", kNextEntity, 0x7FFFFFFFu, true},
        {"entity counter past the last id", kNextEntity, 0x80000000u, true}, // adds are refused
        {"entity counter beyond", kNextEntity, 0x80000001u, false},
        {"entity counter at the end of its type", kNextEntity, 0xFFFFFFFFu, false},
        {"layer counter past the last id", kNextLayer, 0x7FFFFFFFu, true},
        {"layer counter negative", kNextLayer, 0xFFFFFFFFu, false},
        {"style counter past the last id", kNextStyle, 0x7FFFFFFFu, true},
        {"style counter negative", kNextStyle, 0x80000000u, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QByteArray bytes = good;
        // Patches the four bytes in a copy, so the rest of the file stays valid and only the
        // counter can cause a refusal.
        qToLittleEndian(c.value, bytes.data() + c.at);
        EXPECT_EQ(openEditReopen(bytes), c.opens);
    }

    // Past the last id, adding is refused and the drawing stays as it was.
    QByteArray full = good;
    // All three counters are set to the highest value the table above accepts, so the file opens
    // but has no id left of any kind.
    qToLittleEndian(0x80000000u, full.data() + kNextEntity);
    qToLittleEndian(0x7FFFFFFFu, full.data() + kNextLayer);
    qToLittleEndian(0x7FFFFFFFu, full.data() + kNextStyle);
    ASSERT_TRUE(WriteAll(path, full));
    ScopedDrawing d;
    ASSERT_EQ(CadFileOpen(d, 0, path), 1);
    // Counted after opening and before the additions, as the reference for the unchanged drawing.
    const int nEntities = CadCountEntities(d), nLayers = CadCountLayers(d);
    EXPECT_EQ(CadAddPoint(d, 1, 2, 3), 0u);
    EXPECT_EQ(CadAddLayer(d, "one more", 1, 0, 0), 0u);
    EXPECT_EQ(CadAddPntStyle(d, "one more", 0, 1.0, "", 1.0, 1.0), 0u);
    // Handle 0 is used to select without naming one entity. The copy itself needs no new id, but
    // pasting does, so the paste is the step that has to return 0 and add nothing.
    CadSelectEntity(d, 0, 1);
    CadCbCopy(d, nullptr);
    EXPECT_EQ(CadCbPaste(d, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(CadCountEntities(d), nEntities);
    EXPECT_EQ(CadCountLayers(d), nLayers);
}

TEST(CadFiles, DxfThatHangsGdalFailsAtTheTimeBoundInsteadOfFreezing)
{
    // The kept input: a DXF of a few kilobytes on which GDAL's DXF reader never returns.
    const QByteArray input = FuzzInput("dxf-gdal-hang.bin");
    ASSERT_FALSE(input.isEmpty());
    QTemporaryDir tmp;
    const QString path = tmp.filePath("hang.dxf");
    ASSERT_TRUE(WriteAll(path, input));
    // The time limit is a setting of the engine and not of one drawing, so it is put back right
    // after the open. Otherwise later tests would run with 2 seconds.
    const int saved = CadGetParam(CAD_PARAM_READ_SECONDS);
    CadSetParam(CAD_PARAM_READ_SECONDS, 2);
    ScopedDrawing d;
    const VHANDLE keep = CadAddPoint(d, 1, 2, 3);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(CadFileOpen(d, 0, path), 0);
    const qint64 ms = clock.elapsed();
    CadSetParam(CAD_PARAM_READ_SECONDS, saved);
    // The lower bound shows that the open really waited for the limit and did not refuse the file
    // at once, with 100 ms of slack for timer precision. The upper bound is wide so that a slow
    // machine does not fail the test.
    EXPECT_GE(ms, 1900);
    EXPECT_LT(ms, 30000);
    // The message names the limit in force, so the 2 here has to match the value set above.
    EXPECT_TRUE(CadGetLastError().contains("no answer within 2 s")) << CadGetLastError().toStdString();
    EXPECT_EQ(CadCountEntities(d), 1);
    EXPECT_EQ(CadEntityGetType(keep), CAD_ENT_POINT);

    // A DXF the reader refuses gives its reason from the child; the drawing stays.
    ASSERT_TRUE(WriteAll(path, "not a drawing\n"));
    EXPECT_EQ(CadFileOpen(d, 0, path), 0);
    // An ordinary refusal must not be reported as a crash of the reading process.
    EXPECT_FALSE(CadGetLastError().contains("crashed")) << CadGetLastError().toStdString();
    EXPECT_EQ(CadCountEntities(d), 1);
}
