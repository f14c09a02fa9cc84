// TIL and IMD metadata through GetImageBandComposition. Byte 0 bit 0 picks the file the rest
// replaces: 0 the IMD beside a fixed one-tile TIL of band id "Multi" (its band groups are read),
// 1 the TIL (GDAL parses it too, so most variants do not open). The tile is a 4-band GeoTIFF.
#include "FuzzSupport.h"

#include "project/BandComposition.h"

#include <QList>

#include <gdal_priv.h>

namespace
{

QByteArray Til(const QByteArray& bandId)
{
    QByteArray til;
    if (!bandId.isEmpty())
        til += "bandId = \"" + bandId + "\";\r\n";
    til += "numTiles = 1;\r\nBEGIN_GROUP = TILE_1\r\n\tfilename = \"tile.tif\";\r\n\tULColOffset = 0;\r\n"
           "\tULRowOffset = 0;\r\n\tLRColOffset = 15;\r\n\tLRRowOffset = 7;\r\nEND_GROUP = TILE_1\r\nEND;\r\n";
    return til + QByteArray(200, ' ') + "\r\n";
}

QByteArray Imd(const QByteArray& bandId, const QList<QByteArray>& groups)
{
    QByteArray imd;
    if (!bandId.isEmpty())
        imd += "bandId = \"" + bandId + "\";\r\n";
    imd += "numRows = 8;\r\nnumColumns = 16;\r\nbitsPerPixel = 16;\r\n";
    for (const QByteArray& g : groups)
        imd += "BEGIN_GROUP = BAND_" + g + "\r\n\tULLon = 1.0;\r\nEND_GROUP = BAND_" + g + "\r\n";
    return imd + "END;\r\n";
}

void WriteSeeds(const QString& sFolder)
{
    FuzzSeed(sFolder, "imd-multi", QByteArray(1, 0) + Imd("", {"B", "G", "R", "N"}));
    FuzzSeed(sFolder, "imd-band-id", QByteArray(1, 0) + Imd("RGBN", {}));
    FuzzSeed(sFolder, "til-multi", QByteArray(1, 1) + Til("Multi"));
    FuzzSeed(sFolder, "til-plain", QByteArray(1, 1) + Til(""));
}

void MakeTile()
{
    GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        FuzzPath("tile.tif").toUtf8().constData(), 16, 8, 4, GDT_UInt16, nullptr));
    if (!ds)
        FuzzFinding("cannot make the tile");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzInitialize(WriteSeeds);
    MakeTile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(pData) + 1, qsizetype(nSize - 1));
    const bool bTil = pData[0] & 1;
    const QString sTil = FuzzWrite("p.til", bTil ? rest : Til("Multi"));
    FuzzWrite("p.imd", bTil ? Imd("", {"B", "G", "R", "N"}) : rest);
    std::vector<QString> bandNames;
    QString sComposition, sMulti;
    GetImageBandComposition(sTil, bandNames, sComposition, sMulti);
    if (sComposition.isEmpty())
        FuzzFinding("no composition");
    std::vector<QString> display;
    ChooseDisplayBands(bandNames, display);
    return 0;
}
