#pragma once

// Merge TIL: a multi-tile product's TIL file rewritten as a TIL of one tile that points to one
// mosaic image, with the product's RPB and IMD companions copied beside it.

#include <QByteArray>
#include <QString>

class QWidget;

/// Pixel offsets of a TIL tile (or of the rectangle enclosing all tiles).
struct CTilOffsets
{
    int nULCol = 0, nULRow = 0, nURCol = 0, nURRow = 0;
    int nLRCol = 0, nLRRow = 0, nLLCol = 0, nLLRow = 0;
};

/// One corner in WGS84 degrees and in UTM metres.
struct CTilCorner
{
    double dLon = 0.0, dLat = 0.0, dX = 0.0, dY = 0.0;
};

/// What the merged TIL is written from.
struct CSingleTileTil
{
    QString sBandId;        ///< the input's band id text (with its quotes), empty when it has none
    QString sMosaicName;    ///< the mosaic's file name, no folder
    CTilOffsets offsets;    ///< enclosing all tiles
    CTilCorner corners[4];  ///< upper left, upper right, lower right, lower left
};

/// Reads a multi-tile TIL: the band id of its first line (empty when that line has none) and
/// the rectangle enclosing the offsets of all tiles. Lines are read at the positions products
/// write them (CR LF or LF). False, with a reason, for a file that cannot be read, a band id or
/// file name without ';', a tile count below 1, a value that does not parse or a file that ends
/// before its last tile.
bool ReadMultiTileTil(const QString& sPath, QString& sBandId, CTilOffsets& merged, QString& sReason);

/// UTM zone of a product (northern hemisphere for every product): floor(mean longitude / 6) + 31
/// over the corners that have no NaN coordinate. False when no corner is usable or the zone
/// falls outside 1..60.
bool UtmZoneOfCorners(const double adLon[4], const double adLat[4], int& nZone);

/// The merged TIL's text, lines ending with CR LF.
QByteArray FormatSingleTileTil(const CSingleTileTil& til);

/// Writes the single-tile TIL of the product sInput to sOutput, naming sMosaicName as its one
/// tile. The product is opened through the image handlers and must have an RPC model. False,
/// with the reason ("Unable to read source imagery (<why>)", "Not valid source imagery (...)",
/// "Unable to set coordinate system", "Unable to set coordinate transformation", the TIL's own
/// reading or writing), when it cannot; the output is written whole or not at all.
bool WriteSingleTileTil(QString sInput, QString sOutput, QString sMosaicName, QString& sReason);

/// sPath as a path of the file system: a relative path that begins with ':' gets "./" before it.
QString LocalFilePath(const QString& sPath);

/// The companion of sPath with extension sExtension ("RPB", "IMD") in the same folder under the
/// same title, found whatever the case of its name; the upper-case spelling when none exists.
QString TilCompanionPath(const QString& sPath, const QString& sExtension);

/// The Merge TIL command: asks for the input TIL, the mosaic and the output TIL, writes the
/// output and copies the RPB and IMD companions over any old ones; ends with "Process done", or
/// with "Process error" and the reason (also in the log), having then written nothing.
void MergeTilCommand(QWidget* pOwner);
