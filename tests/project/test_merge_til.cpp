// Merge TIL: reading a multi-tile TIL, the UTM zone of a product, the merged file byte for byte,
// and the command with its companions.
#include "project/MergeTil.h"

#include "support/TilProduct.h"
#include "ui/DialogService.h"
#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
// Stands for a corner coordinate that could not be computed; the zone test mixes it with usable
// corners.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ASSERT_TRUE needs a void function, and on a failed open it returns from this helper alone while
// the calling test goes on. WriteOnly cuts an existing file to nothing, and without the Text flag
// "\r\n" goes to disk unchanged. The file is closed when f leaves scope, so the bytes are there on
// return.
void WriteText(const QString& sPath, const QByteArray& text)
{
    QFile f(sPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// known bytes fails without a separate check.
QByteArray ReadBytes(const QString& sPath)
{
    QFile f(sPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Changes the first occurrence and no later one. If `from` is not in the text, find gives npos and
// std::string::replace throws std::out_of_range, so a table case cannot silently run on the
// unchanged text.
std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    s.replace(s.find(from), from.size(), to);
    return s;
}

/// The two-tile product of the test support in dir.
void WriteProduct(const QDir& dir, double dLonOff, double dLatOff)
{
    ASSERT_TRUE(WriteTwoTileProduct(dir, dLonOff, dLatOff));
}

/// The corner (sample, line) of the linear model, and in UTM metres of the zone.
CTilCorner Corner(double dSample, double dLine, double dLonOff, double dLatOff, int nZone)
{
    CTilCorner c;
    // With dLonOff 11.9, sample 0 gives 11.9 - 0.099995 = 11.800005 and sample 19999 gives
    // 11.999995.
    c.dLon = dLonOff + 0.1 * (dSample - 9999.5) / 10000.0;
    c.dLat = dLatOff - 0.05 * (dLine - 2499.5) / 2500.0;
    OGRSpatialReference wgs84, utm;
    wgs84.importFromEPSG(4326);
    // EPSG numbers the northern WGS 84 zones from 32601, so zone 32 is 32632. A corner south of
    // the equator would need another series.
    utm.importFromEPSG(32600 + nZone);
    // Since GDAL 3 EPSG:4326 takes latitude first by default; the traditional order keeps
    // longitude in x and latitude in y, as the transform below passes them.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&wgs84, &utm));
    // Transform works in place, so the pair starts as longitude and latitude and ends as easting
    // and northing.
    c.dX = c.dLon;
    c.dY = c.dLat;
    ct->Transform(1, &c.dX, &c.dY);
    return c;
}
} // namespace

TEST(MergeTil, ReadsTheRectangleEnclosingAllTilesAndRefusesBrokenFiles)
{
    const struct
    {
        const char* pszName;
        std::string sText;
        bool bOk;
        // The band id is compared with its quotes, as the reader leaves them in the string. It
        // counts for accepted files alone.
        const char* pszBand;
    } cases[] = {
        {"two tiles", kTwoTileTil, true, "\"P\""},
        {"CR LF", Replace(Replace(kTwoTileTil, "\n", "\r\n"), "numTiles", "numTiles"), true, "\"P\""},
        {"no band id line", Replace(kTwoTileTil, "bandId = \"P\";", "version = \"AA\";"), true, ""},
        {"band id without ';'", Replace(kTwoTileTil, "bandId = \"P\";", "bandId = \"P\""), false, ""},
        {"no tile", "bandId = \"P\";\nnumTiles = 0;\ntileSizeX = 1;\ntileSizeY = 1;\na\nb\nEND;\n", false, ""},
        {"tile count unparsed", Replace(kTwoTileTil, "numTiles = 2;", "numTiles = two;"), false, ""},
        {"offset unparsed", Replace(kTwoTileTil, "URColOffset = 9999;", "URColOffset = ;"), false, ""},
        {"corner unparsed", Replace(kTwoTileTil, "\tULLat = 1.5;", "\tULLat = x;"), false, ""},
        {"file name without ';'", Replace(kTwoTileTil, "\"tile.tif\";", "\"tile.tif\""), false, ""},
        {"ends inside a tile", kTwoTileTil.substr(0, kTwoTileTil.find("\tLRLon", kTwoTileTil.find("TILE_2"))), false, ""},
        {"offsets without a rectangle",
         "bandId = \"P\";\n" + Replace(kTwoTileTilHeader, "numTiles = 2", "numTiles = 1") + TilTileGroup(1, 100, 5, 0, 10), false, ""},
    };
    // One folder serves the whole table, since WriteText overwrites in.til in each pass.
    QTemporaryDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const QString sPath = dir.filePath("in.til");
        WriteText(sPath, QByteArray::fromStdString(c.sText));
        // A marker value shows two things: a refused file must leave it alone, and an accepted
        // file without a band id line must replace it with an empty string.
        QString sBand = "untouched", sReason;
        CTilOffsets merged;
        const bool bOk = ReadMultiTileTil(sPath, sBand, merged, sReason);
        ASSERT_EQ(bOk, c.bOk) << sReason.toStdString();
        if (!bOk)
        {
            EXPECT_FALSE(sReason.isEmpty());
            EXPECT_EQ(sBand, "untouched");
            continue;
        }
        EXPECT_EQ(sBand, c.pszBand);
        // The offsets are inclusive pixel positions, so the last column 19999 and last row 4999
        // describe a rectangle of 20000 by 5000.
        EXPECT_EQ(merged.nULCol, 0);
        EXPECT_EQ(merged.nULRow, 0);
        EXPECT_EQ(merged.nURCol, 19999);
        EXPECT_EQ(merged.nURRow, 0);
        EXPECT_EQ(merged.nLRCol, 19999);
        EXPECT_EQ(merged.nLRRow, 4999);
        EXPECT_EQ(merged.nLLCol, 0);
        EXPECT_EQ(merged.nLLRow, 4999);
    }
    QString sBand, sReason;
    CTilOffsets merged;
    EXPECT_FALSE(ReadMultiTileTil(dir.filePath("missing.til"), sBand, merged, sReason));
}

TEST(MergeTil, ZoneFromTheMeanLongitudeOfTheUsableCorners)
{
    const struct
    {
        // UTM zones are 6 degrees wide, counted from 180 W: a mean of 11.9 gives (11.9 + 180) / 6
        // = 31.98, hence zone 32, and -0.5 gives 29.9, hence zone 30. In the case with a NaN
        // latitude, the longitude -30 must drop out with it: the other three average 11.67, zone
        // 32, while all four would average 1.25, zone 31.
        const char* pszName;
        double adLon[4];
        double adLat[4];
        bool bOk;
        int nZone;
    } cases[] = {
        {"mean 11.9", {11.8, 12.0, 12.0, 11.8}, {45, 45, 44, 44}, true, 32},
        {"mean -0.5", {-0.6, -0.4, -0.4, -0.6}, {45, 45, 44, 44}, true, 30},
        {"south of the equator", {11.8, 12.0, 12.0, 11.8}, {-5, -5, -6, -6}, true, 32},
        {"upper-left longitude NaN", {kNaN, 12.0, 12.0, 11.0}, {45, 45, 44, 44}, true, 32},
        {"upper-left latitude NaN", {-30.0, 12.0, 12.0, 11.0}, {kNaN, 45, 44, 44}, true, 32},
        {"no usable corner", {kNaN, kNaN, 1, kNaN}, {1, 1, kNaN, 1}, false, 0},
        {"beyond 180", {181, 181, 181, 181}, {0, 0, 0, 0}, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        int nZone = 0;
        ASSERT_EQ(UtmZoneOfCorners(c.adLon, c.adLat, nZone), c.bOk);
        if (c.bOk)
        {
            EXPECT_EQ(nZone, c.nZone);
        }
    }
}

TEST(MergeTil, WritesTheSingleTileTilByteForByte)
{
    // The two longitudes put the same product into zones 32 and 30, so a fixed zone in the writer
    // would fail one of the passes.
    for (const auto& [dLonOff, nZone] : {std::pair{11.9, 32}, std::pair{-0.5, 30}})
    {
        SCOPED_TRACE(nZone);
        QTemporaryDir dir;
        WriteProduct(QDir(dir.path()), dLonOff, 43.25);
        const QString sOut = dir.filePath("Mosaic.TIL");
        QString sReason;
        ASSERT_TRUE(WriteSingleTileTil(dir.filePath("Scene.TIL"), sOut, "mosaic.tif", sReason)) << sReason.toStdString();

        // The header and offsets are spelled out, with CR LF written as such, so the expected
        // bytes do not depend on the platform's line ending.
        std::string expected = "bandId = \"P\";\r\nnumTiles = 1;\r\ntileSizeX = 20000;\r\ntileSizeY = 5000;\r\n"
                               "tileUnits = \"Pixels\";\r\ntileOverlap = 0;\r\nBEGIN_GROUP = TILE_1\r\n"
                               "\tfilename = \"mosaic.tif\";\r\n\tULColOffset = 0;\r\n\tULRowOffset = 0;\r\n"
                               "\tURColOffset = 19999;\r\n\tURRowOffset = 0;\r\n\tLRColOffset = 19999;\r\n"
                               "\tLRRowOffset = 4999;\r\n\tLLColOffset = 0;\r\n\tLLRowOffset = 4999;\r\n";
        // The order UL, UR, LR, LL must match `names` below, because both loops pair the arrays by
        // index.
        const CTilCorner corners[4] = {Corner(0, 0, dLonOff, 43.25, nZone), Corner(19999, 0, dLonOff, 43.25, nZone),
                                       Corner(19999, 4999, dLonOff, 43.25, nZone),
                                       Corner(0, 4999, dLonOff, 43.25, nZone)};
        const char* names[4] = {"UL", "UR", "LR", "LL"};
        char line[128];
        // The file lists longitude and latitude of the four corners first and their X and Y
        // afterwards, hence two loops instead of one.
        for (int i = 0; i < 4; ++i)
        {
            std::snprintf(line, sizeof line, "\t%sLon = %.8lf;\r\n\t%sLat = %.8lf;\r\n", names[i], corners[i].dLon,
                          names[i], corners[i].dLat);
            expected += line;
        }
        for (int i = 0; i < 4; ++i)
        {
            std::snprintf(line, sizeof line, "\t%sX = %.8lf;\r\n\t%sY = %.8lf;\r\n", names[i], corners[i].dX,
                          names[i], corners[i].dY);
            expected += line;
        }
        expected += "END_GROUP = TILE_1\r\nEND;\r\n";
        // Coordinates are compared as text with eight decimals, so the writer has to agree with
        // Corner to that precision, in degrees and in metres.
        EXPECT_EQ(ReadBytes(sOut).toStdString(), expected);
    }
}

TEST(MergeTil, CommandCopiesTheCompanionsOverOldOnesAndTellsTheResult)
{
    QTemporaryDir dir;
    WriteProduct(QDir(dir.path()), 11.9, 43.25);
    const QString sOut = QDir(dir.path()).filePath("out/Mosaic.TIL");
    QDir(dir.path()).mkdir("out");
    // The old companion has a lower-case name while the output is Mosaic.TIL. The new content is
    // expected under the existing name, not in a second file that differs by case.
    WriteText(QDir(dir.path()).filePath("out/mosaic.rpb"), "old");
    CScriptedDialogService dialogs;
    CDialogServiceGuard dialogGuard(dialogs);
    CScriptedMessageBoxService boxes;
    CMessageBoxServiceGuard boxGuard(boxes);

    // The queued answers are used in the order the command asks: source TIL, mosaic image, output
    // TIL.
    dialogs.QueuePath(dir.filePath("Scene.TIL"));
    // This folder is not created here: the written TIL takes just the file name from the path, as
    // the check for "mosaic.tif" below shows.
    dialogs.QueuePath(dir.filePath("elsewhere/mosaic.tif"));
    dialogs.QueuePath(sOut);
    MergeTilCommand(nullptr);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].sText, "Process done");
    EXPECT_EQ(boxes.Shown()[0].eIcon, EMsgIcon::Information);
    EXPECT_EQ(dialogs.Requests()[0].sFilter, "TIL (*.TIL)");
    EXPECT_EQ(dialogs.Requests()[2].eKind, CScriptedDialogService::EKind::SaveFile);
    EXPECT_EQ(dialogs.Requests()[2].sDefaultSuffix, "TIL");
    EXPECT_EQ(ReadBytes(QDir(dir.path()).filePath("out/mosaic.rpb")), ReadBytes(dir.filePath("scene.rpb")));
    // No IMD existed in the output folder, so this companion is named after the TIL with the
    // upper-case suffix, though its source is Scene.imd.
    EXPECT_EQ(ReadBytes(QDir(dir.path()).filePath("out/Mosaic.IMD")), ReadBytes(dir.filePath("Scene.imd")));
    EXPECT_TRUE(ReadBytes(sOut).contains("\tfilename = \"mosaic.tif\";\r\n"));

    // Cancelling any of the three dialogs ends the command without a word.
    boxes.Clear();
    // With nAnswered = 2 the first two dialogs get a path and the third is cancelled. Each pass
    // queues what it uses, so no answer is left over for the next one.
    for (int nAnswered = 0; nAnswered < 3; ++nAnswered)
    {
        for (int i = 0; i < nAnswered; ++i)
            dialogs.QueuePath(dir.filePath("Scene.TIL"));
        dialogs.QueueCancel();
        MergeTilCommand(nullptr);
    }
    EXPECT_TRUE(boxes.Shown().empty());

    // A product whose IMD lacks the image size, one without RPC model, and a file that is no
    // image: one box with the reason, and nothing written (no TIL, no companion).
    const QString sImd = dir.filePath("Scene.imd");
    const QByteArray imd = ReadBytes(sImd);
    QByteArray noSize = imd;
    // The keys are misspelled at equal length, which hides the image size from the reader and
    // leaves the rest of the IMD as it was.
    noSize.replace("numRows", "numRowz").replace("numColumns", "numColumnz");
    const struct
    {
        const char* pszName;
        QString sInput;
        QByteArray imd;
        bool bRpb;
        const char* pszReason;
    } failures[] = {{"IMD without numRows", dir.filePath("Scene.TIL"), noSize, true, "Unable to read source imagery ("},
                    {"no RPC model", dir.filePath("Scene.TIL"), imd, false, "Not valid source imagery ("},
                    {"no image", dir.filePath("Scene.imd"), imd, true, "Unable to read source imagery ("}};
    // Read before the loop because the second case removes the file and the third has to put it
    // back.
    const QByteArray rpb = ReadBytes(dir.filePath("scene.rpb"));
    for (const auto& f : failures)
    {
        SCOPED_TRACE(f.pszName);
        // Both companions are set again in each pass, so no case inherits the damage of the one
        // before.
        WriteText(sImd, f.imd);
        if (f.bRpb)
            WriteText(dir.filePath("scene.rpb"), rpb);
        else
            QFile::remove(dir.filePath("scene.rpb"));
        boxes.Clear();
        dialogs.QueuePath(f.sInput);
        dialogs.QueuePath(dir.filePath("mosaic.tif"));
        dialogs.QueuePath(QDir(dir.path()).filePath("out/Second.TIL"));
        MergeTilCommand(nullptr);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        // Only the start is compared, up to the opening bracket, since what follows depends on the
        // case.
        EXPECT_TRUE(boxes.Shown()[0].sText.startsWith(QStringLiteral("Process error\n\n") + f.pszReason))
            << boxes.Shown()[0].sText.toStdString();
        EXPECT_EQ(boxes.Shown()[0].eIcon, EMsgIcon::Exclamation);
        // Name filters of QDir ignore case by default, so a companion written as second.rpb would
        // be caught as well.
        EXPECT_EQ(QDir(QDir(dir.path()).filePath("out")).entryList({"Second.*"}, QDir::Files), QStringList());
    }
}

