/*
 * Tests the records of a project: images with their sensor model, bands and overview picture, and
 * points with their measurements. Image tests either open a raster through CTRImage::Create or
 * Open, or fill the fields by hand and pass them through Serialize and a CArchive in memory, for
 * format versions 100 to 105. The expected sensor models come from LoadTripletRpc, independently
 * of the image under test. Files are made in temporary directories, and the sample data is only
 * read or copied. Tests of the overview picture need a coordinate transformation in the project
 * state before the image is opened.
 */
#include "platform/ossim/OssimTestUtil.h"
#include "project/ProjectState.h"
#include "project/Archive.h"
#include "project/GroundPt.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "support/TestData.h"

#include <ossim/base/ossimKeywordlist.h>
#include <ossim/imaging/ossimImageGeometry.h>
#include <ossim/projection/ossimRpcModel.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <memory>

namespace
{
// An empty array stands both for an empty file and for one that cannot be opened, so a comparison
// of two results says something only where the file is known to exist.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Wraps the output parameter of getRpcParameters so that the parameters of two models can be
// compared within one expression.
ossimRpcModel::rpcModelStruct ParamsOf(const ossimRpcModel& m)
{
    ossimRpcModel::rpcModelStruct p;
    m.getRpcParameters(p);
    return p;
}

/// A UInt16 GeoTIFF of the given bands; with the RPC metadata of triplet image 1 when bRpc.
void WriteImage(const QString& path, int nBands, bool bRpc)
{
    GDALAllRegister();
    // The size of 64 by 48 pixels is relied on by the test of old records, which expects the
    // inclusive rectangle (0, 0) to (63, 47).
    GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        path.toUtf8().constData(), 64, 48, nBands, GDT_UInt16, nullptr));
    // A fatal assertion in a helper leaves only the helper. The calling test runs on and fails
    // later, where it uses the file.
    ASSERT_TRUE(ds);
    if (bRpc)
    {
        GDALDatasetUniquePtr src(GDALDataset::Open(TestDataPathStd("pleiades-triplet/img_01.tif").c_str()));
        ASSERT_TRUE(src);
        // Copying the RPC domain is what lets the image open with a sensor model; without it Open
        // gives OpenNoRpc. The file is completed when the dataset closes at the end of the
        // function.
        ds->SetMetadata(src->GetMetadata("RPC"), "RPC");
    }
}

