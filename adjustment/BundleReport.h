#pragma once

// The text files of a successful block adjustment: the triangulation check files and the report.
// Every line ends with CR LF; numbers are written in the C locale.

#include <QString>

class CProjectState;
struct SBundleRun;

/// `<base>.gcps3d` and `<base>.gcpsreport` for the control points, `<base>.tps3d` and
/// `<base>.tpsreport` for the kept tie points (base: `<project folder>Bundle/<project name>`).
/// Each point is intersected from its rays on the used images with the refined models; a point
/// with fewer than two such rays, or whose rays do not meet, is left out of both files of its
/// pair. A file that cannot be created is not written; the other of its pair still is. The tie
/// points' rays are intersected on up to nThreads workers (0: one per core); the files do not
/// depend on their number.
void WriteCheckFiles(const CProjectState& state, const SBundleRun& run, const QString& sBase, int nThreads = 1);

/// The report of the run at sPath; nothing is written when the file cannot be created.
void WriteReport(const CProjectState& state, const SBundleRun& run, const QString& sPath);
