#include "adjustment/TrovikSolver.h"

#include "adjustment/BundleLeftOut.h"
#include "adjustment/BundleReport.h"
#include "adjustment/GrossLimit.h"
#include "adjustment/PointRunner.h"
#include "adjustment/RunFailure.h"
#include "adjustment/RunInOrder.h"
#include "adjustment/TiePointSnapshot.h"
#include "geometry/Conformity.h"
#include "geometry/GeometryDefs.h"
#include "geometry/RpcSolverEx.h"
#include "geometry/Translation.h"
#include "nertools/ReplaceSet.h"
#include "nertools/nertools.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/LogMessage.h"
#include "project/PointFiles.h"
#include "project/ProgressSink.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "ui/MessageBox.h"
#include "cad/cad.h"

#include <ossim/base/ossimKeywordlist.h>
#include <ossim/elevation/ossimElevManager.h>
#include <ossim/imaging/ossimImageGeometry.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
const QString kBundleError = QStringLiteral("Bundle process error!");

/// Repeated addition from a to b inclusive, as the grid is specified; an axis without extent
/// (or a step that is not a number) is sampled once so that it cannot loop.
std::vector<double> AxisValues(double a, double b, int nSteps)
{
    std::vector<double> values;
    // The negated test also catches NaN. A range that was never widened, DBL_MAX to -DBL_MAX, ends
    // here with no values, and one empty axis leaves the whole grid empty.
    if (!(a <= b))
        return values;
    const double step = (b - a) / nSteps;
    if (!(step > 0.0) || !std::isfinite(step))
    {
        values.push_back(a);
        return values;
    }
    // From 0 to 100 in 10 steps this gives 11 values, 0, 10 and so on up to 100. Where the step is
    // not exact in binary, the sum can pass b by a rounding error and the last value is missing,
    // so the number of values is not fixed.
    for (double v = a; v <= b; v += step)
        values.push_back(v);
    return values;
}

/// The stored residual components (vx, vy) of a point's observations on used images, and the
/// largest residual length of a point seen on two of them or more.
void AddStoredResiduals(const SBundleRun& run, const CTRPoint& point, std::vector<double>& components,
                        std::vector<double>& largest)
{
    double dLargest = 0.0;
    int nCount = 0;
    for (const CTRColl& obs : point.m_vecColl)
    {
        if (run.UsedImage(obs.m_nImage) < 0)
            continue;
        components.push_back(obs.m_residual.X());
        components.push_back(obs.m_residual.Y());
        dLargest = std::max(dLargest, obs.m_residual.Z());
        ++nCount;
    }
    if (nCount >= 2)
        largest.push_back(dLargest);
}

/// Residual rows a worker must get at least for its thread to gain more than it costs.
constexpr size_t kRowsPerWorker = 2048;

/// Whether the similarity fits the point pairs significantly better than the translation: F of its
/// two further terms, against the residual variance of the similarity but no less than that of a
/// measurement by eye (half a pixel, squared), above the 1 % quantile of F(2, infinity).
bool SimilarityIsSignificant(const CTransform2d& translation, const CTransform2d& similarity,
                             const std::vector<Wml::Point2<double>>& src, const std::vector<Wml::Point2<double>>& dst)
{
    double ssT = 0.0, ssS = 0.0;
    for (size_t k = 0; k < src.size(); ++k)
    {
        const Wml::Point2<double> t = translation.Forward(src[k]), q = similarity.Forward(src[k]);
        ssT += std::pow(t.X() - dst[k].X(), 2) + std::pow(t.Y() - dst[k].Y(), 2);
        ssS += std::pow(q.X() - dst[k].X(), 2) + std::pow(q.Y() - dst[k].Y(), 2);
    }
    const double d = 2.0 * static_cast<double>(src.size()) - 4.0;
    const double gain = ssT - ssS;
    if (!(gain > 0.0) || !(d > 0.0))
        return false;
    constexpr double kMeasurementVariance = 0.25; // px squared
    constexpr double kQuantile = 4.61;            // F(2, infinity), 1 %
    return (gain / 2.0) / std::max(ssS / d, kMeasurementVariance) > kQuantile;
}

/// How the adjustment treats a tie point: -1 without an entity in the overview (it gets no rows),
/// 0 an automatic tie point, 1 a manual one.
int TiePointKind(const CProjectState& state, const CTRPoint& point)
{
    const auto it = state.m_mapTiePointEnts.find(point.m_nId);
    // An entry that holds a null entity counts the same as no entry.
    if (it == state.m_mapTiePointEnts.end() || !it->second)
        return -1;
    return it->second->m_bManual ? 1 : 0;
}
} // namespace

CTrovikSolver::CTrovikSolver(CProjectState* pOwner) : m_pOwner(pOwner), m_clock(&GetSteadyMilliseconds)
{
}

CTrovikSolver::~CTrovikSolver() = default;

// Only reports: the caller still has to return 0 itself. The log gets the reason before the
// general line, the message box shows them the other way round, and an empty reason leaves the
// general text alone.
void CTrovikSolver::Fail(const QString& sReason) const
{
    if (sReason.isEmpty())
    {
        LogMessage(kBundleError);
        UiMessageBox(kBundleError, EMsgButtons::Ok, EMsgIcon::Exclamation);
        return;
    }
    LogMessage(sReason);
    LogMessage(kBundleError);
    UiMessageBox(kBundleError + QStringLiteral("\n\n") + sReason, EMsgButtons::Ok, EMsgIcon::Exclamation);
}

// Copies by saving the state to a keyword list and loading it into the target. If the save fails
// the load is not attempted and the target stays as it was.
bool CTrovikSolver::CopyModelState(const ossimRpcModel& from, ossimRpcModel& to, const QString& sWhat,
                                   QString& sError)
{
    ossimKeywordlist kwl(':');
    if (!from.saveState(kwl) || !to.loadState(kwl))
    {
        sError = QStringLiteral("Unable to copy the RPC model of %1: %2")
                     .arg(sWhat, QString::fromStdString(to.getErrorMessage()));
        return false;
    }
    return true;
}

// Transform works in place, so lon and lat carry x and y into it. The finite tests turn down a
// transform that reports success but yields infinity or NaN; after false the two outputs must not
// be used.
bool CTrovikSolver::ProjectToWgs84(double x, double y, double& lon, double& lat) const
{
    lon = x;
    lat = y;
    return m_pOwner->m_pProjectToWgs84->Transform(1, &lon, &lat) != 0 && std::isfinite(lon) && std::isfinite(lat);
}

int CTrovikSolver::Run(CProgressSink* pProgress)
{
    m_run = SBundleRun();
    m_nIterations = 0;
    m_dFinalAverage = 0.0;
    m_eStop = CBundleStopRule::Continue;
    if (!m_pOwner || !m_pOwner->m_pProjectToWgs84 || !m_pOwner->m_pWgs84ToProject)
        return 0;
    // A failed or aborted run leaves the tie points as they were: the next run's selection reads
    // their residuals, and a failed run's would reject good points.
    CTiePointSnapshot before;
    before.Take(m_pOwner->m_tiePoints);
    int nResult = 0;
    try
    {
        nResult = RunSteps(pProgress);
    }
    catch (const std::exception& e)
    {
        // An exception on any thread of the run (the workers are joined by then) ends it as a
        // failure does; the refined models are only replaced at its successful end.
        Fail(RunFailureText(e));
    }
    if (!nResult)
        before.Restore();
    m_run = SBundleRun();
    return nResult;
}

int CTrovikSolver::RunSteps(CProgressSink* pProgress)
{
    m_bGeographic = m_pOwner->IsGeographic();
    m_nStartMs = m_clock();

    QDir().mkpath(m_pOwner->GetProjectFolder() + QStringLiteral("Bundle"));

    // The images' refined models are replaced only by a successful run: a failed or aborted run
    // leaves those of the previous run, which the project file still flags.
    if (!CollectImages())
        return 0;
    LogMessage("FINAL Bundle process started");
    SelectTiePoints();
    const auto nRejected = std::count_if(m_pOwner->m_tiePoints.begin(), m_pOwner->m_tiePoints.end(),
                                         [](const CTRPoint* p) { return p && p->m_dStatus < 0.0; });
    LogMessage(QStringLiteral("Tie points taking part: %1 (rejected by their last residual: %2, above %3 pix)")
                   .arg(m_run.kept.size())
                   .arg(nRejected)
                   .arg(m_run.leftOut.dRejectLimit, 0, 'f', 3));
    QString sError;
    if (!CreateWorkingModels(sError))
    {
        Fail(sError);
        return 0;
    }
    ComputeGroundRanges();
    m_dMargin = 50.0;
    if (m_bGeographic)
    {
        const double d = m_pOwner->MetresToDegrees(50.0);
        m_dMargin = d == NOT_MEASURED ? 0.0 : d;
    }
    for (SBundleImage& image : m_run.images)
        BuildGrid(image);
    CollectControlPoints();
    ScreenControlObservations();
    ComputeInitialOrientation();
    for (SBundleImage& image : m_run.images)
    {
        if (!CopyModelState(*image.initial, *image.working, image.pImage->GetName(), sError))
        {
            Fail(sError);
            return 0;
        }
        image.initial.reset();
    }
    if (!Iterate(pProgress))
        return 0;
    if (!CheckResultModels(sError))
    {
        Fail(sError);
        return 0;
    }
    return WriteResults();
}