/// A small JPEG picture.
void WriteJpeg(const QString& path)
{
    GDALAllRegister();
    // The JPEG driver can only copy an existing dataset, not create one to be filled, so the
    // picture starts as a raster in memory.
    GDALDatasetUniquePtr mem(GetGDALDriverManager()->GetDriverByName("MEM")->Create("", 32, 32, 3, GDT_Byte, nullptr));
    ASSERT_TRUE(mem);
    GDALDatasetUniquePtr jpg(GetGDALDriverManager()->GetDriverByName("JPEG")->CreateCopy(
        path.toUtf8().constData(), mem.get(), FALSE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(jpg);
}

// The caller gets ownership. The tests below pass it to a CProjectState, which frees it.
OGRCoordinateTransformation* Wgs84ToUtm31()
{
    OGRSpatialReference wgs84, utm;
    wgs84.importFromEPSG(4326);
    utm.importFromEPSG(32631);
    // The traditional order puts longitude before latitude. Without it EPSG:4326 expects latitude
    // first, and the transforms below, which pass longitude as x, would give wrong positions.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return OGRCreateCoordinateTransformation(&wgs84, &utm);
}
}

TEST(CTRImage, TripletImagesOpenWithTheirRpcModel)
{
    CProjectState state;
    for (int i = 1; i <= 3; ++i)
    {
        const QString path = TestDataPath(QString("pleiades-triplet/img_0%1.tif").arg(i));
        SCOPED_TRACE(path.toStdString());
        std::unique_ptr<CTRImage> image(CTRImage::Create(&state, path));
        ASSERT_TRUE(image);
        GDALDatasetUniquePtr ds(GDALDataset::Open(path.toUtf8().constData()));
        ASSERT_TRUE(ds);
        EXPECT_EQ(image->GetPath(), path);
        EXPECT_EQ(image->GetName(), QString("img_0%1").arg(i));
        EXPECT_EQ(image->GetSize(), std::make_pair(ds->GetRasterXSize(), ds->GetRasterYSize()));
        // The rectangle names its last pixel, not the one after it, hence the minus one on both
        // sides.
        EXPECT_EQ(image->GetImageRect(), ossimIrect(0, 0, ds->GetRasterXSize() - 1, ds->GetRasterYSize() - 1));
        EXPECT_EQ(image->m_nBandCount, 1);
        EXPECT_EQ(image->m_nScalarType, OSSIM_UINT16);
        EXPECT_GT(image->m_dGsd, 0.4);
        EXPECT_LT(image->m_dGsd, 1.0);
        EXPECT_EQ(image->m_bUse, 1);
        EXPECT_EQ(image->GetBandNames().size(), 1u);
        EXPECT_EQ(image->GetDisplayBands(), image->GetBandNames());
        EXPECT_EQ(image->GetMatchingBands(), image->GetDisplayBands());
        EXPECT_EQ(image->m_pOverview, nullptr);
        // The reference model is loaded by its own route, so the comparison does not check the
        // image against itself.
        TripletRpc triplet;
        ASSERT_TRUE(LoadTripletRpc(i, triplet));
        ASSERT_NE(image->GetRpcModel(), nullptr);
        EXPECT_TRUE(SameRpcParameters(ParamsOf(*image->GetRpcModel()), ParamsOf(triplet.model)));
    }
}

TEST(CTRImage, MissingFileAndFileWithoutRpcFailCleanly)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.tif");
    WriteImage(plain, 1, false);
    // The two failures have different result codes: the first path does not exist, the second is a
    // readable raster without RPC metadata.
    const struct
    {
        QString path;
        int result;
    } cases[] = {{dir.filePath("missing.tif"), CTRImage::OpenNoFile}, {plain, CTRImage::OpenNoRpc}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path.toStdString());
        // Create reports a failure only as null. The reason is visible through Open on an object
        // whose path was set by hand, as done next.
        EXPECT_EQ(CTRImage::Create(nullptr, c.path), nullptr);
        CTRImage image(nullptr);
        image.m_strPath = c.path;
        EXPECT_EQ(image.Open(), c.result);
        EXPECT_EQ(image.m_pGeometry, nullptr);
        EXPECT_EQ(image.GetRpcModel(), nullptr);
    }

    // A failed reopen keeps the geometry of the last successful one.
    const QString good = dir.filePath("good.tif");
    WriteImage(good, 1, true);
    CTRImage image(nullptr, good);
    ASSERT_NE(image.m_pGeometry, nullptr);
    // Removing the raster makes the second Open fail after a first success, which is the only way
    // to see whether the earlier geometry survives.
    ASSERT_TRUE(QFile::remove(good));
    EXPECT_EQ(image.Open(), CTRImage::OpenNoFile);
    EXPECT_NE(image.GetRpcModel(), nullptr);
}

TEST(CTRImage, OpensWithTheDeliveredModelAndLeavesTheGeomFileAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Shot_02.TIF");
    ASSERT_TRUE(QFile::copy(TestDataPath("pleiades-triplet/img_02.tif"), path));
    TripletRpc triplet;
    ASSERT_TRUE(LoadTripletRpc(2, triplet));
    ossimRpcModel refined(triplet.model);
    auto p = ParamsOf(refined);
    // Shifts both offsets so that the refined model differs from the delivered one. Otherwise the
    // checks below could not tell which of the two the image had loaded.
    p.sampOffset += 2.5;
    p.lineOffset -= 1.25;
    ASSERT_TRUE(refined.setAttributes(p, false));
    const QString geom = dir.filePath("Shot_02.geom");
    // The path of the model is that of the image with its extension, here in capitals, replaced by
    // .geom.
    EXPECT_EQ(CTRImage::RefinedModelPathOf(path), geom);
    ASSERT_TRUE(CTRImage::SaveRefinedModelFile(refined, geom));
    // The content of the .geom file and the directory listing are both kept, to show that opening
    // neither rewrites the model nor leaves a new file beside the image.
    const QByteArray before = ReadAll(geom);
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);

    std::unique_ptr<CTRImage> image(CTRImage::Create(nullptr, path));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPath(), path);
    EXPECT_EQ(image->GetName(), "Shot_02");
    EXPECT_TRUE(SameRpcParameters(ParamsOf(*image->GetRpcModel()), ParamsOf(triplet.model)));
    EXPECT_EQ(ReadAll(geom), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), filesBefore);

    // The refined model comes back through the project record.
    image->SetRefinedModel(&refined);
    QByteArray record;
    {
        CArchive out(&record);
        image->Serialize(out, 105);
    }
    CTRImage loaded(nullptr);
    CArchive in(record);
    loaded.Serialize(in, 105);
    ASSERT_TRUE(in.Ok());
    ASSERT_NE(loaded.m_pRefinedModel, nullptr);
    // The values are those of the shifted model. The record only flags that there is one, and the
    // parameters come from the .geom file saved earlier.
    EXPECT_TRUE(SameRpcParameters(ParamsOf(*loaded.m_pRefinedModel), p));
}

