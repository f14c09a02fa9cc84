#pragma once

// The large test image of the memory benchmarks: a tiled, sparse 16-bit GeoTIFF of which only a
// square patch of texture is written, so a 40 000 x 40 000 image costs a few megabytes of disk.

#include <QString>

struct CSparseTiffSpec
{
    int nSize = 40000;        ///< width and height in pixels
    int nPatch = 4096;        ///< side of the written patch
    int nPatchOrigin = 18000; ///< its upper-left pixel, in both directions
    /// Metadata of the "RPC" domain to give the image (a GDAL string list), or null for none.
    char** papszRpc = nullptr;
};

/// Writes the image; false when GDAL cannot create or write it.
bool MakeSparseTiff(const QString& sPath, const CSparseTiffSpec& spec = {});