int CTrovikSolver::CheckResultModels(QString& sError)
{
    // Every ray intersected again on the workers, as in an iteration; the residuals join their
    // images on this thread in point order.
    struct SCheck
    {
        bool bIntersected = false;
        std::vector<std::pair<int, double>> residuals; ///< (used image, residual)
    };
    std::vector<std::vector<double>> residuals(m_run.images.size());
    int nCandidates = 0, nIntersected = 0;
    const size_t nPoints = m_run.kept.size();
    const auto compute = [&](size_t t, SCheck& c) {
        c.bIntersected = false;
        c.residuals.clear();
        if (m_run.dropped[t])
            return;
        std::vector<std::pair<int, const CTRColl*>> rays;
        double sum[3] = {0.0, 0.0, 0.0};
        int nRays = 0;
        if (!SumRayGround(*m_run.kept[t], sum, nRays, &rays) || nRays < 2)
            return;
        c.bIntersected = true;
        const double n = static_cast<double>(nRays);
        const ossimGpt ground(sum[1] / n, sum[0] / n, sum[2] / n);
        for (const auto& [u, pObs] : rays)
        {
            ossimDpt p;
            m_run.images[u].working->worldToLineSample(ground, p);
            c.residuals.emplace_back(u, std::hypot(p.x - pObs->m_pt.X(), p.y - pObs->m_pt.Y()));
        }
    };
    const auto commit = [&](size_t t, const SCheck& c) {
        if (t % 20 == 0)
            NVT_PumpMessages();
        if (m_run.dropped[t])
            return;
        ++nCandidates;
        nIntersected += c.bIntersected ? 1 : 0;
        for (const auto& [u, v] : c.residuals)
            residuals[static_cast<size_t>(u)].push_back(v);
    };
    RunPointsInOrder<SCheck>(nPoints, WorkersFor(ThreadCount(), nPoints, kPointsPerWorker), m_elevReaders, compute,
                             commit);
    if (nCandidates == 0)
        return 1; // control points alone: their rows are the statistic of the iteration
    double dAverage = 0.0;
    for (const std::vector<double>& r : residuals)
        dAverage += TrimmedMean(r);
    dAverage /= static_cast<double>(residuals.size());
    LogMessage(
        QString::asprintf("Refined models: %d of %d tie points intersected again, average RMS %.3f pix",
                          nIntersected, nCandidates, dAverage));
    if (nIntersected == 0)
    {
        sError = QStringLiteral("The refined models place none of the %1 tie points on the elevation surface")
                     .arg(nCandidates);
        return 0;
    }
    if (!(dAverage <= CBundleStopRule::MaxFinalAverage))
    {
        sError = QString::asprintf(
            "The refined models do not reproduce their own tie points (average RMS %.3f pix)", dAverage);
        return 0;
    }
    return 1;
}

// An image takes part if it is in use, has a footprint and has an RPC model. usedOfProject maps
// project indices to run indices: with three images of which the middle one is left out it becomes
// 0, -1, 1. Returns 0 when no image qualifies.
int CTrovikSolver::CollectImages()
{
    const int nImages = static_cast<int>(m_pOwner->m_images.size());
    m_run.usedOfProject.assign(nImages, -1);
    m_run.tieKeysOfImage.assign(nImages, {});
    for (int i = 0; i < nImages; ++i)
    {
        NVT_PumpMessages();
        CTRImage* pImage = m_pOwner->m_images[i];
        if (!pImage || !pImage->m_bUse || !pImage->m_hFootprint)
            continue;
        const ossimRpcModel* pModel = pImage->GetRpcModel();
        if (!pModel)
            continue;
        SBundleImage image;
        image.pImage = pImage;
        image.nProjectIndex = i;
        image.pSupplied = pModel;
        m_run.usedOfProject[i] = static_cast<int>(m_run.images.size());
        m_run.images.push_back(std::move(image));
    }
    return m_run.images.empty() ? 0 : 1;
}

double CTrovikSolver::SelectionLimit() const
{
    // The residuals of the run before reject its gross points: above the inlier threshold after
    // a sound run, as the rule has it. After a run that went wrong most residuals are large, and
    // the fixed threshold would throw out the block (13 280 of 13 709 tie points on a real one);
    // the limit then follows the spread of those residuals and never takes most of the points.
    const double dInlier = m_pOwner->m_settings.m_dInlierThreshold;
    std::vector<double> components, largest;
    for (const CTRPoint* pPoint : m_pOwner->m_tiePoints)
        if (pPoint && TiePointKind(*m_pOwner, *pPoint) != 1)
            AddStoredResiduals(m_run, *pPoint, components, largest);
    return GrossLimit(components, std::move(largest), dInlier);
}

void CTrovikSolver::SelectTiePoints()
{
    const double dInlier = SelectionLimit();
    m_run.leftOut.images.assign(m_run.images.size(), SImageLeftOut());
    m_run.leftOut.dRejectLimit = dInlier;
    const int nImages = static_cast<int>(m_run.usedOfProject.size());
    std::vector<CTRPoint*>& points = m_pOwner->m_tiePoints;
    for (size_t j = 0; j < points.size(); ++j)
    {
        if (j % 20 == 0)
            NVT_PumpMessages();
        CTRPoint* pPoint = points[j];
        if (!pPoint)
            continue;
        pPoint->m_dStatus = 0.0;
        const int nKind = TiePointKind(*m_pOwner, *pPoint);
        bool bRejected = false;
        int nCount = 0;
        for (const CTRColl& obs : pPoint->m_vecColl)
        {
            if (m_run.UsedImage(obs.m_nImage) < 0)
                continue;
            if (nKind != 1 && obs.m_residual.Z() > dInlier)
            {
                pPoint->m_dStatus = -1.0;
                bRejected = true;
                break;
            }
            ++nCount;
        }
        if (bRejected)
        {
            ++m_run.leftOut.nRejectedPoints;
            for (const CTRColl& obs : pPoint->m_vecColl)
                if (const int u = m_run.UsedImage(obs.m_nImage); u >= 0)
                    ++m_run.leftOut.images[static_cast<size_t>(u)].nRejected;
        }
        if (bRejected || nCount < 2)
            continue;
        const int t = static_cast<int>(m_run.kept.size());
        m_run.kept.push_back(pPoint);
        m_run.keptKind.push_back(nKind);
        for (size_t k = 0; k < pPoint->m_vecColl.size(); ++k)
        {
            const int nImage = pPoint->m_vecColl[k].m_nImage;
            if (nImage >= 0 && nImage < nImages)
                m_run.tieKeysOfImage[nImage].push_back({t, static_cast<int>(k)});
        }
    }
    m_run.dropped.assign(m_run.kept.size(), 0);
    m_run.gross.assign(m_run.kept.size(), 0);
}

int CTrovikSolver::CreateWorkingModels(QString& sError)
{
    for (SBundleImage& image : m_run.images)
    {
        image.working = std::make_unique<ossimRpcModel>();
        if (!CopyModelState(*image.pSupplied, *image.working, image.pImage->GetName(), sError))
            return 0;
    }
    return 1;
}

