/*
 * Opens images through the handler registry and checks what comes back: size, samples, null fill
 * and the RPC model. The helpers write small GeoTIFFs and sidecar texts into temporary folders, so
 * each expected sample follows from its position and each expected RPC parameter from the struct
 * that was written. Models are compared as parameter structs taken out with getRpcParameters.
 * Files must be complete before open is called, because the handler looks for companions beside
 * the image. The elevation manager is shared by the whole process, so the geometry test clears it
 * before computing corners.
 */
#include "OssimTestUtil.h"
#include "support/TestData.h"

#include <ossim/base/ossimKeywordlist.h>
#include <ossim/elevation/ossimElevManager.h>
#include <ossim/imaging/ossimImageData.h>
#include <ossim/imaging/ossimImageGeometry.h>
#include <ossim/imaging/ossimImageHandler.h>
#include <ossim/imaging/ossimImageHandlerRegistry.h>
#include <ossim/imaging/ossimImageRenderer.h>
#include <ossim/projection/ossimRpcModel.h>

#include <QFile>
#include <QTemporaryDir>
#include <cpl_conv.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
// The result is a bare pointer into the geometry. The local reference ends on return, so the
// pointer is good only while something else, such as the handler, still holds that geometry. Null
// means either no geometry or a projection that is not an RPC model.
const ossimRpcModel* rpcOf(ossimImageHandler& handler)
{
    ossimRefPtr<ossimImageGeometry> geom = handler.getImageGeometry();
    return geom ? dynamic_cast<const ossimRpcModel*>(geom->getProjection()) : nullptr;
}

// A UInt16 GeoTIFF without RPC; band b holds 1000 * b + 10 * row + column.
void writePlainImage(const QString& path, int bands, int width, int height)
{
    // Drivers must be registered before the lookup below, which otherwise finds no GTiff driver.
    GDALAllRegister();
    GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        path.toStdString().c_str(), width, height, bands, GDT_UInt16, nullptr));
    // A failed ASSERT leaves only this helper, not the test that called it; it also requires a
    // void return type, so the result is the file itself.
    ASSERT_TRUE(ds);
    std::vector<quint16> v(static_cast<std::size_t>(width) * height);
    for (int b = 1; b <= bands; ++b)
    {
        // Band 3, row 29, column 39 gives 3000 + 290 + 39 = 3329, well within UInt16.
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                v[r * width + c] = static_cast<quint16>(1000 * b + 10 * r + c);
        ASSERT_EQ(ds->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, width, height, v.data(), width, height, GDT_UInt16,
                                                 0, 0, nullptr),
                  CE_None);
        // The smallest sample is 1000, so a 7 in a tile can only be fill.
        ds->GetRasterBand(b)->SetNoDataValue(7.0);
    }
}

