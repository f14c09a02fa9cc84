#pragma once

// DXF (read and write) and DWG (read) drawings through OGR.

#include "CadVecFile.h"

namespace cad
{

/// Reads the vector file with the one OGR driver named ("DXF" or "CAD") into `out`: points
/// (with their text), line strings as polylines (closed when the last vertex repeats the first),
/// polygon rings as closed polylines, parts of collections, curves as line strings. The DXF layer
/// of each feature becomes a layer; the pen colour becomes the nearest palette colour.
bool ReadOgr(const QString& path, const char* driver, Content& out, QString& reason,
             const Progress& progress);

/// ReadOgr run in a child process of this one, within nTimeoutMs milliseconds. GDAL's own DXF
/// reader (3.6) can loop for ever inside GDALOpenEx or GetFeatureCount on some malformed files
/// of a few kilobytes; in the child such a file costs the time bound and fails, instead of
/// freezing the program. The drawing comes back as `.vec` bytes, progress as it is read. A
/// child that ends without an answer (a crash) fails with a reason that says so. The child is
/// forked without exec and runs only GDAL and the engine's file code; when another thread of
/// the program holds a GDAL lock at that moment, the child waits on it and the read fails at
/// the time bound.
bool ReadOgrIsolated(const QString& path, const char* driver, Content& out, QString& reason,
                     const Progress& progress, int nTimeoutMs);

/// Writes points and polylines as DXF through OGR (layers by name, colours as pen colours).
/// Image placements and custom entities have no DXF form and are left out.
bool WriteDxf(const Content& c, const QString& path, QString& reason, const Progress& progress);

} // namespace cad