// Finds the extent of each image on the ground, in project coordinates, by sending a coarse raster
// of pixels through the supplied model. BuildGrid turns the extent into the nodes of the fit.
void CTrovikSolver::ComputeGroundRanges()
{
    for (SBundleImage& image : m_run.images)
    {
        NVT_PumpMessages();
        // Inverted limits stand for nothing met yet. An image that keeps them ends up with an
        // empty grid.
        image.dXmin = image.dYmin = image.dHmin = DBL_MAX;
        image.dXmax = image.dYmax = image.dHmax = -DBL_MAX;
        const ossimIrect rect = image.pImage->GetImageRect();
        const auto [nWidth, nHeight] = image.pImage->GetSize();
        // For 1000 by 2000 pixels the steps are 100 and 200. With a rectangle from 0 to 999 and 0
        // to 1999 the loops take x from 0 to 900 and y from 0 to 1800, 10 values each and 100
        // points in all.
        const double dStepY = nHeight / 10.0;
        const double dStepX = nWidth / 10.0;
        // A step of 0 would keep the sampling loops below from ending.
        if (!(dStepX > 0.0) || !(dStepY > 0.0))
            continue;
        // Heights count only when bHeight is set. Points placed at an assumed height pass false,
        // so the height range comes from the elevation data alone.
        const auto widen = [&](const ossimGpt& g, bool bHeight) {
            double X = g.lon, Y = g.lat;
            if (g.isLatNan() || g.isLonNan() || !m_pOwner->m_pWgs84ToProject->Transform(1, &X, &Y) ||
                !std::isfinite(X) || !std::isfinite(Y))
                return;
            image.dXmin = std::min(image.dXmin, X);
            image.dXmax = std::max(image.dXmax, X);
            image.dYmin = std::min(image.dYmin, Y);
            image.dYmax = std::max(image.dYmax, Y);
            if (bHeight)
            {
                image.dHmin = std::min(image.dHmin, g.hgt);
                image.dHmax = std::max(image.dHmax, g.hgt);
            }
        };
        std::vector<ossimDpt> offData;
        for (double y = rect.ul().y; y <= rect.lr().y; y += dStepY)
            for (double x = rect.ul().x; x <= rect.lr().x; x += dStepX)
            {
                ossimGpt g;
                image.pSupplied->lineSampleToWorld(ossimDpt(x, y), g);
                if (g.hasNans())
                    offData.emplace_back(x, y);
                else
                    widen(g, true);
            }
        // Where the elevation data cover only part of the image, the grid must still cover all
        // of it: the points off the data widen the ground range at the heights met on it.
        if (offData.empty() || image.dHmin > image.dHmax)
            continue;
        // Reached only if some points did meet the data. With none, dHmin is still above dHmax and
        // there is no height at which the others could be placed.
        LogMessage(QStringLiteral("Image %1: %2 of its 100 ground-range points meet no elevation data")
                       .arg(image.pImage->GetName())
                       .arg(offData.size()));
        // Each point is placed at both ends of the height range, because a slanted line of sight
        // reaches different ground positions at the two heights.
        for (const ossimDpt& p : offData)
            for (double h : {image.dHmin, image.dHmax})
            {
                ossimGpt g;
                image.pSupplied->lineSampleHeightToWorld(p, h, g);
                widen(g, false);
            }
    }
}

// Lays a regular lattice over the padded range in project coordinates and stores its nodes in
// WGS84. There are at most 11 x 11 x 6 = 726 of them; nodes that cannot be transformed are left
// out.
void CTrovikSolver::BuildGrid(SBundleImage& image) const
{
    image.grid.clear();
    const std::vector<double> xs = AxisValues(image.dXmin - m_dMargin, image.dXmax + m_dMargin, 10);
    const std::vector<double> ys = AxisValues(image.dYmin - m_dMargin, image.dYmax + m_dMargin, 10);
    // The padding gives flat ground a height extent too, which the fit needs to determine the
    // height terms of the model. A range from 200 to 200 becomes 150 to 250 in steps of 20, six
    // levels.
    const std::vector<double> hs = AxisValues(image.dHmin - 50.0, image.dHmax + 50.0, 5);
    for (double h : hs)
        for (double y : ys)
            for (double x : xs)
            {
                double lon = 0.0, lat = 0.0;
                if (ProjectToWgs84(x, y, lon, lat))
                    image.grid.emplace_back(lat, lon, h);
            }
}

void CTrovikSolver::CollectControlPoints()
{
    for (const auto& [name, pPoint] : m_pOwner->m_mapCheckPoints)
    {
        if (!pPoint || !pPoint->m_bUsed || pPoint->m_point.m_vecColl.empty())
            continue;
        const int c = static_cast<int>(m_run.check.size());
        bool bAny = false;
        for (size_t k = 0; k < pPoint->m_point.m_vecColl.size(); ++k)
        {
            const int u = m_run.UsedImage(pPoint->m_point.m_vecColl[k].m_nImage);
            if (u < 0)
                continue;
            m_run.images[u].checkKeys.push_back({c, static_cast<int>(k)});
            bAny = true;
        }
        if (bAny)
            m_run.check.push_back(pPoint);
    }
    for (const auto& [name, pPoint] : m_pOwner->m_mapGcp)
    {
        if (!pPoint || !pPoint->m_bUsed || pPoint->m_point.m_vecColl.empty())
            continue;
        bool bAny = false;
        for (const CTRColl& obs : pPoint->m_point.m_vecColl)
            bAny = bAny || m_run.UsedImage(obs.m_nImage) >= 0;
        double lon = 0.0, lat = 0.0;
        if (!bAny)
            continue;
        if (!ProjectToWgs84(pPoint->m_dX, pPoint->m_dY, lon, lat))
        {
            LogMessage(QStringLiteral("Ground control point %1 left out: its position cannot be transformed to WGS84")
                           .arg(QString::fromUtf8(pPoint->m_point.m_szName)));
            continue;
        }
        m_run.control.push_back(pPoint);
        m_run.controlWgs84.emplace_back(lon, lat, pPoint->m_dZ);
        m_run.controlGross.emplace_back(pPoint->m_point.m_vecColl.size(), 0);
        m_run.controlResidual.emplace_back(pPoint->m_point.m_vecColl.size(), Wml::Point2<double>(0.0, 0.0));
    }
}

void CTrovikSolver::ScreenControlObservations()
{
    // One wrong measurement among the control points of an image (a false transfer 55 px off on
    // a real block) pulls its initial orientation and, through it, the whole block. On each
    // image the control points' offsets from its own model are nearly one shift; an offset far
    // from their median is left out before anything is fitted to it.
    const double dInlier = m_pOwner->m_settings.m_dInlierThreshold;
    for (size_t u = 0; u < m_run.images.size(); ++u)
    {
        const SBundleImage& image = m_run.images[u];
        std::vector<CPointKey> keys;
        std::vector<double> dx, dy;
        for (size_t g = 0; g < m_run.control.size(); ++g)
        {
            const Wml::Point3<double>& w = m_run.controlWgs84[g];
            const std::vector<CTRColl>& colls = m_run.control[g]->m_point.m_vecColl;
            for (size_t k = 0; k < colls.size(); ++k)
            {
                if (m_run.UsedImage(colls[k].m_nImage) != static_cast<int>(u))
                    continue;
                ossimDpt p;
                image.pSupplied->worldToLineSample(ossimGpt(w.Y(), w.X(), w.Z()), p);
                if (p.hasNans())
                    continue;
                keys.push_back({static_cast<int>(g), static_cast<int>(k)});
                dx.push_back(colls[k].m_pt.X() - p.x);
                dy.push_back(colls[k].m_pt.Y() - p.y);
            }
        }
        std::vector<double> distances;
        double dLimit = 0.0;
        const std::vector<char> outlying = OutlyingOffsets(dx, dy, dInlier, &distances, &dLimit);
        for (size_t j = 0; j < keys.size(); ++j)
        {
            if (!outlying[j])
                continue;
            m_run.controlGross[static_cast<size_t>(keys[j].first)][static_cast<size_t>(keys[j].second)] = 1;
            LogMessage(QString::asprintf("Ground control point %s on image %s left out: %.3f pix from where the "
                                         "other control points of the image place it (limit %.3f pix)",
                                         m_run.control[static_cast<size_t>(keys[j].first)]->m_point.m_szName,
                                         image.pImage->GetName().toUtf8().constData(), distances[j], dLimit));
        }
    }
}

void CTrovikSolver::JudgeControlObservations()
{
    // After an iteration the control points of an image are judged again by their residuals
    // against each other: the tie points' spread says nothing of the errors of the ground
    // coordinates, and a control point a few pixels off is still the datum of the block.
    const double dInlier = m_pOwner->m_settings.m_dInlierThreshold;
    for (size_t u = 0; u < m_run.images.size(); ++u)
    {
        std::vector<CPointKey> keys;
        std::vector<double> dx, dy;
        for (size_t g = 0; g < m_run.control.size(); ++g)
        {
            const std::vector<CTRColl>& colls = m_run.control[g]->m_point.m_vecColl;
            for (size_t k = 0; k < colls.size(); ++k)
            {
                const Wml::Point2<double>& v = m_run.controlResidual[g][k];
                if (m_run.UsedImage(colls[k].m_nImage) != static_cast<int>(u) || !std::isfinite(v.X())
                    || !std::isfinite(v.Y()))
                    continue;
                keys.push_back({static_cast<int>(g), static_cast<int>(k)});
                dx.push_back(v.X());
                dy.push_back(v.Y());
            }
        }
        const std::vector<char> outlying = OutlyingOffsets(dx, dy, dInlier);
        for (size_t j = 0; j < keys.size(); ++j)
            m_run.controlGross[static_cast<size_t>(keys[j].first)][static_cast<size_t>(keys[j].second)] = outlying[j];
    }
}