// The file is opened without text translation, so "\r\n" and "\n" arrive on disk as given.
// WriteOnly also truncates, which lets a test replace an earlier file of the same name. The file
// closes on return, before any reader opens it.
void writeText(const QString& path, const std::string& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

std::string number(double v)
{
    // 17 significant digits bring a double back exactly, which the exact sidecar comparisons need.
    // The longest such text is 24 characters, so 40 bytes leave room.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The sidecar forms products deliver.
std::string rpbText(const ossimRpcModel::rpcModelStruct& p)
{
    std::string t = "satId = \"PHR1A\";\nbandId = \"P\";\nSpecId = \"RPC00B\";\nBEGIN_GROUP = IMAGE\n";
    t += "\tlineOffset = " + number(p.lineOffset) + ";\n\tsampOffset = " + number(p.sampOffset) + ";\n";
    t += "\tlatOffset = " + number(p.latOffset) + ";\n\tlongOffset = " + number(p.lonOffset) + ";\n";
    t += "\theightOffset = " + number(p.hgtOffset) + ";\n\tlineScale = " + number(p.lineScale) + ";\n";
    t += "\tsampScale = " + number(p.sampScale) + ";\n\tlatScale = " + number(p.latScale) + ";\n";
    t += "\tlongScale = " + number(p.lonScale) + ";\n\theightScale = " + number(p.hgtScale) + ";\n";
    const std::pair<const char*, const double*> sets[] = {
        {"lineNumCoef", p.lineNumCoef}, {"lineDenCoef", p.lineDenCoef},
        {"sampNumCoef", p.sampNumCoef}, {"sampDenCoef", p.sampDenCoef}};
    for (const auto& [name, c] : sets)
    {
        t += std::string("\t") + name + " = (\n";
        // Each set is one parenthesised list: a comma follows the first 19 values, and the
        // twentieth closes the list with ");".
        for (int i = 0; i < 20; ++i)
            t += "\t\t\t" + number(c[i]) + (i < 19 ? ",\n" : ");\n");
    }
    return t + "END_GROUP = IMAGE\nEND;\n";
}

std::string rpcTxtText(const ossimRpcModel::rpcModelStruct& p)
{
    // Same parameters as rpbText, in the flat form: one "KEY: value unit" per line, with CRLF line
    // ends.
    std::string t = "LINE_OFF: " + number(p.lineOffset) + " pixels\r\nSAMP_OFF: " + number(p.sampOffset) +
                    " pixels\r\nLAT_OFF: " + number(p.latOffset) + " degrees\r\nLONG_OFF: " + number(p.lonOffset) +
                    " degrees\r\nHEIGHT_OFF: " + number(p.hgtOffset) + " meters\r\nLINE_SCALE: " +
                    number(p.lineScale) + " pixels\r\nSAMP_SCALE: " + number(p.sampScale) +
                    " pixels\r\nLAT_SCALE: " + number(p.latScale) + " degrees\r\nLONG_SCALE: " +
                    number(p.lonScale) + " degrees\r\nHEIGHT_SCALE: " + number(p.hgtScale) + " meters\r\n";
    const std::pair<const char*, const double*> sets[] = {
        {"LINE_NUM_COEFF_", p.lineNumCoef}, {"LINE_DEN_COEFF_", p.lineDenCoef},
        {"SAMP_NUM_COEFF_", p.sampNumCoef}, {"SAMP_DEN_COEFF_", p.sampDenCoef}};
    // Coefficients are numbered from 1 and carry no unit: index 0 becomes LINE_NUM_COEFF_1, index
    // 19 LINE_NUM_COEFF_20.
    for (const auto& [name, c] : sets)
        for (int i = 0; i < 20; ++i)
            t += name + std::to_string(i + 1) + ": " + number(c[i]) + "\r\n";
    return t;
}

// One tile covers the whole 64 x 48 image. The corner offsets are inclusive, hence 63 and 47, and
// the file name must match the tile the test writes beside it.
const char* kTil = "bandId = \"P\";\nnumTiles = 1;\ntileSizeX = 64;\ntileSizeY = 48;\ntileUnits = \"Pixels\";\n"
                   "tileOverlap = 0;\nBEGIN_GROUP = TILE_1\n\tfilename = \"tile.tif\";\n\tULColOffset = 0;\n"
                   "\tULRowOffset = 0;\n\tURColOffset = 63;\n\tURRowOffset = 0;\n\tLRColOffset = 63;\n"
                   "\tLRRowOffset = 47;\n\tLLColOffset = 0;\n\tLLRowOffset = 47;\nEND_GROUP = TILE_1\nEND;\n";
// Rows and columns repeat the size given in kTil; the two must change together.
const char* kImd = "version = \"AA\";\nnumRows = 48;\nnumColumns = 64;\nbitsPerPixel = 16;\nbandId = \"P\";\nEND;\n";
}

TEST(ossimImageHandler, OpensATripletImageWithItsRpcModel)
{
    for (int image = 1; image <= 3; ++image)
    {
        SCOPED_TRACE(image);
        ossimRefPtr<ossimImageHandler> handler = ossimImageHandlerRegistry::instance()->open(
            TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(image)), true, true);
        ASSERT_TRUE(handler.valid());
        EXPECT_EQ(handler->getNumberOfInputBands(), 1u);
        EXPECT_EQ(handler->getOutputScalarType(), OSSIM_UINT16);
        // GDAL reads the size on its own, as a reference for the handler's rectangle.
        GDALDatasetUniquePtr ds(GDALDataset::Open(TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(image)).c_str()));
        const int w = ds->GetRasterXSize(), h = ds->GetRasterYSize();
        // Rectangles include their last pixel, so w columns end at w - 1. The model's image size
        // further down is a count and stays w by h.
        EXPECT_EQ(handler->getBoundingRect(0), ossimIrect(0, 0, w - 1, h - 1));
        const ossimRpcModel* rpc = rpcOf(*handler);
        ASSERT_NE(rpc, nullptr);
        TripletRpc expected;
        ASSERT_TRUE(LoadTripletRpc(image, expected));
        ossimRpcModel::rpcModelStruct a, b;
        rpc->getRpcParameters(a);
        expected.model.getRpcParameters(b);
        EXPECT_TRUE(SameRpcParameters(a, b));
        EXPECT_EQ(rpc->getImageSize(), ossimDpt(w, h));
    }
    // This file exists and holds an RPC model, but it is a keyword list and not an image, so the
    // registry gives null.
    EXPECT_EQ(ossimImageHandlerRegistry::instance()->open(TestDataPathStd("geom/phr_gizeh_img2.geom")), nullptr);
}

