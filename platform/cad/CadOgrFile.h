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

/// Writes points and polylines as DXF through OGR (layers by name, colours as pen colours).
/// Image placements and custom entities have no DXF form and are left out.
bool WriteDxf(const Content& c, const QString& path, QString& reason, const Progress& progress);

} // namespace cad