TEST(CTRImage, RefinedModelFilesOfBothSchemesLoad)
{
    QTemporaryDir dir;
    TripletRpc triplet;
    ASSERT_TRUE(LoadTripletRpc(3, triplet));
    const auto expected = ParamsOf(triplet.model);

    const QString plain = dir.filePath("plain.geom");
    ASSERT_TRUE(CTRImage::SaveRefinedModelFile(triplet.model, plain));
    // As a whole image geometry is written by the sensor-model library.
    ossimKeywordlist kwl(':');
    kwl.add(nullptr, "type", "ossimImageGeometry");
    triplet.model.saveState(kwl, "projection.");
    const QString prefixed = dir.filePath("prefixed.geom");
    ASSERT_TRUE(kwl.write(prefixed.toStdString().c_str()));
    for (const QString& path : {plain, prefixed})
    {
        auto model = CTRImage::LoadRefinedModelFile(path);
        ASSERT_TRUE(model) << path.toStdString();
        EXPECT_TRUE(SameRpcParameters(ParamsOf(*model), expected));
    }

    const QString bad = dir.filePath("bad.geom");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The type is right but most keywords are missing. Which one is reported first is left open,
    // so the check accepts either of two names.
    f.write("type: ossimRpcModel\nline_off: 1\n");
    f.close();
    // A model that cannot be loaded says why: the model's or the keyword list's own error text.
    QString sReason;
    EXPECT_FALSE(CTRImage::LoadRefinedModelFile(bad, &sReason));
    EXPECT_TRUE(sReason.contains("samp_off") || sReason.contains("line_scale")) << sReason.toStdString();
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The second line has no colon, so the keyword list itself cannot be parsed and the reason
    // must name that line.
    f.write("type: ossimRpcModel\nno delimiter on this line\n");
    f.close();
    EXPECT_FALSE(CTRImage::LoadRefinedModelFile(bad, &sReason));
    EXPECT_TRUE(sReason.contains("line 2")) << sReason.toStdString();
    // The same string is passed again while it still holds the previous reason. The exact
    // comparison below shows that the new text replaces the old one.
    EXPECT_FALSE(CTRImage::LoadRefinedModelFile(dir.filePath("none.geom"), &sReason));
    EXPECT_EQ(sReason, "the file does not exist");

    // A failed save leaves the existing file as it was.
    const QByteArray before = ReadAll(plain);
    // The parent directory does not exist, so nothing can be written there.
    EXPECT_FALSE(CTRImage::SaveRefinedModelFile(triplet.model, dir.filePath("no/such/dir.geom")));
    EXPECT_EQ(ReadAll(plain), before);
}

TEST(CTRImage, RefinedModelIsReadOnlyWhenTheRecordFlagsItAndTheFileIsThere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("scene.tif");
    TripletRpc triplet;
    ASSERT_TRUE(LoadTripletRpc(1, triplet));
    // The model is loaded only when the record flags it and the file exists. A file without the
    // flag is ignored, and a flag without the file leaves no model but does not fail the archive.
    const struct
    {
        bool bFlagged;
        bool bFile;
        bool bLoaded;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flagged " << c.bFlagged << ", file " << c.bFile);
        CTRImage image(nullptr);
        // The raster is never created. Writing and reading the record work without it, so only the
        // flag and the .geom file vary.
        image.m_strPath = path;
        if (c.bFlagged)
            image.SetRefinedModel(&triplet.model);
        QByteArray record;
        {
            CArchive out(&record);
            image.Serialize(out, 105);
        }
        // The cases share one path, so the file from the first would otherwise still be there in
        // the second, which needs it absent. The result is ignored because there may be nothing to
        // remove.
        QFile::remove(image.GetRefinedModelPath());
        if (c.bFile)
        {
            ASSERT_TRUE(CTRImage::SaveRefinedModelFile(triplet.model, image.GetRefinedModelPath()));
        }

        CTRImage back(nullptr);
        back.SetRefinedModel(&triplet.model); // a model from before is never kept
        CArchive in(record);
        back.Serialize(in, 105);
        ASSERT_TRUE(in.Ok());
        ASSERT_EQ(back.m_pRefinedModel != nullptr, c.bLoaded);
        if (c.bLoaded)
        {
            EXPECT_TRUE(SameRpcParameters(ParamsOf(*back.m_pRefinedModel), ParamsOf(triplet.model)));
        }
    }
}