TEST(ossimImageHandler, TilesHoldEveryBandAndTheNullValueOutsideTheImage)
{
    QTemporaryDir dir;
    writePlainImage(dir.filePath("rgb.tif"), 3, 40, 30);
    ossimRefPtr<ossimImageHandler> handler = ossimImageHandlerRegistry::instance()->open(dir.filePath("rgb.tif").toStdString());
    ASSERT_TRUE(handler.valid());
    // The nodata value stored in the file becomes the handler's null value.
    EXPECT_EQ(handler->getNullPixelValue(0), 7.0);
    ossimImageRenderer renderer(handler.get(), nullptr);
    // The corners are inclusive: columns 35 to 44 make 10 and rows -2 to 4 make 7. The rectangle
    // hangs over the top and right edges of the 40 x 30 image, so one tile tests both real samples
    // and fill.
    const ossimIrect rect(ossimIpt(35, -2), ossimIpt(44, -2), ossimIpt(44, 4), ossimIpt(35, 4));
    // With no second argument the renderer has to deliver the same pixels as the handler it wraps,
    // so both go through the same checks. The casts give the list one common element type.
    for (ossimImageSource* source : {static_cast<ossimImageSource*>(handler.get()), static_cast<ossimImageSource*>(&renderer)})
    {
        ossimRefPtr<ossimImageData> tile = source->getTile(rect, 0);
        ASSERT_TRUE(tile.valid());
        EXPECT_EQ(tile->getWidth(), 10u);
        EXPECT_EQ(tile->getHeight(), 7u);
        EXPECT_EQ(tile->getNumberOfBands(), 3u);
        EXPECT_EQ(tile->getScalarSizeInBytes(), 2u);
        EXPECT_EQ(tile->getDataObjectStatus(), OSSIM_PARTIAL);
        for (ossim_uint32 b = 0; b < 3; ++b)
        {
            const auto* buf = static_cast<const quint16*>(tile->getBuf(b));
            for (int r = 0; r < 7; ++r)
                for (int c = 0; c < 10; ++c)
                {
                    // Tile position to image position: r = 2, c = 0 is row 0, column 35, and holds
                    // 1035 in the first band. At c = 5 the column is 40, one past the edge, so 7
                    // is expected. Tile bands count from 0 and file bands from 1, hence b + 1.
                    const int row = r - 2, col = c + 35;
                    const int expected = row < 0 || col >= 40 ? 7 : int(1000 * (b + 1) + 10 * row + col);
                    // ASSERT stops at the first wrong sample instead of reporting up to 210 per
                    // source.
                    ASSERT_EQ(buf[r * 10 + c], expected) << b << " " << r << " " << c;
                }
        }
    }
    // A rectangle wholly outside still gives a tile, marked empty, whereas the oversized request
    // below gives none. That one would need about 60 GB for three UInt16 bands.
    EXPECT_EQ(handler->getTile(ossimIrect(100, 100, 109, 109))->getDataObjectStatus(), OSSIM_EMPTY);
    EXPECT_EQ(handler->getTile(ossimIrect(0, 0, 39, 29))->getDataObjectStatus(), OSSIM_FULL);
    EXPECT_FALSE(handler->getTile(ossimIrect(0, 0, 100000, 100000)).valid()); // larger than a tile may be
    // No RPC was written, so no model may be made up.
    EXPECT_FALSE(rpcOf(*handler));
}

