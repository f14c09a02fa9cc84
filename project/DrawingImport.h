#pragma once

// Reference drawings brought into a CAD drawing: DWG and DXF through the converter program,
// which writes a temporary `.vec` drawing, and ESRI shapefiles through OGR.

#include "cad/cad.h"

#include <QString>

#include <vector>

/// How the converter program is started. Process-wide; user-interface thread only.
struct CDrawingConverterSetup
{
    /// The converter executable; empty: "Plomar/Plomar" in the folder of the running program.
    QString sProgram;
    /// Longest wait for the converter to end; after it the process is killed and the
    /// conversion fails.
    int nTimeoutMs = 10 * 60 * 1000;
};
CDrawingConverterSetup& DrawingConverterSetup();

/// The converter executable that RunDrawingConverter starts.
QString DrawingConverterPath();

/// Imports the drawing file sPath into hDrawing: ".dwg" and ".dxf" (any case) through the
/// converter and the CAD clipboard, ".shp" through OGR (points, line strings and polygons with
/// their holes, each part of a multi-part shape, on a CAD layer named after the OGR layer).
/// pEntities (may be null) receives the handles of the entities added, in drawing order; it is
/// never cleared. Returns 1 when the drawing was imported, 0 otherwise (no drawing, no file, an
/// unknown extension, a failed conversion, an empty or unreadable result), with no message.
/// Every entity of hDrawing ends deselected and the drawing is regenerated, except when there
/// is no drawing or file, or when the converter failed.
int ImportDrawingFile(VDWG hDrawing, const QString& sPath, std::vector<VHANDLE>* pEntities);

/// Starts the converter with the one argument "source"|"target"|"caption" and
/// QT_QPA_PLATFORM=offscreen (its window stays off screen), and waits for it without pumping
/// messages. Returns 1 when it ended by itself with exit code 0 and the target exists, else 0:
/// a missing converter, a field holding '"' or '|' (refused before anything is touched, since
/// such a character would move the fields), a stale target that cannot be deleted, a start
/// failure, a time-out (the converter is killed), a nonzero exit code or a crash. After a
/// failure that started the converter, the target is removed, so no partial file stays.
int RunDrawingConverter(QString sSource, QString sTarget, QString sCaption);
