#pragma once

// What an adjustment run left out and how the rest fits, said in the log, the report and the
// box that closes the run.

#include <QStringList>

class CProjectState;
struct SBundleRun;

/// Fills run.leftOut from the iteration whose models are the result: per used image the
/// observations that took part and how many of them sit above the inlier threshold, those left
/// out and why, and the control-point, check-point and manual tie-point observations that the
/// block disagrees with (their residuals through the result models).
void SummariseLeftOut(const CProjectState& state, SBundleRun& run);

/// The lines that say it: one per used image, one for the tie points, one per named observation.
QStringList LeftOutLines(const SBundleRun& run);

/// Why a run that succeeded still needs a look, with its figures; empty when it does not: more
/// than a third of the tie points left out, more than a third of the observations of an image
/// that took part above the inlier threshold, a control point left out or kept above the threshold, a
/// manual tie point left out, a check point unlike the image's other check points.
QStringList LeftOutWarnings(const SBundleRun& run);