// Null values the sample type cannot hold fill the tile with the nearest value it has.
TEST(ossimImageData, NullValuesOutsideTheSampleRangeAreHeldAtItsLimits)
{
    // Each row gives the sample type, the null asked for and the value the buffer must hold. 300
    // is above UInt8 and becomes 255, NaN becomes 0, and -9999 fits a signed 16-bit sample and
    // stays.
    const struct
    {
        ossimScalarType type;
        double null;
        double filled;
    } cases[] = {{OSSIM_UINT16, -9999.0, 0.0},      {OSSIM_UINT8, 300.0, 255.0}, {OSSIM_SINT16, -1e6, -32768.0},
                 {OSSIM_UINT8, std::nan(""), 0.0}, {OSSIM_SINT16, -9999.0, -9999.0}};
    for (const auto& c : cases)
    {
        // The tile is 4 x 3 with two bands. Reading pixel (3, 2) of band 1 looks at the very last
        // sample, so the fill must have reached the end of the buffer.
        const ossimImageData tile(c.type, 2, ossimIrect(0, 0, 3, 2), {c.null, c.null});
        EXPECT_EQ(tile.getPix(ossimIpt(3, 2), 1), c.filled) << c.type << " " << c.null;
        // Only the samples are limited; the tile still reports the null value it was given. NaN is
        // exempt because it never equals itself.
        EXPECT_TRUE(std::isnan(c.null) || tile.getNullPix(1) == c.null);
    }
}

TEST(ossimImageHandler, FindsCompanionRpcFilesWhateverTheirCase)
{
    TripletRpc triplet;
    ASSERT_TRUE(LoadTripletRpc(1, triplet));
    // These parameters go into every sidecar below, although the images written beside them are
    // synthetic.
    ossimRpcModel::rpcModelStruct p;
    triplet.model.getRpcParameters(p);
    // Image, sidecar and the function that writes its text. The names differ in case in the stem,
    // the suffix or the extension.
    const struct
    {
        const char* image;
        const char* sidecar;
        std::function<std::string(const ossimRpcModel::rpcModelStruct&)> text;
    } cases[] = {
        {"Scene.TIF", "scene.rpb", rpbText},
        {"scene.tif", "SCENE_RPC.TXT", rpcTxtText},
        {"Strip.TIF", "Strip_rpc.txt", rpcTxtText},
        {"Scene.TIL", "scene.RPB", rpbText},
    };
    // The second round hides the folder listing from GDAL, as in product folders larger than
    // GDAL lists: GDAL then looks only for the names as it spells them.
    for (const char* listing : {"FALSE", "TRUE"})
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.image << ", GDAL_DISABLE_READDIR_ON_OPEN " << listing);
        // The setter puts the former value back at the end of each round, so the option does not
        // leak into other tests. The false makes it override a value already set.
        CPLConfigOptionSetter noListing("GDAL_DISABLE_READDIR_ON_OPEN", listing, false);
        // A new folder for each case keeps a sidecar of an earlier case from being found.
        QTemporaryDir dir;
        if (QString(c.image).endsWith(".TIL"))
        {
            // A .TIL image is only an index, so it needs its tile and its .IMD beside it.
            writePlainImage(dir.filePath("tile.tif"), 1, 64, 48);
            writeText(dir.filePath(c.image), kTil);
            writeText(dir.filePath("Scene.IMD"), kImd);
        }
        else
            writePlainImage(dir.filePath(c.image), 1, 64, 48);
        writeText(dir.filePath(c.sidecar), c.text(p));
        ossimRefPtr<ossimImageHandler> handler =
            ossimImageHandlerRegistry::instance()->open(dir.filePath(c.image).toStdString());
        ASSERT_TRUE(handler.valid());
        const ossimRpcModel* rpc = rpcOf(*handler);
        ASSERT_NE(rpc, nullptr);
        ossimRpcModel::rpcModelStruct got;
        rpc->getRpcParameters(got);
        EXPECT_TRUE(SameRpcParameters(got, p));
        // The sidecar texts hold no image size, so the model has to get it from the image.
        EXPECT_EQ(rpc->getImageSize(), ossimDpt(64, 48));
    }
}

