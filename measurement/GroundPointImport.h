#pragma once

// Imported point records added to the project's control or check points, as the ground-point
// managers' "Add from file" does after the import dialog.

#include "measurement/PointsImportModel.h"

#include <QString>

#include <vector>

class CProjectState;
class CProgressSink;

/// A point name as the point file stores it: the longest start of sName whose UTF-8 fits 255
/// bytes, cut between characters.
QString StoredPointName(const QString& sName);

/// The next ground-point id: max(100000, the largest id over the control AND check points) + 1,
/// so ids are unique across both maps.
int NextGroundPointId(const CProjectState& state);

/// Adds the records to the control points (nMode 0) or check points (1): a record whose stored
/// name (StoredPointName) equals a listed point's name ignoring case is skipped, so a point is
/// never replaced by an import; the others get the next ids in order,
/// their names (cut to 255 bytes of UTF-8), X, Y, Z, the variances (control points only), no
/// observations, not used. A later record with the name of an earlier one of the same import
/// replaces it (the earlier point is freed). With no point left: "No valid point to import or
/// points already imported!" (a message box; logged for control points) and 0. Otherwise the
/// map is saved to GCP.col or CP.col of the project folder, the entities are refreshed,
/// "%d control points imported" is logged for control points, and the count added is returned.
/// pProgress (may be null) runs over the records.
int AddImportedGroundPoints(CProjectState& state, int nMode, const std::vector<PQIO_ControlPoint>& records,
                            CProgressSink* pProgress);
