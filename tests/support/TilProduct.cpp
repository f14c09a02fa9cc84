/*
 * Builds the texts of a two-tile product and writes them to disk with one tile image. The TIL text
 * is put together once at start-up from the header and two tile groups, while the RPB text is made
 * per call from the given offsets. Tile layout, RPC offsets and scales, and the IMD size all
 * describe the same 20000 x 5000 image, so change them together.
 */
#include "support/TilProduct.h"

#include <QFile>

#include <gdal_priv.h>

namespace
{
// A short write counts as failure, as does the -1 that write returns on an error.
bool WriteText(const QString& sPath, const QByteArray& text)
{
    QFile f(sPath);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}
} // namespace

std::string TilTileGroup(int n, int col0, int col1, int row0, int row1)
{
    std::string t = "BEGIN_GROUP = TILE_" + std::to_string(n) + "\n\tfilename = \"tile.tif\";\n";
    // Column and row pairs run clockwise from the upper left, in step with keys; tile 2 gives
    // 10000,0, 19999,0, 19999,4999, 10000,4999.
    const int offsets[8] = {col0, row0, col1, row0, col1, row1, col0, row1};
    const char* keys[8] = {"ULColOffset", "ULRowOffset", "URColOffset", "URRowOffset",
                           "LRColOffset", "LRRowOffset", "LLColOffset", "LLRowOffset"};
    for (int k = 0; k < 8; ++k)
        t += std::string("\t") + keys[k] + " = " + std::to_string(offsets[k]) + ";\n";
    for (const char* key : {"ULLon", "ULLat", "URLon", "URLat", "LRLon", "LRLat", "LLLon", "LLLat", "ULX",
                            "ULY", "URX", "URY", "LRX", "LRY", "LLX", "LLY"})
        t += std::string("\t") + key + " = 1.5;\n";
    return t + "END_GROUP = TILE_" + std::to_string(n) + "\n";
}

const std::string kTwoTileTilHeader = "numTiles = 2;\ntileSizeX = 10000;\ntileSizeY = 5000;\n"
                                      "tileUnits = \"Pixels\";\ntileOverlap = 0;\n";
// Must stay below kTwoTileTilHeader, since globals of one source file are initialised in order of
// definition.
const std::string kTwoTileTil = "bandId = \"P\";\n" + kTwoTileTilHeader + TilTileGroup(1, 0, 9999, 0, 4999) +
                                TilTileGroup(2, 10000, 19999, 0, 4999) + "END;\n";

QByteArray LinearRpbText(double dLonOff, double dLatOff)
{
    std::string t = "satId = \"TEST\";\nbandId = \"P\";\nSpecId = \"RPC00B\";\nBEGIN_GROUP = IMAGE\n";
    t += "\tlineOffset = 2499.5;\n\tsampOffset = 9999.5;\n\tlatOffset = " + std::to_string(dLatOff) + ";\n";
    t += "\tlongOffset = " + std::to_string(dLonOff) + ";\n\theightOffset = 100;\n\tlineScale = 2500;\n";
    t += "\tsampScale = 10000;\n\tlatScale = 0.05;\n\tlongScale = 0.1;\n\theightScale = 500;\n";
    const char* names[4] = {"lineNumCoef", "lineDenCoef", "sampNumCoef", "sampDenCoef"};
    // Index of the single non-zero coefficient in each polynomial. A longitude 0.05 above dLonOff
    // gives L = 0.5, hence sample 9999.5 + 0.5 x 10000 = 14999.5.
    const int one[4] = {2, 0, 1, 0};        // line = -P, sample = L, denominators 1
    const double sign[4] = {-1, 1, 1, 1};
    for (int k = 0; k < 4; ++k)
    {
        t += std::string("\t") + names[k] + " = (\n";
        for (int i = 0; i < 20; ++i)
            t += std::string("\t\t\t") + (i == one[k] ? (sign[k] < 0 ? "-1" : "1") : "0") + (i < 19 ? ",\n" : ");\n");
    }
    return QByteArray::fromStdString(t + "END_GROUP = IMAGE\nEND;\n");
}

bool WriteTwoTileProduct(const QDir& dir, double dLonOff, double dLatOff)
{
    GDALAllRegister();
    GDALDatasetUniquePtr pTile(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        QFile::encodeName(dir.filePath("tile.tif")).constData(), 64, 48, 1, GDT_UInt16, nullptr));
    if (!pTile)
        return false;
    // Closes the dataset so that the tile is on disk before the function returns.
    pTile.reset();
    return WriteText(dir.filePath("Scene.TIL"), QByteArray::fromStdString(kTwoTileTil)) &&
           WriteText(dir.filePath("scene.rpb"), LinearRpbText(dLonOff, dLatOff)) &&
           WriteText(dir.filePath("Scene.imd"), "version = \"AA\";\nnumRows = 5000;\nnumColumns = 20000;\n"
                                                "bitsPerPixel = 16;\nbandId = \"P\";\nEND;\n");
}