void CTrovikSolver::ComputeInitialOrientation()
{
    const int nUsed = static_cast<int>(m_run.images.size());
    if (!m_run.control.empty())
    {
        // The control set: a copy of every control point with its observations on used images,
        // grown by the kept tie points that oriented images can place on the ground.
        std::vector<CTRPoint> copies(m_run.control.size());
        std::vector<const CTRPoint*> set;
        std::vector<std::vector<CPointKey>> keys(nUsed);
        for (size_t g = 0; g < m_run.control.size(); ++g)
        {
            CTRPoint& copy = copies[g];
            copy.m_nId = m_run.control[g]->m_point.m_nId;
            copy.SetName(m_run.control[g]->m_point.m_szName);
            copy.m_pos = m_run.controlWgs84[g];
            const std::vector<CTRColl>& colls = m_run.control[g]->m_point.m_vecColl;
            for (size_t c = 0; c < colls.size(); ++c)
            {
                const CTRColl& obs = colls[c];
                const int u = m_run.UsedImage(obs.m_nImage);
                if (u < 0 || m_run.controlGross[g][c])
                    continue;
                keys[u].push_back({static_cast<int>(g), static_cast<int>(copy.m_vecColl.size())});
                copy.m_vecColl.push_back(obs);
            }
            set.push_back(&copy);
        }
        std::vector<char> inSet(m_run.kept.size(), 0);
        for (;;)
        {
            int nNew = 0;
            for (int u = 0; u < nUsed; ++u)
            {
                SBundleImage& image = m_run.images[u];
                if (image.initial || keys[u].empty())
                    continue;
                NVT_PumpMessages();
                std::vector<Wml::Point2<double>> src, dst;
                for (size_t k = 0; k < keys[u].size(); ++k)
                {
                    if (k % 20 == 0)
                        NVT_PumpMessages();
                    const CTRPoint& record = *set[keys[u][k].first];
                    const CTRColl& obs = record.m_vecColl[keys[u][k].second];
                    ossimDpt p;
                    image.pSupplied->worldToLineSample(ossimGpt(record.m_pos.Y(), record.m_pos.X(), record.m_pos.Z()), p);
                    src.emplace_back(p.x, p.y);
                    dst.push_back(obs.m_pt);
                }
                const int n = static_cast<int>(src.size());
                std::unique_ptr<CTransform2d> transform = std::make_unique<CTranslation>(n, src.data(), dst.data());
                if (n >= 3)
                {
                    // The similarity only where the control points show it against their own
                    // spread (F test of its two terms, 1 % error): one fitted to the noise of
                    // three points made two images agree on a rotation that the iterations then
                    // kept (check points 0.63 px off with 0.3 px noise on the triplet). Two points
                    // fit any similarity exactly and cannot show one.
                    auto similarity = std::make_unique<CConformity>(n, src.data(), dst.data());
                    if (transform->IsValid() && similarity->IsValid()
                        && SimilarityIsSignificant(*transform, *similarity, src, dst))
                        transform = std::move(similarity);
                }
                if (!transform->IsValid())
                    continue;
                // The transform as the image's correction, which the iterations then estimate
                // again as a whole: an orientation fitted to a few (noisy) control points does not
                // stay in the models unless the rows of the block call for it.
                const CTransform2d& T = *transform;
                const auto offset = [&T](double x, double y) {
                    const Wml::Point2<double> q = T.Forward(Wml::Point2<double>(x, y));
                    return Wml::Point2<double>(x - q.X(), y - q.Y());
                };
                constexpr double kStep = 1000.0; // pixels; the transform is affine
                const Wml::Point2<double> o = offset(0.0, 0.0), ox = offset(kStep, 0.0), oy = offset(0.0, kStep);
                SImageCorrection& c = image.correction;
                c.a[0] = o.X();
                c.a[1] = (ox.X() - o.X()) / kStep;
                c.a[2] = (oy.X() - o.X()) / kStep;
                c.b[0] = o.Y();
                c.b[1] = (ox.Y() - o.Y()) / kStep;
                c.b[2] = (oy.Y() - o.Y()) / kStep;
                QString sError;
                image.initial = RegenerateRpc(image, *image.pSupplied, [&c](double x, double y) {
                    return c.Apply(x, y);
                }, sError);
                if (!image.initial)
                    c = SImageCorrection();
                if (!sError.isEmpty())
                    LogMessage(sError);
                if (image.initial)
                    ++nNew;
            }
            const bool bAll = std::all_of(m_run.images.begin(), m_run.images.end(),
                                          [](const SBundleImage& im) { return im.initial != nullptr; });
            if (bAll || nNew == 0)
                break;
            for (size_t t = 0; t < m_run.kept.size(); ++t)
            {
                if (t % 20 == 0)
                    NVT_PumpMessages();
                if (inSet[t])
                    continue;
                CTRPoint* pPoint = m_run.kept[t];
                pPoint->m_pos = Wml::Point3<double>(0.0, 0.0, 0.0);
                double sum[3] = {0.0, 0.0, 0.0};
                int nRays = 0;
                for (const CTRColl& obs : pPoint->m_vecColl)
                {
                    const int u = m_run.UsedImage(obs.m_nImage);
                    if (u < 0 || !m_run.images[u].initial)
                        continue;
                    ossimGpt g;
                    m_run.images[u].initial->lineSampleToWorld(ossimDpt(obs.m_pt.X(), obs.m_pt.Y()), g);
                    if (g.hasNans())
                        continue;
                    sum[0] += g.lon;
                    sum[1] += g.lat;
                    sum[2] += g.hgt;
                    ++nRays;
                }
                if (nRays == 0)
                    continue;
                pPoint->m_pos = Wml::Point3<double>(sum[0] / nRays, sum[1] / nRays, sum[2] / nRays);
                const int nIndex = static_cast<int>(set.size());
                for (size_t k = 0; k < pPoint->m_vecColl.size(); ++k)
                {
                    const int u = m_run.UsedImage(pPoint->m_vecColl[k].m_nImage);
                    if (u >= 0)
                        keys[u].push_back({nIndex, static_cast<int>(k)});
                }
                set.push_back(pPoint);
                inSet[t] = 1;
            }
        }
    }
    // Images no control point reaches (and every image of a block without control points) start
    // from their own model.
    for (SBundleImage& image : m_run.images)
    {
        if (image.initial)
            continue;
        if (!m_run.control.empty())
            LogMessage(QStringLiteral("No initial orientation for image %1: its own model is used")
                           .arg(image.pImage->GetName()));
        image.initial = std::make_unique<ossimRpcModel>();
        QString sError;
        if (!CopyModelState(*image.pSupplied, *image.initial, image.pImage->GetName(), sError))
            LogMessage(sError);
    }
}

// Projects the grid nodes through base, moves the pixels by correct and fits a new RPC model to
// the resulting pairs. Neither image nor base is changed. Returns null with sError set on failure.
// ProcessImage calls it from worker threads, so it must not write shared state.
std::unique_ptr<ossimRpcModel> CTrovikSolver::RegenerateRpc(const SBundleImage& image, const ossimRpcModel& base,
                                                            const Correction& correct, QString& sError) const
{
    std::vector<ossimDpt> imagePoints;
    std::vector<ossimGpt> groundPoints;
    imagePoints.reserve(image.grid.size());
    groundPoints.reserve(image.grid.size());
    for (const ossimGpt& g : image.grid)
    {
        ossimDpt p;
        base.worldToLineSample(g, p);
        const Wml::Point2<double> q = correct(p.x, p.y);
        imagePoints.emplace_back(q.X(), q.Y());
        groundPoints.push_back(g);
    }
    const std::vector<int> classes(imagePoints.size(), 0);
    ossimRpcSolverEx solver;
    solver.SolveCoefficients(imagePoints, groundPoints, classes);
    std::unique_ptr<ossimRpcModel> fitted(solver.createRpcModel());
    if (!fitted)
    {
        sError = QStringLiteral("The RPC model of image %1 cannot be fitted on its ground grid (%2 nodes)")
                     .arg(image.pImage->GetName())
                     .arg(image.grid.size());
        return nullptr;
    }
    auto model = std::make_unique<ossimRpcModel>();
    ossimKeywordlist kwl(':');
    // Loading the state into a new model also shows at once whether the loader accepts the fitted
    // coefficients.
    if (!fitted->saveState(kwl) || !model->loadState(kwl))
    {
        sError = QStringLiteral("The fitted RPC model of image %1 cannot be loaded: %2")
                     .arg(image.pImage->GetName(), QString::fromStdString(model->getErrorMessage()));
        return nullptr;
    }
    const ossimDpt gsd = model->getMetersPerPixel();
    // A model can load and still carry values that are not finite. Passed on, they would spread
    // through the rays and averages of the next iteration.
    if (!std::isfinite(solver.getRmsError()) || !std::isfinite(gsd.x) || !std::isfinite(gsd.y))
    {
        sError = QStringLiteral(
                     "The RPC model of image %1 fitted on its ground grid is not usable (fit error %2 pix, "
                     "ground sample distance %3 x %4 m)")
                     .arg(image.pImage->GetName())
                     .arg(solver.getRmsError())
                     .arg(gsd.x)
                     .arg(gsd.y);
        return nullptr;
    }
    return model;
}

