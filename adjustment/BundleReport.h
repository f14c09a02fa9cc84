#pragma once

// The text files of a successful block adjustment: the triangulation check files and the report.
// Every line ends with CR LF; numbers are written in the C locale.

#include <QString>

#include <memory>
#include <vector>

class CProjectState;
class ossimElevReader;
struct SBundleRun;

/// `<base>.gcps3d` and `<base>.gcpsreport` for the control points, `<base>.tps3d` and
/// `<base>.tpsreport` for the kept tie points (base: `<project folder>Bundle/<project name>`).
/// Each point is intersected from its rays on the used images with the refined models; a point
/// with fewer than two such rays, or whose rays do not meet, is left out of both files of its
/// pair. A file that cannot be written keeps its previous content and the operator is told (path
/// and reason); the other of its pair is still written. The tie
/// points' rays are intersected on up to nThreads workers (0: one per core), each reading heights
/// through its reader of `readers` (added where there are fewer); the files do not depend on
/// their number.
void WriteCheckFiles(const CProjectState& state, const SBundleRun& run, const QString& sBase, int nThreads,
                     std::vector<std::unique_ptr<ossimElevReader>>& readers);

/// The report of the run at sPath, its lines put together on up to nThreads workers (0: one per
/// core); when it cannot be written the previous report stays and the operator is told the path
/// and the reason.
void WriteReport(const CProjectState& state, const SBundleRun& run, const QString& sPath, int nThreads);