TEST(CTRImage, RecordsRoundTripForEveryVersion)
{
    CProjectState state;
    // The project's lists differ from those of the image below, so the checks can tell whether a
    // list came from the record or was filled in from the project.
    state.m_vecDisplayBands = {"R", "G", "B"};
    state.m_vecSelectedBands = {"G"};
    CTRImage image(&state);
    image.m_strPath = "/data/Mixed Case/Scene_rgb_1.tif";
    image.m_bUse = 0;
    image.m_nWidth = 300;
    image.m_nHeight = 200;
    image.m_nBandCount = 3;
    image.m_nScalarType = OSSIM_UINT16;
    image.m_strBandComposition = "RGB";
    // A value that needs full double precision: storing it as a float or as shortened text would
    // break the exact comparison below.
    image.m_dGsd = 0.7071067811865476;
    image.m_strMultiBandList = "x-y";
    image.m_vecBandNames = {"R", "G", "B"};
    // The corner is moved from the origin but the size still fits: 10 + 300 - 1 = 309 and 20 + 200
    // - 1 = 219. A rectangle rebuilt from the size alone would be (0, 0) to (299, 199), so the two
    // cannot be confused.
    image.m_rect = ossimIrect(10, 20, 309, 219);
    image.m_vecDisplayBands = {"B", "G", "R"};
    image.m_vecMatchingBands = {"R"};

    for (int v = 100; v <= 105; ++v)
    {
        SCOPED_TRACE(v);
        QByteArray record;
        {
            CArchive out(&record);
            image.Serialize(out, v);
            ASSERT_TRUE(out.Ok());
        }
        CTRImage back(&state);
        // Loading must clear what the object held before. This matters below version 102, where
        // the record has no band names to overwrite the old ones.
        back.m_vecBandNames = {"stale"};
        CArchive in(record);
        back.Serialize(in, v);
        ASSERT_TRUE(in.Ok());
        // Nothing may be left over. A reader that skipped a field of this version would otherwise
        // pass unnoticed, and in a project file the next record would start at the wrong byte.
        EXPECT_EQ(in.BytesLeft(), 0);
        EXPECT_EQ(back.m_strPath, image.m_strPath);
        // The name was never set on the written image; it follows from the path when the record is
        // loaded.
        EXPECT_EQ(back.m_strName, "Scene_rgb_1");
        EXPECT_EQ(back.m_bUse, 0);
        EXPECT_EQ(back.GetSize(), image.GetSize());
        EXPECT_EQ(back.m_nBandCount, 3);
        EXPECT_EQ(back.m_nScalarType, OSSIM_UINT16);
        EXPECT_EQ(back.m_strBandComposition, "RGB");
        EXPECT_EQ(back.m_dGsd, image.m_dGsd);
        EXPECT_EQ(back.m_pRefinedModel, nullptr);
        // Fields are tied to the version that brought them in: band names and this list from 102,
        // the rectangle from 103, the image's own display and matching bands from 105. Older
        // records give empty values for the first two and the project's lists for the bands.
        EXPECT_EQ(back.m_strMultiBandList, v >= 102 ? "x-y" : "");
        EXPECT_EQ(back.m_vecBandNames, v >= 102 ? image.m_vecBandNames : std::vector<QString>{});
        // Before 103 the rectangle comes from the image; this one cannot be opened.
        EXPECT_EQ(back.m_rect, v >= 103 ? image.m_rect : ossimIrect(0, 0, 299, 199));
        EXPECT_EQ(back.m_vecDisplayBands, v >= 105 ? image.m_vecDisplayBands : state.m_vecDisplayBands);
        EXPECT_EQ(back.m_vecMatchingBands, v >= 105 ? image.m_vecMatchingBands : state.m_vecSelectedBands);

        // Every truncation fails the archive.
        for (qsizetype n = 0; n < record.size(); ++n)
        {
            CTRImage cut(&state);
            CArchive part(record.left(n));
            cut.Serialize(part, v);
            ASSERT_TRUE(part.IsFailed()) << "cut at " << n;
        }
    }

    QByteArray record;
    CArchive out(&record);
    // Version 105 is the newest one known, so writing 106 must fail the archive instead of
    // producing a record that cannot be read back.
    image.Serialize(out, 106);
    EXPECT_TRUE(out.IsFailed());
}