namespace
{
/// The normal equations of a fit of offsets d against up to three terms: N, the right-hand side
/// and the weighted sum of squared offsets.
struct SNormals
{
    double n[3][3] = {};
    double r[3] = {};
    double dd = 0.0;
    void Add(const double f[3], double d, double w)
    {
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                n[i][j] += w * f[i] * f[j];
            r[i] += w * f[i] * d;
        }
        dd += w * d * d;
    }
    /// The three terms (false when the normal matrix is singular: the rows carrying the terms
    /// lie on a line) and the weighted sum of squared residuals.
    bool Solve(double c[3], double& ss) const
    {
        double a[3][4];
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                a[i][j] = n[i][j];
            a[i][3] = r[i];
        }
        const double scale = std::max({n[0][0], n[1][1], n[2][2]});
        for (int k = 0; k < 3; ++k)
        {
            int p = k;
            for (int i = k + 1; i < 3; ++i)
                if (std::fabs(a[i][k]) > std::fabs(a[p][k]))
                    p = i;
            if (!(std::fabs(a[p][k]) > 1e-9 * scale))
                return false;
            std::swap(a[p], a[k]);
            for (int i = k + 1; i < 3; ++i)
            {
                const double m = a[i][k] / a[k][k];
                for (int j = k; j < 4; ++j)
                    a[i][j] -= m * a[k][j];
            }
        }
        for (int k = 2; k >= 0; --k)
        {
            double v = a[k][3];
            for (int j = k + 1; j < 3; ++j)
                v -= a[k][j] * c[j];
            c[k] = v / a[k][k];
        }
        ss = std::max(0.0, dd - (c[0] * r[0] + c[1] * r[1] + c[2] * r[2]));
        return true;
    }
    /// The offset alone: its value; ss receives the weighted sum of squared residuals.
    double Offset(double& ss) const
    {
        const double c = r[0] / n[0][0];
        ss = std::max(0.0, dd - c * r[0]);
        return c;
    }
};
} // namespace

SImageCorrection CTrovikSolver::EstimateImageCorrection(const std::vector<const SBundleRow*>& rows,
                                                        SCorrectionTest* pTest)
{
    // Per image axis an offset and terms in x and y: a shift alone cannot follow a rotation or a
    // different scale of the axes. Linear terms that the rows do not call for drift where the
    // error is a shift, so they are kept only where they lower the weighted residuals both
    // significantly (F test) and by a noticeable part: with thousands of tie points the error of
    // the elevation data under them passes any significance test, and linear terms fitted to it
    // moved the models of a real triplet by more than a pixel.
    SImageCorrection correction;
    if (pTest)
        *pTest = SCorrectionTest();
    if (rows.size() <= 2)
        return correction;
    // Coordinates about the weighted centre, in units of the rows' spread, for well-conditioned
    // normal equations.
    double sw = 0.0, mx = 0.0, my = 0.0;
    for (const SBundleRow* pRow : rows)
    {
        sw += pRow->dWeight;
        mx += pRow->dWeight * pRow->computed.X();
        my += pRow->dWeight * pRow->computed.Y();
    }
    if (!(sw > 0.0))
        return correction;
    mx /= sw;
    my /= sw;
    double spread = 0.0;
    for (const SBundleRow* pRow : rows)
        spread += pRow->dWeight * (std::pow(pRow->computed.X() - mx, 2) + std::pow(pRow->computed.Y() - my, 2));
    const double k = std::max(1.0, std::sqrt(spread / sw));
    SNormals axes[2];
    for (const SBundleRow* pRow : rows)
    {
        const double f[3] = {1.0, (pRow->computed.X() - mx) / k, (pRow->computed.Y() - my) / k};
        axes[0].Add(f, pRow->computed.X() - pRow->observed.X(), pRow->dWeight);
        axes[1].Add(f, pRow->computed.Y() - pRow->observed.Y(), pRow->dWeight);
    }
    double ssOffset = 0.0, ssFull = 0.0;
    double offset[2], full[2][3];
    bool bFull = rows.size() >= 4;
    for (int axis = 0; axis < 2; ++axis)
    {
        double ss = 0.0;
        offset[axis] = axes[axis].Offset(ss);
        ssOffset += ss;
        if (bFull && axes[axis].Solve(full[axis], ss))
            ssFull += ss;
        else
            bFull = false;
    }
    correction.a[0] = offset[0];
    correction.b[0] = offset[1];
    if (!bFull)
        return correction;
    const double gain = std::max(ssOffset - ssFull, 0.0);
    const double dDegrees = 2.0 * static_cast<double>(rows.size()) - 6.0;
    SCorrectionTest test;
    test.dF = ssFull > 1e-12 * ssOffset ? (gain / 4.0) / (ssFull / dDegrees) : (gain > 0.0 ? DBL_MAX : 0.0);
    test.dShare = ssOffset > 0.0 ? gain / ssOffset : 0.0;
    if (pTest)
        *pTest = test;
    if (!(test.dF > LinearTermsF) || !(test.dShare > LinearTermsShare))
        return correction;
    for (int axis = 0; axis < 2; ++axis)
    {
        double* c = axis == 0 ? correction.a : correction.b;
        c[1] = full[axis][1] / k;
        c[2] = full[axis][2] / k;
        c[0] = full[axis][0] - c[1] * mx - c[2] * my;
    }
    return correction;
}

// Averages the values less than two standard deviations above the mean. The test is one-sided, so
// short residuals are kept however far below they lie. Nine values of 1 and one of 11 have mean 2
// and deviation 3; 11 lies 9 above the mean, which is not below 6, so it is left out and the
// result is 1. An empty list gives 0.
double CTrovikSolver::TrimmedMean(const std::vector<double>& r)
{
    if (r.empty())
        return 0.0;
    const double n = static_cast<double>(r.size());
    double sum = 0.0;
    for (double v : r)
        sum += v;
    const double mean = sum / n;
    double ss = 0.0;
    for (double v : r)
        ss += (v - mean) * (v - mean);
    const double s = std::sqrt(ss / n);
    // Residuals that are all equal (one row) are all kept: the strict test would keep none and
    // report a perfect fit.
    double kept = 0.0;
    int nKept = 0;
    for (double v : r)
        if (s == 0.0 || v - mean < 2.0 * s)
        {
            kept += v;
            ++nKept;
        }
    return nKept ? kept / nKept : 0.0;
}

// Adds the ground points of the used observations to sum and counts them in n; the caller has to
// zero both first. One ray off the elevation data returns false and leaves partial sums, which
// must be discarded. The pointers in pRays lead into the point's own observation list and hold
// only while that list is unchanged.
bool CTrovikSolver::SumRayGround(const CTRPoint& point, double sum[3], int& n,
                                 std::vector<std::pair<int, const CTRColl*>>* pRays) const
{
    for (const CTRColl& obs : point.m_vecColl)
    {
        const int u = m_run.UsedImage(obs.m_nImage);
        if (u < 0)
            continue;
        ossimGpt g;
        m_run.images[u].working->lineSampleToWorld(ossimDpt(obs.m_pt.X(), obs.m_pt.Y()), g);
        if (g.hasNans())
            return false;
        sum[0] += g.lon;
        sum[1] += g.lat;
        sum[2] += g.hgt;
        ++n;
        if (pRays)
            pRays->push_back({u, &obs});
    }
    return true;
}