TEST(ossimImageHandler, AGeomBesideTheImageReplacesItsMetadataUnlessUnreadable)
{
    QTemporaryDir dir;
    const QString image = dir.filePath("Shot.tif");
    // The image is copied so that the .geom file written later lands in the temporary folder and
    // not in the test data.
    ASSERT_TRUE(QFile::copy(TestDataPath("pleiades-triplet/img_02.tif"), image));
    TripletRpc triplet;
    ASSERT_TRUE(LoadTripletRpc(2, triplet));
    ossimRpcModel refined(triplet.model);
    ossimRpcModel::rpcModelStruct p;
    refined.getRpcParameters(p);
    // The shift keeps the refined model apart from the delivered one, so the checks below can tell
    // which was used.
    p.sampOffset += 3.25;
    ASSERT_TRUE(refined.setAttributes(p, false));
    ossimKeywordlist kwl(':');
    refined.saveState(kwl);
    // The lower-case stem and upper-case extension also test that the name is matched regardless
    // of case.
    ASSERT_TRUE(kwl.write(dir.filePath("shot.GEOM").toStdString()));

    ossimRefPtr<ossimImageHandler> handler = ossimImageHandlerRegistry::instance()->open(image.toStdString());
    ASSERT_TRUE(handler.valid());
    ossimRpcModel::rpcModelStruct got;
    rpcOf(*handler)->getRpcParameters(got);
    EXPECT_TRUE(SameRpcParameters(got, p));

    // Without the .geom file the delivered model comes back, and back again with it.
    ossimRpcModel::rpcModelStruct original;
    triplet.model.getRpcParameters(original);
    // The same handler is switched, without reopening. The model is fetched anew after each switch
    // and not kept as a pointer, since the geometry behind it may change.
    handler->setUseGeomFile(false);
    rpcOf(*handler)->getRpcParameters(got);
    EXPECT_TRUE(SameRpcParameters(got, original));
    handler->setUseGeomFile(true);
    rpcOf(*handler)->getRpcParameters(got);
    EXPECT_TRUE(SameRpcParameters(got, p));

    // This overwrites the valid file with one cut off inside a key. GDAL's messages are silenced
    // from here to the end of the test, and the image must open with the delivered model.
    writeText(dir.filePath("shot.GEOM"), "type: ossimRpcModel\nline_off: 1\nsamp_of");
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    handler = ossimImageHandlerRegistry::instance()->open(image.toStdString());
    ASSERT_TRUE(handler.valid());
    rpcOf(*handler)->getRpcParameters(got);
    EXPECT_TRUE(SameRpcParameters(got, original));
}

TEST(ossimImageGeometry, CopySaveLoadAndCorners)
{
    // Elevation sources left by other tests would move the corners off the height offset.
    ossimElevManager::instance()->clear();
    ossimRefPtr<ossimImageHandler> handler =
        ossimImageHandlerRegistry::instance()->open(TestDataPathStd("pleiades-triplet/img_03.tif"));
    ASSERT_TRUE(handler.valid());
    ossimRefPtr<ossimImageGeometry> geom = handler->getImageGeometry();
    ASSERT_TRUE(geom.valid());
    std::unique_ptr<ossimImageGeometry> copy(new ossimImageGeometry(*geom));
    ASSERT_NE(copy->getProjection(), geom->getProjection()); // a deep copy

    ossimKeywordlist kwl(':');
    // The copy is saved rather than the original, so the loaded geometry also shows that the copy
    // is complete.
    ASSERT_TRUE(copy->saveState(kwl));
    ossimImageGeometry loaded;
    ASSERT_TRUE(loaded.loadState(kwl));
    const ossimIrect rect = handler->getBoundingRect(0);
    // The rectangle's width and height are counts, which is the form the image size takes.
    EXPECT_EQ(loaded.getImageSize(), ossimIpt(rect.width(), rect.height()));
    // The geometry's list reads as a plain RPC model too.
    ossimRpcModel model;
    ASSERT_TRUE(model.loadState(kwl)) << model.getErrorMessage();
    EXPECT_EQ(model.getMetersPerPixel(), geom->getMetersPerPixel());

    // Without elevation data the corners lie at the height offset and project back to the
    // corner pixels.
    ossimGpt ul, ur, lr, ll;
    ASSERT_TRUE(loaded.getCornerGpts(ul, ur, lr, ll));
    // Both arrays run upper left, upper right, lower right, lower left; the loop pairs them by
    // index.
    const ossimDpt pixels[4] = {rect.ul(), rect.ur(), rect.lr(), rect.ll()};
    const ossimGpt* corners[4] = {&ul, &ur, &lr, &ll};
    for (int i = 0; i < 4; ++i)
    {
        ossimDpt back;
        loaded.worldToLocal(*corners[i], back);
        EXPECT_LT((back - pixels[i]).length(), 1e-6);
    }
    // A geometry without a projection and a list without entries must fail by returning false.
    EXPECT_FALSE(ossimImageGeometry().getCornerGpts(ul, ur, lr, ll));
    EXPECT_FALSE(ossimImageGeometry().loadState(ossimKeywordlist(':')));
}