TEST(CTRImage, OldRecordTakesItsRectangleFromTheImage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.tif");
    WriteImage(path, 1, true);
    CTRImage image(nullptr);
    image.m_strPath = path;
    // The stored size is wrong on purpose. A rectangle taken from it would be (0, 0) to (0, 0),
    // while the opened raster gives (63, 47) as its last pixel.
    image.m_nWidth = 1;
    image.m_nHeight = 1;
    QByteArray record;
    {
        CArchive out(&record);
        image.Serialize(out, 102);
    }
    CTRImage back(nullptr);
    CArchive in(record);
    back.Serialize(in, 102);
    ASSERT_TRUE(in.Ok());
    EXPECT_EQ(back.m_rect, ossimIrect(0, 0, 63, 47));
}

TEST(CTRImage, RecordClaimingMoreBandNamesThanTheFileHoldsFails)
{
    CTRImage image(nullptr);
    image.m_strPath = "a.tif";
    QByteArray record;
    {
        CArchive out(&record);
        image.Serialize(out, 101);
        // Extends a version 101 record by hand with what 102 adds: the list text, a count and the
        // names. The count claims 2147483632 names but only one follows, so the load has to fail
        // and leave the names empty.
        out << QString() << std::int32_t(0x7FFFFFF0) << QString("R");
    }
    CTRImage back(nullptr);
    CArchive in(record);
    back.Serialize(in, 102);
    EXPECT_TRUE(in.IsFailed());
    EXPECT_TRUE(back.m_vecBandNames.empty());
}

TEST(CTRImage, DisplayBandsOfThreeAreStoredInReverseOrder)
{
    QTemporaryDir dir;
    // Three bands give B, G, R whether the file name says rgb or bgr; a single band gives PAN.
    const struct
    {
        const char* name;
        int bands;
        std::vector<QString> display;
    } cases[] = {
        {"scene_rgb_1.tif", 3, {"B", "G", "R"}},
        {"scene_bgr_1.tif", 3, {"B", "G", "R"}},
        {"scene_pan_1.tif", 1, {"PAN"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        WriteImage(path, c.bands, true);
        std::unique_ptr<CTRImage> image(CTRImage::Create(nullptr, path));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->GetDisplayBands(), c.display);
        EXPECT_EQ(image->GetMatchingBands(), c.display);
        // A reopen keeps the lists already filled.
        image->m_vecDisplayBands = {"G"};
        // The list was cut to one entry by hand. A reopen that filled it again would bring back
        // the three bands, or PAN for the last case.
        EXPECT_EQ(image->Open(), CTRImage::OpenOk);
        EXPECT_EQ(image->GetDisplayBands(), std::vector<QString>{"G"});
    }
}

TEST(CTRImage, OverviewPictureIsPlacedInProjectCoordinates)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("img_01.tif");
    ASSERT_TRUE(QFile::copy(TestDataPath("pleiades-triplet/img_01.tif"), path));
    WriteJpeg(dir.filePath("img_01_ovr.jpg"));

    CProjectState state;
    {
        // Without a project coordinate system the picture is not opened.
        CTRImage image(&state, path);
        EXPECT_EQ(image.m_pOverview, nullptr);
    }
    // The transformation must be in place before the image is constructed, because the picture is
    // looked for while the image opens. The state takes over its ownership.
    state.m_pWgs84ToProject = Wgs84ToUtm31();
    ASSERT_NE(state.m_pWgs84ToProject, nullptr);
    CTRImage image(&state, path);
    ASSERT_NE(image.m_pOverview, nullptr);
    // Laid out as a GDAL geotransform: 0 and 3 are the upper-left corner, 1 and 5 the pixel size
    // in x and y, and 2 and 4 the rotation terms. Rows run southwards, so element 5 is negative.
    const double* t = image.m_adOverviewTransform;
    // The upper-left corner lies within the image's footprint (about 700 m) of its centre.
    ossimGpt centre;
    image.GetRpcModel()->lineSampleHeightToWorld(image.GetImageRect().midPoint(), 0.0, centre);
    // Longitude goes in as x and latitude as y. Transform overwrites both with easting and
    // northing in metres.
    double cx = centre.lond(), cy = centre.latd();
    ASSERT_TRUE(state.m_pWgs84ToProject->Transform(1, &cx, &cy));
    // The corner must lie west and north of the centre, by less than 1000 m in either direction.
    EXPECT_LT(t[0], cx);
    EXPECT_GT(t[0], cx - 1000.0);
    EXPECT_GT(t[3], cy);
    EXPECT_LT(t[3], cy + 1000.0);
    EXPECT_GT(t[1], 0.0);
    EXPECT_LT(t[5], 0.0);
    EXPECT_EQ(t[2], 0.0);
    EXPECT_EQ(t[4], 0.0);
    // The picture spans the image's footprint: 32 pixels of about 1024 * GSD / 32 metres.
    EXPECT_NEAR(t[1] * 32, image.m_nWidth * image.m_dGsd, 0.5 * image.m_nWidth * image.m_dGsd);

    // A reopen drops the old picture first; with the picture gone it stays closed.
    ASSERT_TRUE(QFile::remove(dir.filePath("img_01_ovr.jpg")));
    // The picture is optional: its absence leaves the result at OpenOk, and only the pointer and
    // the transform are reset.
    EXPECT_EQ(image.Open(), CTRImage::OpenOk);
    EXPECT_EQ(image.m_pOverview, nullptr);
    EXPECT_EQ(image.m_adOverviewTransform[0], 0.0);
}

