// Multi-tile TIL files through ReadMultiTileTil, the reader of Merge TIL. A TIL that reads is
// written as the merged single-tile TIL, which reads back with the same band id and rectangle.
#include "FuzzSupport.h"

#include "project/MergeTil.h"

namespace
{

void WriteSeeds(const QString& sFolder)
{
    CSingleTileTil til;
    til.sBandId = "\"P\"";
    til.sMosaicName = "mosaic.tif";
    til.offsets = {0, 0, 8191, 0, 8191, 4095, 0, 4095};
    for (int k = 0; k < 4; ++k)
        til.corners[k] = {2.1 + 0.01 * k, 48.8 - 0.01 * k, 450000.0 + k, 5400000.0 - k};
    FuzzSeed(sFolder, "single-tile.til", FormatSingleTileTil(til));
    til.sBandId.clear();
    FuzzSeed(sFolder, "no-band-id.til", FormatSingleTileTil(til));
}

} // namespace

ZT_FUZZ_INITIALIZE(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    QString sBandId, sReason;
    CTilOffsets offsets;
    if (!ReadMultiTileTil(FuzzWrite("in.til", pData, nSize), sBandId, offsets, sReason))
    {
        if (sReason.isEmpty())
            FuzzFinding("a refused TIL gives no reason");
        return 0;
    }
    CSingleTileTil til;
    til.sBandId = sBandId;
    til.sMosaicName = "mosaic.tif";
    til.offsets = offsets;
    QString sBack;
    CTilOffsets back;
    if (!ReadMultiTileTil(FuzzWrite("out.til", FormatSingleTileTil(til)), sBack, back, sReason))
        FuzzFinding("the merged TIL of a TIL that read does not read");
    if (sBack != sBandId || back.nULCol != offsets.nULCol || back.nULRow != offsets.nULRow
        || back.nLRCol != offsets.nLRCol || back.nLRRow != offsets.nLRRow)
        FuzzFinding("the merged TIL changes the band id or the rectangle");
    return 0;
}