int CTrovikSolver::BuildObservationRows(int i)
{
    const CZelTrovikSettings& settings = m_pOwner->m_settings;
    int nGross = 0;
    for (SBundleImage& image : m_run.images)
    {
        image.tieRows.clear();
        image.controlRows.clear();
        image.controlKeys.clear();
    }
    // The rays of the tie points and their rows, most of an iteration's work, on the worker
    // threads, each through an elevation reader of its own; the rows join their images on this
    // thread in the kept order, so that they do not depend on the number of threads.
    struct SRays
    {
        double sum[3] = {0.0, 0.0, 0.0};
        int n = 0;
        bool bOffData = false;
        bool bGross = false;
        Wml::Point3<double> pos;                      ///< mean of the rays' ground points
        std::vector<std::pair<int, SBundleRow>> rows; ///< (used image, row), in observation order
    };
    m_run.dGrossLimit = i >= 1 ? TieGrossLimit() : 0.0;
    if (i >= 1)
        JudgeControlObservations();
    const double dGrossLimit = m_run.dGrossLimit;
    const size_t nPoints = m_run.kept.size();
    // Reads the points and the residuals of the last iteration, writes only its slot.
    const auto compute = [&](size_t t, SRays& r) {
        r.sum[0] = r.sum[1] = r.sum[2] = 0.0;
        r.n = 0;
        r.bOffData = false;
        r.bGross = false;
        r.rows.clear(); // keeps its capacity for the next point of the slot
        if (m_run.dropped[t])
            return;
        const CTRPoint& point = *m_run.kept[t];
        if (!SumRayGround(point, r.sum, r.n, nullptr))
        {
            r.bOffData = true;
            r.n = 0;
            return;
        }
        if (r.n < 2)
            return;
        r.pos = Wml::Point3<double>(r.sum[0] / r.n, r.sum[1] / r.n, r.sum[2] / r.n);
        const int nKind = m_run.keptKind[t];
        if (nKind < 0)
            return;
        // From the second iteration on, a tie point with a residual above the gross limit on a
        // used image is a gross match: it stays out of the fit and of the statistic while its
        // residuals are recomputed, so that it can come back. A few such matches (20 px off)
        // made a real block diverge under the down-weighting alone. A manual point is measured
        // by the operator, but one wrong click moves the block as much.
        if (i >= 1)
            for (const CTRColl& obs : point.m_vecColl)
                r.bGross = r.bGross || (m_run.UsedImage(obs.m_nImage) >= 0 && obs.m_residual.Z() > dGrossLimit);
        const ossimGpt ground(r.pos.Y(), r.pos.X(), r.pos.Z());
        for (size_t k = 0; k < point.m_vecColl.size(); ++k)
        {
            const CTRColl& obs = point.m_vecColl[k];
            const int u = m_run.UsedImage(obs.m_nImage);
            if (u < 0)
                continue;
            SBundleRow row;
            row.bGross = r.bGross;
            row.key = {static_cast<int>(t), static_cast<int>(k)};
            row.observed = obs.m_pt;
            ossimDpt p;
            m_run.images[u].working->worldToLineSample(ground, p);
            row.computed = Wml::Point2<double>(p.x, p.y);
            if (nKind == 1)
                row.dWeight = settings.m_dManualTiePointWeight;
            else if (i >= 1 && obs.m_residual.Z() > settings.m_dSigma0)
                row.dWeight = std::sqrt(settings.m_dSigma0 / obs.m_residual.Z());
            else
                row.dWeight = 1.0;
            r.rows.emplace_back(u, row);
        }
    };
    int nDropped = 0;
    const auto commit = [&](size_t t, const SRays& r) {
        if (t % 20 == 0)
            NVT_PumpMessages();
        if (r.bOffData)
        {
            // The point leaves this run; its observations stay in the project.
            m_run.dropped[t] = 1;
            ++nDropped;
        }
        m_run.kept[t]->m_pos = r.n < 2 ? Wml::Point3<double>(0.0, 0.0, 0.0) : r.pos;
        nGross += r.bGross ? 1 : 0;
        m_run.gross[t] = r.bGross ? 1 : 0;
        for (const auto& [u, row] : r.rows)
            m_run.images[u].tieRows.push_back(row);
    };
    RunPointsInOrder<SRays>(nPoints, WorkersFor(ThreadCount(), nPoints, kPointsPerWorker), m_elevReaders, compute,
                            commit);
    if (nDropped > 0)
        LogMessage(QStringLiteral("Iteration nr. %1: %2 tie points leave the run, a line of sight of theirs meets no "
                                  "elevation data")
                       .arg(i)
                       .arg(nDropped));
    for (size_t g = 0; g < m_run.control.size(); ++g)
    {
        if (g % 20 == 0)
            NVT_PumpMessages();
        const Wml::Point3<double>& w = m_run.controlWgs84[g];
        const ossimGpt ground(w.Y(), w.X(), w.Z());
        const std::vector<CTRColl>& colls = m_run.control[g]->m_point.m_vecColl;
        for (size_t k = 0; k < colls.size(); ++k)
        {
            const int u = m_run.UsedImage(colls[k].m_nImage);
            if (u < 0)
                continue;
            SBundleRow row;
            row.key = {static_cast<int>(g), static_cast<int>(k)};
            row.observed = colls[k].m_pt;
            ossimDpt p;
            m_run.images[u].working->worldToLineSample(ground, p);
            row.computed = Wml::Point2<double>(p.x, p.y);
            row.dWeight = settings.m_dGcpWeight;
            row.bGross = m_run.controlGross[g][k] != 0;
            m_run.images[u].controlRows.push_back(row);
            m_run.images[u].controlKeys.push_back(row.key);
        }
    }
    return nGross;
}

int CTrovikSolver::CountFitRows() const
{
    int n = 0;
    for (const SBundleImage& image : m_run.images)
    {
        for (const SBundleRow& row : image.controlRows)
            n += row.bGross ? 0 : 1;
        for (const SBundleRow& row : image.tieRows)
            n += row.bGross ? 0 : 1;
    }
    return n;
}

double CTrovikSolver::TieGrossLimit() const
{
    // The spread of the block's own residuals: a block whose images disagree by tens of pixels
    // (a full scene on a coarse DEM, or the same ground at 16 times the resolution) starts with
    // every residual above the inlier threshold, and a fixed threshold left out all of them.
    std::vector<double> components, largest;
    for (size_t t = 0; t < m_run.kept.size(); ++t)
        if (!m_run.dropped[t] && m_run.keptKind[t] >= 0)
            AddStoredResiduals(m_run, *m_run.kept[t], components, largest);
    return GrossLimit(components, std::move(largest), m_pOwner->m_settings.m_dInlierThreshold);
}

int CTrovikSolver::ThreadCount() const
{
    return WorkerCount(m_nThreads);
}

void CTrovikSolver::ComputeResidualStatistics(std::vector<double>& values, int nThreads)
{
    // The tie rows in slices over all threads: an image holds a row per tie point and a block
    // has few images. A slice writes only the residuals of its own observations; each image's
    // statistic then takes the lengths in row order, so that it does not depend on the threads.
    constexpr size_t kSlice = 1024;
    struct SSlice
    {
        size_t u, begin, end;
    };
    std::vector<SSlice> slices;
    std::vector<std::vector<double>> lengths(m_run.images.size());
    size_t nRows = 0;
    for (size_t u = 0; u < m_run.images.size(); ++u)
    {
        const size_t n = m_run.images[u].tieRows.size();
        nRows += n;
        lengths[u].resize(n);
        for (size_t b = 0; b < n; b += kSlice)
            slices.push_back({u, b, std::min(n, b + kSlice)});
    }
    const auto compute = [&](size_t k, int) {
        const SSlice& slice = slices[k];
        const SBundleImage& image = m_run.images[slice.u];
        for (size_t j = slice.begin; j < slice.end; ++j)
        {
            const SBundleRow& row = image.tieRows[j];
            CTRPoint* pPoint = m_run.kept[row.key.first];
            const ossimGpt ground(pPoint->m_pos.Y(), pPoint->m_pos.X(), pPoint->m_pos.Z());
            ossimDpt p;
            image.working->worldToLineSample(ground, p);
            const double vx = p.x - row.observed.X(), vy = p.y - row.observed.Y();
            const double v = std::hypot(vx, vy);
            pPoint->m_vecColl[row.key.second].m_residual = Wml::Point3<double>(vx, vy, v);
            lengths[slice.u][j] = v;
        }
    };
    RunInOrder(slices.size(), WorkersFor(nThreads, nRows, kRowsPerWorker), slices.size(), compute, [](size_t k) {
        if (k % 20 == 0)
            NVT_PumpMessages();
        return true;
    });
    values.assign(m_run.images.size(), 0.0);
    for (size_t u = 0; u < m_run.images.size(); ++u)
    {
        const SBundleImage& image = m_run.images[u];
        std::vector<double> r;
        r.reserve(image.tieRows.size() + image.controlRows.size());
        for (size_t j = 0; j < image.tieRows.size(); ++j)
            if (!image.tieRows[j].bGross)
                r.push_back(lengths[u][j]);
        for (const SBundleRow& row : image.controlRows)
        {
            const Wml::Point3<double>& w = m_run.controlWgs84[row.key.first];
            ossimDpt p;
            image.working->worldToLineSample(ossimGpt(w.Y(), w.X(), w.Z()), p);
            const double vx = p.x - row.observed.X(), vy = p.y - row.observed.Y();
            const double v = std::hypot(vx, vy);
            m_run.controlResidual[static_cast<size_t>(row.key.first)][static_cast<size_t>(row.key.second)] =
                Wml::Point2<double>(vx, vy);
            if (!row.bGross)
                r.push_back(v);
        }
        values[u] = TrimmedMean(r);
    }
}

