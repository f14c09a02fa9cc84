#pragma once

// The block adjustment of the open project.

#include "adjustment/BundleRun.h"
#include "adjustment/BundleStopRule.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CProgressSink;
class CProjectState;
class CTRColl;
class CTRPoint;
class CTransform2d;
class ossimElevReader;
class ossimRpcModel;

/// Refines the RPC models of the used images of the project so that they fit the tie points,
/// the ground control points and each other: an initial orientation from the control points,
/// then iterations of an image-space correction per image (per image axis an offset and, where
/// the rows carry them, terms in x and y)
/// and a re-fit of its RPC model on a ground grid. Writes `<image>.geom`, GCP.col, CP.col, the
/// check files and the report.
///
/// Observations the block disagrees with stay out of the fit: a control point far from the
/// image's other control points, a tie point above the gross limit of the block's own residual
/// spread. What was left out, and why, goes to the log and the report; a run that left out much
/// or fits an image poorly ends with a warning box instead of the plain log line.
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
    /// A failed run writes no result file and leaves the images' refined models and the tie
    /// points' positions, statuses and residuals as they were.
    /// An abort request (the owner's Progress()->IsCanceled()) is honoured between iterations.
    int Run(CProgressSink* pProgress);

    /// Threads of the rays of the tie points and of the per-image steps; 0 (the default) uses
    /// every core. The results do not depend on it.
    void SetThreadCount(int nThreads) { m_nThreads = nThreads; }
    /// Milliseconds of a steady clock for the elapsed time of the report (tests fix it).
    void SetClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }

    /// After Run: iterations that began, the final average residual and why the iteration ended.
    int GetIterationCount() const { return m_nIterations; }
    double GetFinalAverage() const { return m_dFinalAverage; }
    CBundleStopRule::EDecision GetStopDecision() const { return m_eStop; }

    /// The test of the linear terms of a correction: F of the four terms against the residual
    /// variance, and the share of the offsets' weighted sum of squares that they remove.
    struct SCorrectionTest
    {
        double dF = 0.0, dShare = 0.0;
    };
    /// The linear terms are kept where both figures are above these. Measured on the real
    /// triplet: models moved by a rotation of 0.0015 to 0.0025 rad and axis scales of 0.1 to
    /// 0.2 % reach a share of 0.30 and more, while a shift, or the error of the elevation data
    /// under the tie points of the unmoved models, stays at 0.11 at most (with F up to 48 from
    /// 1 500 tie points: significance alone does not tell them apart).
    static constexpr double LinearTermsF = 10.0;
    static constexpr double LinearTermsShare = 0.15;
    /// The correction of one image fitted by weighted least squares to its rows (tie-point and
    /// control-point rows together) whose computed positions are those of the image's supplied
    /// model: per axis an offset, and the terms in x and y where the test passes. With two rows
    /// or fewer there is no correction, with three an offset only.
    static SImageCorrection EstimateImageCorrection(const std::vector<const SBundleRow*>& rows,
                                                    SCorrectionTest* pTest = nullptr);
    /// The trimmed mean of the residual lengths of one image: the mean of those with r - mean < 2 s
    /// (s the standard deviation; all of them when s is 0), 0 when there are none.
    static double TrimmedMean(const std::vector<double>& residuals);

private:
    using Correction = std::function<Wml::Point2<double>(double x, double y)>;

    int RunSteps(CProgressSink* pProgress);
    int CollectImages();
    void SelectTiePoints();
    /// The stored residual above which the selection rejects an automatic tie point.
    double SelectionLimit() const;
    int CreateWorkingModels(QString& sError);
    void ComputeGroundRanges();
    void BuildGrid(SBundleImage& image) const;
    void CollectControlPoints();
    /// Leaves out the control-point observations of an image that disagree with the image's
    /// other control points (flags in m_run.controlGross, named in the log).
    void ScreenControlObservations();
    /// The same judgement by the control points' residuals of the last iteration.
    void JudgeControlObservations();
    void ComputeInitialOrientation();
    /// A model fitted on the image's grid to `base` moved by `correct`; null, with the reason in
    /// sError, when the fit or the copy fails. Touches only its arguments (any thread).
    std::unique_ptr<ossimRpcModel> RegenerateRpc(const SBundleImage& image, const ossimRpcModel& base,
                                                 const Correction& correct, QString& sError) const;
    int Iterate(CProgressSink* pProgress);
    /// Sums the ground points of the point's rays through the working models of its used images,
    /// appending each ray's image and observation to pRays when given; false when a ray meets no
    /// elevation data (the sums are then incomplete). Any thread.
    bool SumRayGround(const CTRPoint& point, double sum[3], int& n,
                      std::vector<std::pair<int, const CTRColl*>>* pRays) const;
    /// The rows of iteration i; returns how many tie points are left out as gross.
    int BuildObservationRows(int i);
    /// Correction and re-fit of image u; 0, with the reason in sError, when the re-fitted model
    /// cannot be used.
    int ProcessImage(int u, QString& sError);
    /// Runs ProcessImage for every used image on the worker threads, then the residuals and
    /// each image's statistic into values; 0 with the first failure's reason (in image order).
    int ProcessImages(std::vector<double>& values, QString& sError);
    /// The residuals of the rows through the re-fitted models, written into the observations,
    /// and each image's trimmed mean of them.
    void ComputeResidualStatistics(std::vector<double>& values, int nThreads);
    /// Worker threads of an iteration: the set count, or one per core.
    int ThreadCount() const;
    /// Rows of the running iteration that enter the fit, over all images.
    int CountFitRows() const;
    /// The gross limit of an iteration from the kept tie points' residuals of the one before.
    double TieGrossLimit() const;

    /// Whether the result models reproduce their own tie points: the kept points' rays
    /// intersected again through them and projected back give the image values of the
    /// iteration (trimmed means, averaged) within the acceptance limit. 0, with the reason in
    /// sError, when no point meets the surface or the average is above the limit.
    int CheckResultModels(QString& sError);
    int WriteResults();
    /// Writes every used image's `.geom`; 0, every file as it was and the reason in sError, when
    /// one cannot be written.
    int WriteRefinedGeometry(QString& sError);
    void ComputeGroundPointResiduals(const std::vector<CGroundPt*>& points);
    /// The error path: the reason in the log, then "Bundle process error!" in the log and, with
    /// the reason below it, in the box.
    void Fail(const QString& sReason) const;
    /// Copies a model's state into another through a keyword list; false, with the reason in
    /// sError, on failure.
    static bool CopyModelState(const ossimRpcModel& from, ossimRpcModel& to, const QString& sWhat,
                               QString& sError);
    /// Project X, Y to WGS84 longitude, latitude; false when the transformation fails.
    bool ProjectToWgs84(double x, double y, double& lon, double& lat) const;

    CProjectState* m_pOwner = nullptr;
    int m_nThreads = 0;
    std::function<std::int64_t()> m_clock;
    SBundleRun m_run;
    std::vector<std::unique_ptr<ossimElevReader>> m_elevReaders; ///< one per worker of the rays
    std::int64_t m_nStartMs = 0;
    int m_nIterations = 0;
    double m_dFinalAverage = 0.0;
    CBundleStopRule::EDecision m_eStop = CBundleStopRule::Continue;
    bool m_bGeographic = false;
    double m_dMargin = 50.0;            ///< grid margin in project units
};
