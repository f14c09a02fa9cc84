#pragma once

// A small multi-tile satellite product for the Merge TIL tests: its TIL text, an RPB whose RPC
// model maps longitude to samples and latitude to lines linearly, and the files on disk.

#include <QByteArray>
#include <QDir>

#include <string>

/// One tile's group as products write it (corner values 1.5).
std::string TilTileGroup(int n, int col0, int col1, int row0, int row1);

/// The four lines after the band id of a two-tile TIL of 20 000 x 5 000 pixels.
extern const std::string kTwoTileTilHeader;
/// A two-tile TIL: band id "P", tiles of columns 0..9999 and 10000..19999, rows 0..4999.
extern const std::string kTwoTileTil;

/// An RPC00B model: sample 9999.5 + 10000 x (lon - dLonOff) / 0.1, line 2499.5 - 2500 x (lat - dLatOff) / 0.05.
QByteArray LinearRpbText(double dLonOff, double dLatOff);

/// Writes the product "Scene.TIL" with lower-case companions "scene.rpb" and "Scene.imd" and a
/// small tile image into dir. False when a file cannot be written.
bool WriteTwoTileProduct(const QDir& dir, double dLonOff, double dLatOff);
