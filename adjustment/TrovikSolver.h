#pragma once

// The block adjustment of the open project.

#include "adjustment/BundleRun.h"
#include "adjustment/BundleStopRule.h"

#include <cstdint>
#include <functional>
#include <memory>

class CProgressSink;
class CProjectState;
class CTransform2d;
class ossimRpcModel;

/// Refines the RPC models of the used images of the project so that they fit the tie points,
/// the ground control points and each other: an initial orientation from the control points,
/// then iterations of a six-term image-space correction per image and a re-fit of its RPC model
/// on a ground grid. Writes `<image>.geom`, GCP.col, CP.col, the check files and the report.
///
/// Runs on the project state without a window: progress through the sink given to Run, log rows
/// through LogMessage, the one message box through the ui service. It pumps events between
/// steps (the caller keeps the state alive and unchanged meanwhile). The per-image steps of an
/// iteration run on several threads; each image's result does not depend on their number.
class CTrovikSolver
{
public:
    explicit CTrovikSolver(CProjectState* pOwner);
    CTrovikSolver(const CTrovikSolver&) = delete;
    CTrovikSolver& operator=(const CTrovikSolver&) = delete;
    virtual ~CTrovikSolver();

    /// The whole adjustment; 1 on success, 0 on failure. pProgress may be null (no progress).
    /// A failed run writes no result file and leaves the images' refined models as they were.
    /// An abort request (the owner's Progress()->IsCanceled()) is honoured between iterations.
    int Run(CProgressSink* pProgress);

    /// Threads of the per-image steps; 0 (the default) uses every core.
    void SetThreadCount(int nThreads) { m_nThreads = nThreads; }
    /// Milliseconds of a steady clock for the elapsed time of the report (tests fix it).
    void SetClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }

    /// After Run: iterations that began, the final average residual and why the iteration ended.
    int GetIterationCount() const { return m_nIterations; }
    double GetFinalAverage() const { return m_dFinalAverage; }
    CBundleStopRule::EDecision GetStopDecision() const { return m_eStop; }

    /// The six-term correction of one image fitted to its rows (tie-point and control-point
    /// rows together), by weighted least squares with the shifted design terms. With two rows or
    /// fewer the coefficients stay zero and it returns 1; 0 when the normal matrix is singular.
    static int EstimateImageCorrection(const std::vector<const SBundleRow*>& rows, double adCoef[6]);
    /// The correction applied to a projected image point: the plain monomials of (x, y).
    static Wml::Point2<double> ApplyCorrection(const double adCoef[6], double x, double y);
    /// The trimmed mean of the residual lengths of one image: the mean of those with r - mean < 2 s
    /// (s the standard deviation), 0 when none passes or there are none.
    static double TrimmedMean(const std::vector<double>& residuals);

private:
    using Correction = std::function<Wml::Point2<double>(double x, double y)>;

    int CollectImages();
    void SelectTiePoints();
    int CreateWorkingModels();
    void ComputeGroundRanges();
    void BuildGrid(SBundleImage& image) const;
    void CollectControlPoints();
    void ComputeInitialOrientation();
    /// A model fitted on the image's grid to `base` moved by `correct`; null, with the reason in
    /// sError, when the fit or the copy fails. Touches only its arguments (any thread).
    std::unique_ptr<ossimRpcModel> RegenerateRpc(const SBundleImage& image, const ossimRpcModel& base,
                                                 const Correction& correct, QString& sError) const;
    int Iterate(CProgressSink* pProgress);
    void BuildObservationRows(int i);
    /// Correction, re-fit and statistic of image u; 0 with the reason in sError on failure.
    int ProcessImage(int u, double& dValue, QString& sError);
    /// Runs ProcessImage for every used image on the worker threads.
    int ProcessImages(std::vector<double>& values);
    double ComputeImageResidualStatistic(SBundleImage& image);

    int WriteResults();
    /// Writes every used image's `.geom`; 0, every file as it was, when one cannot be written.
    int WriteRefinedGeometry();
    void ComputeGroundPointResiduals(const std::vector<CGroundPt*>& points);
    /// The error path: the reason (when given) and "Bundle process error!" in the log, the box.
    void Fail(const QString& sReason) const;
    /// Copies a model's state into another through a keyword list; false, logged, on failure.
    static bool CopyModelState(const ossimRpcModel& from, ossimRpcModel& to, const QString& sWhat);
    /// Project X, Y to WGS84 longitude, latitude; false when the transformation fails.
    bool ProjectToWgs84(double x, double y, double& lon, double& lat) const;

    CProjectState* m_pOwner = nullptr;
    int m_nThreads = 0;
    std::function<std::int64_t()> m_clock;
    SBundleRun m_run;
    std::int64_t m_nStartMs = 0;
    int m_nIterations = 0;
    double m_dFinalAverage = 0.0;
    CBundleStopRule::EDecision m_eStop = CBundleStopRule::Continue;
    bool m_bGeographic = false;
    double m_dMargin = 50.0;            ///< grid margin in project units
};
