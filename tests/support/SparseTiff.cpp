/*
 * Creates a one-band 16-bit GeoTIFF through GDAL and writes a computed texture into one square of
 * it, a row at a time.
 */
#include "support/SparseTiff.h"

#include <gdal_priv.h>

#include <vector>

bool MakeSparseTiff(const QString& sPath, const CSparseTiffSpec& spec)
{
    GDALDriver* pTiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!pTiff)
        return false;
    // SPARSE_OK leaves blocks that are never written out of the file.
    const char* options[] = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "SPARSE_OK=TRUE", nullptr};
    GDALDatasetUniquePtr ds(pTiff->Create(sPath.toUtf8().constData(), spec.nSize, spec.nSize, 1, GDT_UInt16,
                                          const_cast<char**>(options)));
    if (!ds || (spec.papszRpc && ds->SetMetadata(spec.papszRpc, "RPC") != CE_None))
        return false;
    std::vector<GUInt16> row(static_cast<size_t>(spec.nPatch));
    for (int r = 0; r < spec.nPatch; ++r)
    {
        // The remainder keeps values in 0..2047; column 10 of row 20 gives 70 + 260 + 200 % 97 =
        // 336.
        for (int c = 0; c < spec.nPatch; ++c)
            row[c] = static_cast<GUInt16>((c * 7 + r * 13 + (c * r) % 97) % 2048);
        if (ds->GetRasterBand(1)->RasterIO(GF_Write, spec.nPatchOrigin, spec.nPatchOrigin + r, spec.nPatch, 1,
                                           row.data(), spec.nPatch, 1, GDT_UInt16, 0, 0, nullptr)
            != CE_None)
            return false;
    }
    // Leaving the function closes ds, which flushes the blocks GDAL still caches.
    return true;
}