// A TIL named with a leading ':' in the current folder is a file there, not a resource path:
// its companions are found and written beside it.
TEST(MergeTil, LeadingColonNamesAFileOfTheCurrentFolder)
{
    QTemporaryDir dir;
    // The absolute path does not begin with ':', so Qt writes a plain file here and does not look
    // for a resource.
    WriteText(dir.path() + "/:x.rpb", "rpb");
    const QString sBefore = QDir::currentPath();
    // The current folder belongs to the whole process; it is set back right after the two calls,
    // before the checks and before the temporary folder is deleted.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString sRpb = TilCompanionPath(":x.til", "RPB");
    const QString sImd = TilCompanionPath(":x.til", "IMD");
    QDir::setCurrent(sBefore);
    // The current folder may be reported with symbolic links resolved, so the expected folder is
    // resolved too. The RPB takes the name of the file found there, and the IMD, which does not
    // exist, gets the suffix as it was passed.
    const QString sFolder = QDir(dir.path()).canonicalPath();
    EXPECT_EQ(sRpb, sFolder + "/:x.rpb");
    EXPECT_EQ(sImd, sFolder + "/:x.IMD");
    EXPECT_EQ(LocalFilePath("/data/:x.til"), "/data/:x.til");
}

TEST(MergeTil, BandIdWithBytesAbove0x7FSurvivesTheMergedTil)
{
    // Found by fuzzing the TIL reader: a band id byte above 0x7F came back changed (read as
    // Latin-1, written as UTF-8).
    CSingleTileTil til;
    // fromLatin1 maps the byte 0xAF to the character U+00AF. Written as UTF-8 it would take the
    // two bytes C2 AF, so the text check below wants the single byte back.
    til.sBandId = QString::fromLatin1("\"P\"\xAF");
    til.sMosaicName = "mosaic.tif";
    // Column and row pairs in the order UL, UR, LR, LL: a tile of 100 by 50 pixels with inclusive
    // ends.
    til.offsets = {0, 0, 99, 0, 99, 49, 0, 49};
    const QByteArray text = FormatSingleTileTil(til);
    EXPECT_TRUE(text.startsWith("bandId = \"P\"\xAF;\r\n"));
    QTemporaryDir dir;
    const QString sPath = dir.filePath("m.til");
    QFile file(sPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the bytes before the reader opens the same path.
    file.close();
    QString sBandId, sReason;
    CTilOffsets back;
    ASSERT_TRUE(ReadMultiTileTil(sPath, sBandId, back, sReason)) << sReason.toStdString();
    EXPECT_EQ(sBandId, til.sBandId);
    EXPECT_EQ(back.nLRRow, 49);
}