TEST(CTRPoint, CopiesKeepEveryFieldAndBoundTheName)
{
    CTRPoint point;
    EXPECT_EQ(point.m_nId, -1);
    EXPECT_EQ(point.m_szName[0], '\0');
    point.m_nId = 12;
    // Fills the whole array, so a copy that trusted the source to be terminated would read past
    // its end. Copies must come out cut to 255 characters.
    std::memset(point.m_szName, 'n', sizeof point.m_szName); // no terminator at all
    point.m_pos = Wml::Point3<double>(5.5, 43.2, 120.0);
    point.m_dVarXY = 0.25;
    point.m_dVarZ = 0.5;
    point.m_dStatus = -1.0;
    CTRColl coll;
    EXPECT_EQ(coll.m_nImage, -1);
    EXPECT_EQ(coll.m_dWeight, 1.0);
    coll.m_nImage = 2;
    coll.m_pt = Wml::Point2<double>(10.5, 20.25);
    coll.m_residual = Wml::Point3<double>(0.3, 0.4, 0.5);
    coll.m_dWeight = 3.0;
    point.m_vecColl = {coll, CTRColl()};

    CTRPoint target;
    // Gives the target more measurements than the source has. Assignment must replace them,
    // leaving two and not five or seven.
    target.m_vecColl.resize(5);
    target = point;
    const CTRPoint copy(point);
    // Assignment and copy construction are checked by the same loop, so a field forgotten in only
    // one of them still shows up.
    for (const CTRPoint* p : {static_cast<const CTRPoint*>(&target), &copy})
    {
        EXPECT_EQ(p->m_nId, 12);
        EXPECT_EQ(std::strlen(p->m_szName), 255u);
        EXPECT_EQ(p->m_pos, point.m_pos);
        ASSERT_EQ(p->m_vecColl.size(), 2u);
        EXPECT_EQ(p->m_vecColl[0].m_nImage, 2);
        EXPECT_EQ(p->m_vecColl[0].m_pt, coll.m_pt);
        EXPECT_EQ(p->m_vecColl[0].m_residual, coll.m_residual);
        EXPECT_EQ(p->m_vecColl[0].m_dWeight, 3.0);
        EXPECT_EQ(p->m_dVarXY, 0.25);
        EXPECT_EQ(p->m_dVarZ, 0.5);
        EXPECT_EQ(p->m_dStatus, -1.0);
    }
    const std::string longName(300, 'x');
    // SetName has the same limit: 300 characters go in and the first 255 remain.
    target.SetName(longName.c_str());
    EXPECT_EQ(std::string(target.m_szName), longName.substr(0, 255));

    CGroundPt gp;
    gp.m_dX = 1.0;
    gp.m_dY = 2.0;
    gp.m_dZ = 3.0;
    gp.m_dResX = 0.1;
    gp.m_dResY = 0.2;
    gp.m_dResZ = 0.0;
    // The nested point still has its unterminated name, so copying the ground point must bound it
    // too.
    gp.m_point = point;
    gp.m_bUsed = 1;
    const CGroundPt gcopy(gp);
    EXPECT_EQ(gcopy.m_dX, 1.0);
    EXPECT_EQ(gcopy.m_dY, 2.0);
    EXPECT_EQ(gcopy.m_dZ, 3.0);
    EXPECT_EQ(gcopy.m_dResX, 0.1);
    EXPECT_EQ(gcopy.m_dResY, 0.2);
    EXPECT_EQ(gcopy.m_point.m_vecColl.size(), 2u);
    EXPECT_EQ(std::strlen(gcopy.m_point.m_szName), 255u);
    EXPECT_EQ(gcopy.m_bUsed, 1);
}

