#pragma once

// The project's binary point files: tie points (`.tps`, version 101) and ground control and
// check points (`.col`, version 102). Little-endian, int32 of 4 bytes, float64 of 8 bytes, no
// padding, the version first.
//
// .tps: version, count n, n records of id, name length L and L name bytes (from 101), longitude,
// latitude, ellipsoidal height, observation count m, m × (image index int32, column, row),
// status.
// .col: version, count n, n records of X, Y, Z, residual X, Y, Z, used flag, id, a zero-padded
// 256-byte name (from 102), longitude, latitude, height, horizontal and vertical variance,
// residual length (from 101), observation count m, m × (image index, column, row).
//
// Only the image index and position of an observation are stored; a loaded observation has the
// residual and weight of a new one.
//
// Readers never allocate for a count or length larger than the bytes left in the file. A file
// that ends inside a record, or holds a negative count or length, is damaged: reading stops
// there, the points read completely until then are loaded and the reason is returned, so that
// the caller can tell the operator and keep the damaged file. Writers write a temporary file in
// the same folder and rename it over the target once complete, so a failed write leaves the
// previous file whole.

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class CGroundPt;
class CProgressSink;
class CTRPoint;

namespace PointFiles
{
inline constexpr int TiePointVersion = 101;
inline constexpr int GroundPointVersion = 102;
inline const QString AutomaticTiePointsFile = QStringLiteral("AutomaticTiePoints.tps");
inline const QString ManualTiePointsFile = QStringLiteral("ManualTiePoints.tps");
inline const QString GcpFile = QStringLiteral("GCP.col");
inline const QString CheckPointFile = QStringLiteral("CP.col");
} // namespace PointFiles

/// Reads a tie-point file of any version. Returns 0 when the file is missing or cannot be
/// opened, with `points` empty and the reason in sError (empty for a missing file); otherwise 1
/// with the records in `points` (none for a version below 100). A damaged file gives the
/// records read completely before the damage, and sError says what is wrong. A name longer than
/// 255 bytes keeps its first 255; an empty name becomes the decimal id. Records are taken as
/// they stand: dropping points with too few observations is the caller's business.
/// pProgress (may be null): range 0 .. n, then one position per record, and 0 once the records
/// are read (also from a damaged file); messages are pumped per record.
int ReadTiePointsFile(const QString& sPath, std::vector<std::unique_ptr<CTRPoint>>& points,
                      CProgressSink* pProgress, QString& sError);

/// The bytes of a version 101 tie-point file with the points in vector order. pProgress (may be
/// null): range 0 .. count, a position and a message pump at every tenth point, 0 at the end.
QByteArray TiePointsFileBytes(const std::vector<CTRPoint*>& points, CProgressSink* pProgress);

/// Writes TiePointsFileBytes as the file sPath. Returns 0 when pPoints is null or the file cannot
/// be written (the previous file then stays as it was, and *psError when given says why), else 1.
int WriteTiePointsFile(const std::vector<CTRPoint*>* pPoints, const QString& sPath, CProgressSink* pProgress,
                       QString* psError = nullptr);

/// Deletes every point of the map and empties it, then reads the file. Returns 0 when pMap is
/// null or the file cannot be opened (the map then stays empty); 1 otherwise, also for a file
/// version below 100 (no points). A damaged file loads the points read completely before the
/// damage, and *psDamage (when given; emptied otherwise) says what is wrong. A version below
/// 102 has no name (the decimal id is used, as for an empty name); below 101 the residual
/// length is the length of the residual vector. A later point with the name of an earlier one
/// replaces it.
int LoadGroundPoints(const QString& sPath, std::map<QString, CGroundPt*>* pMap, QString* psDamage = nullptr);

/// The bytes of a version 102 ground-point file with one record per point in the map's order.
QByteArray GroundPointsFileBytes(const std::map<QString, CGroundPt*>& points);

/// Writes GroundPointsFileBytes as the file sPath. Returns 0 when pMap is null or the file cannot
/// be written (the previous file then stays as it was, and *psError when given says why), else 1.
int SaveGroundPoints(const QString& sPath, const std::map<QString, CGroundPt*>* pMap, QString* psError = nullptr);

/// Tells the operator that a point file could not be written: "Unable to save <path>!" and, on
/// the next line, the reason when known, in the log and in a box with the error icon.
void ReportPointFileNotSaved(const QString& sPath, const QString& sReason = QString());