int CTrovikSolver::ProcessImage(int u, QString& sError)
{
    SBundleImage& image = m_run.images[u];
    // The correction is estimated as a whole from the supplied model: each row's ground position
    // projected through it. Terms that the rows no longer carry are then dropped again instead of
    // staying in a model re-fitted from the last one.
    std::vector<SBundleRow> rows;
    rows.reserve(image.tieRows.size() + image.controlRows.size());
    const auto add = [&](const SBundleRow& row, double lon, double lat, double h) {
        ossimDpt p;
        image.pSupplied->worldToLineSample(ossimGpt(lat, lon, h), p);
        rows.push_back(row);
        rows.back().computed = Wml::Point2<double>(p.x, p.y);
    };
    for (const SBundleRow& row : image.tieRows)
        if (!row.bGross)
        {
            const Wml::Point3<double>& g = m_run.kept[row.key.first]->m_pos;
            add(row, g.X(), g.Y(), g.Z());
        }
    for (const SBundleRow& row : image.controlRows)
        if (!row.bGross)
        {
            const Wml::Point3<double>& g = m_run.controlWgs84[row.key.first];
            add(row, g.X(), g.Y(), g.Z());
        }
    // Two rows or fewer keep the correction they have.
    if (rows.size() > 2)
    {
        std::vector<const SBundleRow*> pointers;
        pointers.reserve(rows.size());
        for (const SBundleRow& row : rows)
            pointers.push_back(&row);
        image.correction = EstimateImageCorrection(pointers);
    }
    const SImageCorrection& c = image.correction;
    std::unique_ptr<ossimRpcModel> model = RegenerateRpc(
        image, *image.pSupplied, [&c](double x, double y) { return c.Apply(x, y); }, sError);
    if (!model)
        return 0;
    image.working = std::move(model);
    return 1;
}

// Fits all images first and measures afterwards, because the statistic has to see the new model of
// each image. Returns 0 with sError set if a fit fails; values is then left as it was.
int CTrovikSolver::ProcessImages(std::vector<double>& values, QString& sError)
{
    const size_t nUsed = m_run.images.size();
    std::vector<QString> errors(nUsed);
    // A vector of bool packs several results into one word, which workers could not write at the
    // same time; with int each has an element of its own.
    std::vector<int> results(nUsed, 1);
    const int nThreads = ThreadCount();
    // Each image's fit reads only its own rows and models.
    const bool bFitted = RunInOrder(
        nUsed, std::min(nThreads, static_cast<int>(nUsed)), nUsed,
        [&](size_t u, int) { results[u] = ProcessImage(static_cast<int>(u), errors[u]); },
        [&](size_t u) {
            NVT_PumpMessages(); // keeps the window alive
            // Results are taken in image order, so the error passed on is that of the first
            // failing image in the list, whichever worker finished first.
            if (results[u])
                return true;
            sError = errors[u];
            return false;
        });
    // Some images may hold new models and others old ones at this point. Iterate either puts back
    // a complete earlier set or fails the run.
    if (!bFitted)
        return 0;
    ComputeResidualStatistics(values, nThreads);
    return 1;
}

int CTrovikSolver::Iterate(CProgressSink* pProgress)
{
    const CZelTrovikSettings& settings = m_pOwner->m_settings;
    if (pProgress)
    {
        pProgress->SetRange(0, settings.m_nMaxIterations);
        pProgress->SetPos(0);
        pProgress->ResetTimer();
        pProgress->SetOperationText(QStringLiteral("(max extimated time)"));
    }
    CBundleStopRule stop(settings.m_nMinIterations, settings.m_nMaxIterations, settings.m_dConvergenceThreshold);
    // The models and tie-point values of the iteration with the lowest average: where later
    // iterations end far above it (a divergence, a model that cannot be used), they are the result.
    std::vector<std::unique_ptr<ossimRpcModel>> bestModels;
    CTiePointSnapshot bestPoints;
    // Which points and observations that iteration left out; a point whose ray leaves the
    // surface only through later models is placed by the best ones.
    std::vector<char> bestDropped, bestGross;
    std::vector<std::vector<char>> bestControlGross;
    double dBestGrossLimit = 0.0;
    int nBestRows = 0, nBestGross = 0;
    int nRows = 0, nGross = 0;
    QString sEnded;
    std::vector<double> values;
    for (int i = 0; stop.RunsAnyIteration(); ++i)
    {
        if (m_pOwner->Progress()->IsCanceled())
        {
            LogMessage("Bundle process aborted!");
            m_eStop = CBundleStopRule::Continue;
            return 0;
        }
        if (i % 20 == 0)
            NVT_PumpMessages();
        if (pProgress)
            pProgress->SetPos(i);
        NVT_PumpMessages();
        ++m_nIterations;
        nGross = BuildObservationRows(i);
        nRows = CountFitRows();
        QString sError;
        if (nRows == 0)
        {
            // Nothing to fit: an average of no residual would look like a perfect iteration.
            const bool bAllDropped =
                !m_run.kept.empty()
                && std::all_of(m_run.dropped.begin(), m_run.dropped.end(), [](char d) { return d != 0; });
            sError = bAllDropped
                         ? QStringLiteral("Every tie point left the adjustment: the rays of none of them meet the "
                                          "elevation surface")
                         : QStringLiteral("No tie point or ground control point took part in the adjustment");
            if (bestModels.empty())
            {
                Fail(sError);
                return 0;
            }
            sEnded = QStringLiteral("Iteration nr. %1: %2").arg(i).arg(sError);
            break;
        }
        if (!ProcessImages(values, sError))
        {
            if (bestModels.empty())
            {
                Fail(sError);
                return 0;
            }
            sEnded = sError;
            break;
        }
        double sum = 0.0;
        for (double v : values)
            sum += v;
        const double dAverage = sum / static_cast<double>(values.size());
        bool bLog = false;
        m_eStop = stop.Update(i, dAverage, bLog);
        if (bLog)
            LogMessage(QString::asprintf("Iteration nr. %d - Average RMS: %.3f", i, dAverage));
        if (stop.GetBestIteration() == i)
        {
            bestModels.clear();
            for (const SBundleImage& image : m_run.images)
                bestModels.push_back(std::make_unique<ossimRpcModel>(*image.working));
            bestPoints.Take(m_run.kept);
            bestDropped = m_run.dropped;
            bestGross = m_run.gross;
            bestControlGross = m_run.controlGross;
            dBestGrossLimit = m_run.dGrossLimit;
            nBestRows = nRows;
            nBestGross = nGross;
        }
        if (m_eStop != CBundleStopRule::Continue)
            break;
    }
    if (pProgress)
    {
        pProgress->SetPos(0);
        pProgress->SetOperationText(QString());
    }
    m_run.nIterations = m_nIterations;
    m_dFinalAverage = stop.GetFinalAverage();
    const bool bUseBest =
        !bestModels.empty()
        && (!sEnded.isEmpty()
            || !(m_dFinalAverage <= stop.GetBestAverage() + settings.m_dConvergenceThreshold));
    if (bUseBest)
    {
        if (!sEnded.isEmpty())
            LogMessage(sEnded);
        LogMessage(QString::asprintf("The models of iteration nr. %d (average RMS %.3f) are the result",
                                     stop.GetBestIteration(), stop.GetBestAverage()));
        for (size_t u = 0; u < m_run.images.size(); ++u)
            m_run.images[u].working = std::move(bestModels[u]);
        bestPoints.Restore();
        m_run.dropped = bestDropped;
        m_run.gross = bestGross;
        m_run.controlGross = bestControlGross;
        m_run.dGrossLimit = dBestGrossLimit;
        m_dFinalAverage = stop.GetBestAverage();
        nRows = nBestRows;
        nGross = nBestGross;
    }
    m_run.dFinalAverage = m_dFinalAverage;
    m_run.dElapsedSeconds = static_cast<double>(m_clock() - m_nStartMs) / 1000.0;
    const bool bAcceptable =
        bUseBest ? m_dFinalAverage <= CBundleStopRule::MaxFinalAverage : stop.IsAcceptable();
    QString sReason;
    if (!bAcceptable && stop.GetBestIteration() < 0)
        sReason = QStringLiteral("No iteration of the adjustment was recorded");
    else if (!bAcceptable && !std::isfinite(m_dFinalAverage))
        sReason = QStringLiteral("The average residual of the adjustment is not a number");
    else if (!bAcceptable)
        sReason = QString::asprintf("The final average residual %.3f pix is above %.1f pix", m_dFinalAverage,
                                    CBundleStopRule::MaxFinalAverage);
    else if (!m_run.kept.empty()
             && std::all_of(m_run.dropped.begin(), m_run.dropped.end(), [](char d) { return d != 0; }))
        sReason = QStringLiteral(
            "Every tie point left the adjustment: the rays of none of them meet the elevation surface");
    else if (nRows == 0)
        sReason = QStringLiteral("No tie point or ground control point took part in the adjustment");
    if (!sReason.isEmpty())
    {
        Fail(sReason);
        return 0;
    }
    if (nGross > 0)
        LogMessage(QString::asprintf("%d tie points left out as gross (a residual above %.3f pix)", nGross,
                                     m_run.dGrossLimit));
    return 1;
}