TEST(CTRImage, OverviewPictureIsFoundByTheImageKind)
{
    GDALAllRegister();
    GDALDatasetUniquePtr source(GDALDataset::Open(TestDataPathStd("pleiades-triplet/img_01.tif").c_str()));
    ASSERT_TRUE(source);
    // Which picture fits depends on the image name. The DIM_ file prefers its icon over the _ovr
    // picture, while for abc.xml icon files are passed over. A picture with a band name wins over
    // the plain _ovr one, letter case does not matter, and another image's picture is not taken.
    const struct
    {
        const char* image;
        std::vector<const char*> pictures;
        const char* expected; // null: no picture
    } cases[] = {
        {"abc.xml", {"icon.jpg", "iconabc.jpg", "iconc.jpg"}, nullptr},
        {"abc.xml", {"iconc.jpg", "abc_ovr.jpg"}, "abc_ovr.jpg"},
        {"DIM_SCENE.xml", {"DIM_SCENE_ovr.jpg", "icon_SCENE.jpg"}, "icon_SCENE.jpg"},
        {"scene.tif", {"scene_ovr.jpg", "x_rgb_1_ovr.jpg"}, "x_rgb_1_ovr.jpg"},
        {"scene.tif", {"SCENE_OVR.JPG"}, "SCENE_OVR.JPG"},
        {"scene.tif", {"other_ovr.jpg"}, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.image);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.image);
        // A VRT is recognised by its content, so the same small description can stand under .xml
        // and .tif names. It refers to the sample raster and carries its RPC metadata along.
        GDALDatasetUniquePtr copy(GetGDALDriverManager()->GetDriverByName("VRT")->CreateCopy(
            path.toUtf8().constData(), source.get(), FALSE, nullptr, nullptr, nullptr));
        ASSERT_TRUE(copy);
        // Closing the dataset writes the file, which has to happen before CTRImage opens it.
        copy.reset();
        for (const char* picture : c.pictures)
            WriteJpeg(dir.filePath(picture));
        CProjectState state;
        state.m_pWgs84ToProject = Wgs84ToUtm31();
        CTRImage image(&state, path);
        // Checked first, so that a missing picture in the cases below comes from the choice of
        // file and not from an image that failed to open.
        ASSERT_NE(image.m_pGeometry, nullptr);
        if (!c.expected)
        {
            EXPECT_EQ(image.m_pOverview, nullptr);
            continue;
        }
        ASSERT_NE(image.m_pOverview, nullptr);
        EXPECT_EQ(QFileInfo(image.m_pOverview->GetDescription()).fileName(), c.expected);
    }
}

TEST(CTRImage, TiledImageOverviewStartsAtTheSmallestTileOffset)
{
    GDALAllRegister();
    QTemporaryDir dir;
    GDALDatasetUniquePtr source(GDALDataset::Open(TestDataPathStd("pleiades-triplet/img_01.tif").c_str()));
    ASSERT_TRUE(source);
    const QString vrt = dir.filePath("scene.vrt");
    GDALDatasetUniquePtr copy(GetGDALDriverManager()->GetDriverByName("VRT")->CreateCopy(
        vrt.toUtf8().constData(), source.get(), FALSE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(copy);
    copy.reset();
    // The same raster as a tile list whose tiles start at column 100 and row 40 at the earliest.
    const QString til = dir.filePath("scene.TIL");
    {
        QFile out(til);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The offsets sit in an XML comment ahead of the VRT text, so the file still opens as a
        // raster. The minimum is taken per axis: 100 of 300 and 100, 40 of 40 and 90. One is
        // listed second and the other first, so simply taking the first or last value would be
        // noticed.
        out.write("<!--\r\n\tULColOffset = 300;\r\n\tULRowOffset = 40;\r\n\tULColOffset = 100;\r\n"
                  "\tULRowOffset = 90;\r\n-->\r\n");
        out.write(ReadAll(vrt));
    }
    // Both pictures are present, so the check on the file name shows that the tile list prefers
    // the -BROWSE one.
    WriteJpeg(dir.filePath("scene-BROWSE.jpg"));
    WriteJpeg(dir.filePath("scene_ovr.jpg"));

    CProjectState state;
    state.m_pWgs84ToProject = Wgs84ToUtm31();
    CTRImage plain(&state, vrt);
    CTRImage tiled(&state, til);
    ASSERT_NE(plain.m_pOverview, nullptr);
    ASSERT_NE(tiled.m_pOverview, nullptr);
    EXPECT_EQ(QFileInfo(tiled.m_pOverview->GetDescription()).fileName(), "scene-BROWSE.jpg");
    const ossimDpt mpp = tiled.m_pGeometry->getMetersPerPixel();
    // The plain image over the same raster is the reference. A first column of 100 moves the left
    // edge by 100 times the pixel width in metres.
    EXPECT_NEAR(tiled.m_adOverviewTransform[0], plain.m_adOverviewTransform[0] + 100 * mpp.x, 1e-6);
    EXPECT_NEAR(tiled.m_adOverviewTransform[3], plain.m_adOverviewTransform[3] + 40 * mpp.y, 1e-6);
    // The offset moves the picture but must not scale it, so both pixel sizes stay the same.
    EXPECT_DOUBLE_EQ(tiled.m_adOverviewTransform[1], plain.m_adOverviewTransform[1]);
    EXPECT_DOUBLE_EQ(tiled.m_adOverviewTransform[5], plain.m_adOverviewTransform[5]);
}

TEST(CTRImage, RecordWithSizesRectangleOrGsdNoWriterGivesFailsTheLoad)
{
    // The kept input: byte 0 picks the version (100 + byte % 6), the rest is the record of an
    // image that cannot be opened with a width of INT_MIN.
    const QByteArray input = FuzzInput("trimage-width-intmin.bin");
    ASSERT_FALSE(input.isEmpty());
    {
        CTRImage back(nullptr);
        CArchive in(input.mid(1));
        // The first byte only selects the version and is not part of the record, so the archive
        // starts at the second one. The cast keeps a byte above 127 from giving a negative
        // remainder.
        back.Serialize(in, 100 + static_cast<unsigned char>(input[0]) % 6);
        EXPECT_TRUE(in.IsFailed());
    }

    // One set of values to be written and then loaded. bLoads is the outcome when the version
    // stores all of them, as 105 does.
    struct Case
    {
        const char* what;
        int nWidth, nHeight;
        ossimIrect rect;
        double dGsd;
        bool bLoads;
    };
    const double kNan = std::numeric_limits<double>::quiet_NaN();
    // All zeros is a valid record, that of an image never opened. The refused ones each spoil a
    // single thing in the first row: a size below zero or above 2^30, a corner at INT_MAX, corners
    // in the wrong order, or a GSD that is negative or not a number.
    const Case cases[] = {
        {"as written", 300, 200, ossimIrect(0, 0, 299, 199), 0.5, true},
        {"never opened", 0, 0, ossimIrect(0, 0, 0, 0), 0.0, true},
        {"width INT_MIN", INT_MIN, 200, ossimIrect(0, 0, 299, 199), 0.5, false},
        {"negative height", 300, -1, ossimIrect(0, 0, 299, 199), 0.5, false},
        {"width beyond 2^30", (1 << 30) + 1, 200, ossimIrect(0, 0, 299, 199), 0.5, false},
        {"corner at INT_MAX", 300, 200, ossimIrect(0, 0, INT_MAX, 199), 0.5, false},
        {"corners swapped", 300, 200, ossimIrect(299, 0, 0, 199), 0.5, false},
        {"GSD NaN", 300, 200, ossimIrect(0, 0, 299, 199), kNan, false},
        {"GSD negative", 300, 200, ossimIrect(0, 0, 299, 199), -1.0, false},
    };
    for (const Case& c : cases)
        for (int v : {101, 105})
        {
            SCOPED_TRACE(std::string(c.what) + " v" + std::to_string(v));
            CTRImage image(nullptr);
            // The path leads to no file, so at version 101 the rectangle cannot come from a raster
            // and is derived from the stored size.
            image.m_strPath = "/nowhere/x.tif";
            image.m_nWidth = c.nWidth;
            image.m_nHeight = c.nHeight;
            image.m_rect = c.rect;
            image.m_dGsd = c.dGsd;
            QByteArray record;
            {
                CArchive out(&record);
                image.Serialize(out, v);
            }
            CTRImage back(nullptr);
            CArchive in(record);
            back.Serialize(in, v);
            // Before 103 no rectangle is stored: only the sizes and the GSD decide.
            const bool bRectMatters = std::string(c.what).find("corner") != std::string::npos;
            // The swapped corners load at version 101, where they are not stored, and fail at 105.
            // A width of INT_MIN fails at both.
            EXPECT_EQ(in.Ok(), c.bLoads || (v < 103 && bRectMatters));
        }
}