int CTrovikSolver::WriteRefinedGeometry(QString& sError)
{
    // The models of the run replace those of the previous run as one unit: a file that cannot
    // be written leaves every .geom of the previous run, and a kill during the renames is
    // completed at the next open, so no project opens with the models of two runs.
    CNvtReplaceSet files(m_pOwner->RefinedModelsJournalPath());
    QStringList paths;
    bool bOk = true;
    for (SBundleImage& image : m_run.images)
    {
        ossimDpt gsd = image.pSupplied->getMetersPerPixel();
        if (!(gsd.x > 0.0) || !(gsd.y > 0.0))
        {
            const VHANDLE h = image.pImage->m_hFootprint;
            const auto [nWidth, nHeight] = image.pImage->GetSize();
            double dx = CadEntityGetRight(h) - CadEntityGetLeft(h);
            double dy = CadEntityGetTop(h) - CadEntityGetBottom(h);
            if (m_bGeographic)
            {
                // The footprint of a geographic project is in degrees, of longitude along X and
                // of latitude along Y; the GSD is in metres.
                double dPerMetreX = 0.0, dPerMetreY = 0.0;
                if (m_pOwner->MetresToDegrees(1.0, dPerMetreX, dPerMetreY) && dPerMetreX > 0.0 && dPerMetreY > 0.0)
                {
                    dx /= dPerMetreX;
                    dy /= dPerMetreY;
                }
            }
            double g = (nWidth > 0 && nHeight > 0) ? (dx / nWidth + dy / nHeight) * 0.5 : 0.0;
            g = std::trunc(g * 10.0) / 10.0;
            gsd = ossimDpt(g, g);
        }
        if (!std::isfinite(gsd.x) || !std::isfinite(gsd.y))
        {
            // Its own loader refuses such a file.
            sError = QStringLiteral("The ground sample distance of image %1 is not a number")
                         .arg(image.pImage->GetName());
            bOk = false;
            break;
        }
        image.working->setMetersPerPixel(gsd);
        ossimRpcModel::rpcModelStruct p;
        image.working->getRpcParameters(p);
        ossimImageGeometry copy(*image.pImage->m_pGeometry);
        auto* pRpc = dynamic_cast<ossimRpcModel*>(copy.getProjection());
        const QString sPath = image.pImage->GetRefinedModelPath();
        QByteArray bytes;
        if (!pRpc || !pRpc->setAttributes(p, false) || !CTRImage::RefinedModelFileBytes(*pRpc, bytes))
        {
            sError = QStringLiteral("Unable to write the refined model %1").arg(sPath);
            bOk = false;
            continue;
        }
        paths.push_back(QDir::toNativeSeparators(sPath));
        files.Add(sPath, bytes); // after a failure the set refuses the rest and keeps the first reason
    }
    if (!bOk)
        return 0;
    // Files that cannot be written do not fail the run: its models are in the images, and the
    // operator learns that the files on disk are still those of the previous run.
    if (!files.Commit())
    {
        files.Cancel();
        const QString sText = QStringLiteral("The refined models of this run were not written: %1.\n"
                                             "The files of the previous run stay:\n%2")
                                  .arg(files.FailureText(), paths.join(u'\n'));
        LogMessage(QString(sText).replace('\n', ' '));
        UiMessageBox(sText, EMsgButtons::Ok, EMsgIcon::Exclamation);
    }
    return 1;
}

// Serves check points and control points alike. The known position is projected into each used
// image, and the absolute pixel differences times the pixel size are averaged. The two residuals
// therefore lie along the image axes, not along the ground axes, and the Z residual stays 0. A
// point without an observation on a used image keeps zeros.
void CTrovikSolver::ComputeGroundPointResiduals(const std::vector<CGroundPt*>& points)
{
    for (CGroundPt* pPoint : points)
    {
        NVT_PumpMessages();
        pPoint->m_dResX = pPoint->m_dResY = pPoint->m_dResZ = 0.0;
        pPoint->m_point.m_dStatus = 0.0;
        double lon = 0.0, lat = 0.0;
        if (!ProjectToWgs84(pPoint->m_dX, pPoint->m_dY, lon, lat))
        {
            // No residual rather than a perfect one.
            pPoint->m_point.m_dStatus = -1.0;
            LogMessage(QStringLiteral("No residual for %1: its position cannot be transformed to WGS84")
                           .arg(QString::fromUtf8(pPoint->m_point.m_szName)));
            continue;
        }
        const ossimGpt ground(lat, lon, pPoint->m_dZ);
        double X = 0.0, Y = 0.0;
        int nCount = 0;
        for (const CTRColl& obs : pPoint->m_point.m_vecColl)
        {
            const int u = m_run.UsedImage(obs.m_nImage);
            if (u < 0)
                continue;
            const ossimRpcModel& model = *m_run.images[u].working;
            ossimDpt p;
            model.worldToLineSample(ground, p);
            // WriteRefinedGeometry has set this pixel size on the working model, so it has to run
            // before this method.
            const ossimDpt gsd = model.getMetersPerPixel();
            const double g = (gsd.x + gsd.y) * 0.5;
            X += std::fabs(p.x - obs.m_pt.X()) * g;
            Y += std::fabs(p.y - obs.m_pt.Y()) * g;
            ++nCount;
        }
        if (nCount > 0)
        {
            pPoint->m_dResX = X / nCount;
            pPoint->m_dResY = Y / nCount;
            // With a pixel of 0.5 m and column differences of 1 and 3 pixels the first residual is
            // (0.5 + 1.5) / 2 = 1.0. Together with a second one of 0.75 the status is sqrt(1.0 +
            // 0.5625) = 1.25.
            pPoint->m_point.m_dStatus = std::sqrt(pPoint->m_dResX * pPoint->m_dResX + pPoint->m_dResY * pPoint->m_dResY);
        }
    }
}

int CTrovikSolver::WriteResults()
{
    SummariseLeftOut(*m_pOwner, m_run);
    for (const QString& sLine : LeftOutLines(m_run))
        LogMessage(sLine);
    QString sError;
    if (!WriteRefinedGeometry(sError))
    {
        Fail(sError);
        return 0;
    }
    const int nImages = static_cast<int>(m_run.usedOfProject.size());
    for (size_t t = 0; t < m_run.kept.size(); ++t)
    {
        CTRPoint* pPoint = m_run.kept[t];
        if (m_run.dropped[t])
        {
            pPoint->m_dStatus = -1.0;
            continue;
        }
        if (pPoint->m_dStatus < 0.0)
            continue;
        double sum = 0.0;
        int n = 0;
        for (const CTRColl& obs : pPoint->m_vecColl)
            if (m_run.UsedImage(obs.m_nImage) >= 0)
            {
                sum += std::fabs(obs.m_residual.Z());
                ++n;
            }
        pPoint->m_dStatus = n >= 2 ? sum / n : -1.0;
    }
    for (int i = 0; i < nImages; ++i)
    {
        CTRImage* pImage = m_pOwner->m_images[i];
        if (!pImage)
            continue;
        const int u = m_run.usedOfProject[i];
        pImage->SetRefinedModel(u >= 0 ? m_run.images[u].working.get() : nullptr);
    }
    const QString sFolder = m_pOwner->GetProjectFolder();
    ComputeGroundPointResiduals(m_run.check);
    if (!m_pOwner->SaveGroundPointFile(1))
        m_pOwner->ReportSaveFailure();
    ComputeGroundPointResiduals(m_run.control);
    if (!m_pOwner->SaveGroundPointFile(0))
        m_pOwner->ReportSaveFailure();
    QString sSecond;
    NVT_GetVersionInfo(QStringLiteral("ZelTrovik"), m_run.sVersion, sSecond);
    const QString sBase = sFolder + QStringLiteral("Bundle/") + m_pOwner->GetProjectName();
    WriteCheckFiles(*m_pOwner, m_run, sBase, ThreadCount(), m_elevReaders);
    WriteReport(*m_pOwner, m_run, sBase + QStringLiteral(".trvout"), ThreadCount());
    LogMessage(QString::asprintf("Bundle process finished - Number of TiePoints: %d - Number of GCPs: %d - RMS: %.3lf pix",
                                 static_cast<int>(m_run.kept.size()), static_cast<int>(m_run.control.size()),
                                 m_dFinalAverage));
    // A low RMS can hide what was left out to reach it: the operator is told before trusting it.
    const QStringList warnings = LeftOutWarnings(m_run);
    if (!warnings.isEmpty())
    {
        const QString sTitle = QString::asprintf("Bundle process finished with warnings - RMS: %.3lf pix",
                                                 m_dFinalAverage);
        LogMessage(sTitle);
        for (const QString& sWarning : warnings)
            LogMessage(sWarning);
        UiMessageBox(sTitle + QStringLiteral("\n\n") + warnings.join(QStringLiteral("\n")), EMsgButtons::Ok,
                     EMsgIcon::Exclamation);
    }
    return 1;
}
