#include "adjustment/SearchTiePoints.h"

#include "adjustment/RunFailure.h"
#include "adjustment/RunInOrder.h"

#include "adjustment/TileCache.h"
#include "adjustment/TiePointMatcher.h"
#include "geometry/GeometryDefs.h"
#include "geometry/Pgon.h"
#include "project/LogMessage.h"
#include "project/PointFiles.h"
#include "project/TiePointFilter.h"
#include "project/ProgressSink.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"

#include "nertools/Desktop.h"
#include "nertools/Files.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimDpt.h>
#include <ossim/base/ossimGpt.h>
#include <ossim/elevation/ossimElevManager.h>
#include <ossim/projection/ossimRpcModel.h>

#include <gdal.h>
#include <ogr_spatialref.h>
#include <opencv2/core/utility.hpp>

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <condition_variable>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <mutex>
#include <vector>

const QString CSearchTiePoints::RawTiePointsFile = QStringLiteral("RawTiePoints.dat");
const QString CSearchTiePoints::MatchedTiePointsFile = QStringLiteral("MatchedTiePoints.dat");
const QString CSearchTiePoints::ElevationDownloadAddress = QStringLiteral("https://srtm.csi.cgiar.org/srtmdata/");

namespace
{
constexpr int kCandidateColour = 2;
constexpr int kMatchedColour = 3;
constexpr int kFailedColour = 1;
// A full CadRegen is made only once in a while and the points between get a CadUpdate, so that
// drawing many points does not cost one regeneration each.
constexpr int kRegenEvery = 25;
constexpr qint64 kFootprintMark = 10000; ///< user data by which the polygon-fill callback draws footprints
/// Points per worker that the workers may compute ahead of the commits on the calling thread:
/// enough that a slow point does not hold the others up.
constexpr size_t kPointsPerWorker = 4;
/// Grid files above this size are refused rather than read into memory.
constexpr qint64 kMaxGridFileBytes = qint64(1) << 31;

/// Grids above this many nodes run only after the operator has seen their size and duration.
constexpr size_t kLargeGridNodes = 1000000;
/// Nodes, and of their candidates points, timed for the duration of a large grid.
constexpr size_t kSampledNodes = 256;
constexpr size_t kSampledMatches = 16;

/// A duration for a question: "about 3 h 20 min", "about 12 min", "less than a minute".
QString ApproximateDuration(double dSeconds)
{
    if (!(dSeconds >= 60.0))
        return QStringLiteral("less than a minute");
    const long long nMinutes = static_cast<long long>(std::min(dSeconds, 1e12) / 60.0 + 0.5);
    if (nMinutes < 60)
        return QStringLiteral("about %1 min").arg(nMinutes);
    return QStringLiteral("about %1 h %2 min").arg(nMinutes / 60).arg(nMinutes % 60);
}

/// OpenCV's own thread pool off while it lives: the search's workers are the parallelism, and
/// a pool per correlation would only make every worker wait for cores the others hold.
class COpenCvSequential
{
public:
    // The thread number belongs to the whole process, so the object must exist before the workers
    // start and go only after they have ended. The destructor puts back the number found here.
    COpenCvSequential() : m_nThreads(cv::getNumThreads()) { cv::setNumThreads(1); }
    ~COpenCvSequential() { cv::setNumThreads(m_nThreads); }
    COpenCvSequential(const COpenCvSequential&) = delete;
    COpenCvSequential& operator=(const COpenCvSequential&) = delete;

private:
    int m_nThreads;
};

/// The duration of a search over nNodes grid nodes on nThreads workers, from compute timed on
/// nodes spread over the grid (compute(i, 0) fills block[i % block.size()]) and the matching of
/// a few of their candidates; the grid alone when they cannot be matched.
template <class Compute, class Node>
double EstimateSearchSeconds(const CProjectState& st, size_t nNodes, int nThreads, Compute& compute,
                             std::vector<Node>& block)
{
    using Clock = std::chrono::steady_clock;
    std::vector<CTRPoint> candidates;
    size_t nCandidates = 0;
    const Clock::time_point start = Clock::now();
    for (size_t k = 0; k < kSampledNodes; ++k)
    {
        const size_t i = static_cast<size_t>(static_cast<double>(k) * static_cast<double>(nNodes) / kSampledNodes);
        compute(i, 0);
        const Node& node = block[i % block.size()];
        if (!node.bHeight || node.obs.size() < 2)
            continue;
        ++nCandidates;
        if (candidates.size() < kSampledMatches)
        {
            CTRPoint& p = candidates.emplace_back();
            p.m_pos = Wml::Point3<double>(node.lon, node.lat, node.hgt);
            p.m_vecColl = node.obs;
        }
    }
    const double dNodeSeconds = std::chrono::duration<double>(Clock::now() - start).count() / kSampledNodes;
    double dMatchSeconds = 0.0;
    if (!candidates.empty())
    {
        try
        {
            std::vector<std::unique_ptr<CMatchImage>> open(st.m_images.size());
            std::vector<const CMatchImage*> view(st.m_images.size(), nullptr);
            for (const CTRPoint& p : candidates)
                for (const CTRColl& c : p.m_vecColl)
                {
                    auto& image = open[static_cast<size_t>(c.m_nImage)];
                    if (!image)
                    {
                        image = std::make_unique<CMatchImage>();
                        if (image->Open(*st.m_images[static_cast<size_t>(c.m_nImage)]))
                            view[static_cast<size_t>(c.m_nImage)] = image.get();
                    }
                }
            std::erase_if(candidates, [&view](const CTRPoint& p) {
                return std::any_of(p.m_vecColl.begin(), p.m_vecColl.end(),
                                   [&view](const CTRColl& c) { return !view[static_cast<size_t>(c.m_nImage)]; });
            });
            CTiePointMatcher matcher(st.m_settings.m_nTemplateSize, st.m_settings.m_nSearchAreaSize,
                                     st.m_settings.m_dCorrelationThreshold);
            const COpenCvSequential sequential; // as on the search's workers
            const Clock::time_point matchStart = Clock::now();
            for (const CTRPoint& p : candidates)
            {
                CTRPoint out;
                matcher.MatchPoint(p, view, out);
            }
            if (!candidates.empty())
                dMatchSeconds = std::chrono::duration<double>(Clock::now() - matchStart).count() /
                                static_cast<double>(candidates.size());
        }
        catch (const std::exception&)
        {
            dMatchSeconds = 0.0; // the matching reports its own failure when it starts
        }
    }
    const double dShare = static_cast<double>(nCandidates) / kSampledNodes;
    return static_cast<double>(nNodes) * (dNodeSeconds + dShare * dMatchSeconds) / std::max(1, nThreads);
}

/// Cells per image side of the coverage the search reports.
constexpr int kCoverageCells = 4;

/// Logs how many tie points the search kept and, per image, how many of them it sees and how
/// many cells of a 4 x 4 grid over the image hold one: a correction fitted to points in a corner
/// extrapolates over the rest of the image.
void LogCoverage(const CProjectState& state, const std::vector<CTRPoint*>& points)
{
    LogMessage(QStringLiteral("Tie points kept by the search: %1").arg(points.size()));
    const int nImages = static_cast<int>(state.m_images.size());
    std::vector<int> counts(static_cast<size_t>(nImages), 0);
    std::vector<std::vector<char>> cells(static_cast<size_t>(nImages),
                                         std::vector<char>(kCoverageCells * kCoverageCells, 0));
    for (const CTRPoint* p : points)
        for (const CTRColl& c : p->m_vecColl)
        {
            // An observation whose index has no image behind it is left out, because the index
            // addresses counts and cells below.
            if (c.m_nImage < 0 || c.m_nImage >= nImages || !state.m_images[static_cast<size_t>(c.m_nImage)])
                continue;
            const auto [nWidth, nHeight] = state.m_images[static_cast<size_t>(c.m_nImage)]->GetSize();
            if (nWidth <= 0 || nHeight <= 0)
                continue;
            // Position in quarters of the width: x = 600 in an image 1000 wide gives 2.4, cut to
            // column 2. A point on the far edge would give 4; the clamp puts it in the last
            // column, 3, which keeps the cell index below 16.
            const int cx =
                std::clamp(static_cast<int>(c.m_pt.X() * kCoverageCells / nWidth), 0, kCoverageCells - 1);
            const int cy =
                std::clamp(static_cast<int>(c.m_pt.Y() * kCoverageCells / nHeight), 0, kCoverageCells - 1);
            ++counts[static_cast<size_t>(c.m_nImage)];
            cells[static_cast<size_t>(c.m_nImage)][static_cast<size_t>(cy * kCoverageCells + cx)] = 1;
        }
    for (int i = 0; i < nImages; ++i)
    {
        // Images not in use get no line, while a used image without any tie point still gets one,
        // with 0 points in 0 cells.
        const CTRImage* pImage = state.m_images[static_cast<size_t>(i)];
        if (!pImage || !pImage->m_bUse)
            continue;
        const auto nCells =
            std::count(cells[static_cast<size_t>(i)].begin(), cells[static_cast<size_t>(i)].end(), 1);
        LogMessage(QStringLiteral("%1: %2 tie points in %3 of %4 cells of the image")
                       .arg(pImage->GetName())
                       .arg(counts[static_cast<size_t>(i)])
                       .arg(nCells)
                       .arg(kCoverageCells * kCoverageCells));
    }
}

void AppendF(QByteArray& out, const char* pszFormat, ...)
{
    char buf[256];
    va_list args;
    va_start(args, pszFormat);
    const int n = std::vsnprintf(buf, sizeof buf, pszFormat, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have, which can be more than the buffer
    // holds. The minimum limits the append to the 255 characters that were stored; a formatting
    // error (n < 0) appends nothing.
    if (n > 0)
        out.append(buf, std::min<int>(n, static_cast<int>(sizeof buf) - 1));
}

/// One tie-point record as the .dat files write it: id, position, then the observations.
void AppendObservations(QByteArray& out, const CTRPoint& p)
{
    // Callers have already written id, position and number of observations; only the observations
    // and the line end are added here. An observation in image 3 at (120, 45) becomes "3
    // 120.000000 45.000000 ".
    for (const CTRColl& c : p.m_vecColl)
        AppendF(out, "%d %.6f %.6f ", c.m_nImage, c.m_pt.X(), c.m_pt.Y());
    out.append("\r\n");
}

/// Numbers of a text file separated by blanks and line ends, read without the locale.
class CTokenReader
{
public:
    // The reader keeps pointers into the text and no copy of it, so the byte array must outlive
    // the reader and stay unchanged.
    explicit CTokenReader(const QByteArray& text) : m_p(text.constData()), m_end(text.constData() + text.size()) {}
    bool Int(int& n)
    {
        Skip();
        // from_chars does not skip blanks itself, hence the Skip before it. The position moves on
        // only after a number was read, so a failed call stays at the offending token.
        const auto r = std::from_chars(m_p, m_end, n);
        if (r.ec != std::errc())
            return false;
        m_p = r.ptr;
        return true;
    }
    bool Double(double& d)
    {
        Skip();
        const auto r = std::from_chars(m_p, m_end, d);
        // from_chars also accepts "inf" and "nan"; these are turned down here so that no such
        // coordinate gets into a record.
        if (r.ec != std::errc() || !std::isfinite(d))
            return false;
        m_p = r.ptr;
        return true;
    }
    qint64 Left() const { return m_end - m_p; }

private:
    void Skip()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n'))
            ++m_p;
    }
    const char* m_p;
    const char* m_end;
};

/// Reads RawTiePoints.dat; false, with the reason, when it is damaged or names an image the
/// project does not have.
bool ReadGridFile(const QString& sPath, int nImages, std::vector<CTRPoint>& records, QString& sReason)
{
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
    {
        sReason = QStringLiteral("cannot be read");
        return false;
    }
    if (file.size() > kMaxGridFileBytes)
    {
        sReason = QStringLiteral("is too large");
        return false;
    }
    const QByteArray text = file.readAll();
    CTokenReader in(text);
    int n = 0;
    // A record takes at least 14 characters ("0 0 0 0\n2 0 0 0 0 0 0"): no count beyond that.
    if (!in.Int(n) || n < 0 || n > in.Left() / 14 + 1)
    {
        sReason = QStringLiteral("has no valid point count");
        return false;
    }
    // The check above keeps a damaged count from asking for more memory than the file could
    // justify: with 140 characters left, at most 140 / 14 + 1 = 11 points pass.
    records.assign(static_cast<size_t>(n), CTRPoint());
    for (int i = 0; i < n; ++i)
    {
        CTRPoint& p = records[static_cast<size_t>(i)];
        double lon = 0.0, lat = 0.0, h = 0.0;
        int nObs = 0;
        // The observation count is bounded like the point count, here by the six characters of the
        // shortest observation, "0 0 0 ". With 60 characters left, 60 / 6 + 1 = 11 observations
        // are the most that pass, and the resize below stays in proportion to the file.
        if (!in.Int(p.m_nId) || !in.Double(lon) || !in.Double(lat) || !in.Double(h) || !in.Int(nObs) || nObs < 0 ||
            nObs > in.Left() / 6 + 1)
        {
            sReason = QStringLiteral("is damaged at point %1").arg(i);
            return false;
        }
        p.m_pos = Wml::Point3<double>(lon, lat, h);
        // The file holds no names; the name is made from the id again, in the same way as
        // GenerateGrid does it.
        p.SetName(QByteArray::number(p.m_nId).constData());
        p.m_vecColl.resize(static_cast<size_t>(nObs));
        for (CTRColl& c : p.m_vecColl)
        {
            double x = 0.0, y = 0.0;
            // Match uses the image index to address its arrays without a further test, so an index
            // outside the project must be caught here. On a false return the records are only
            // partly filled and must not be used.
            if (!in.Int(c.m_nImage) || !in.Double(x) || !in.Double(y) || c.m_nImage < 0 || c.m_nImage >= nImages)
            {
                sReason = QStringLiteral("is damaged at point %1").arg(i);
                return false;
            }
            c.m_pt = Wml::Point2<double>(x, y);
        }
    }
    return true;
}

/// Closes and checks a file written in steps; a failed write removes it.
bool FinishFile(QFile& file, bool bWritten)
{
    // The flush brings out write errors that buffering has held back, and the error is asked again
    // after the close for the same reason. With bWritten true and nothing written, the file is
    // just closed and stays behind empty.
    bWritten = bWritten && file.flush();
    file.close();
    if (!bWritten || file.error() != QFileDevice::NoError)
    {
        file.remove();
        return false;
    }
    return true;
}

/// The project's AutomaticTiePoints.tps before a search, put back when the search fails.
class CTiePointFileKeeper
{
public:
    explicit CTiePointFileKeeper(const QString& sPath) : m_sPath(sPath)
    {
        QFile file(sPath);
        // A missing file is a valid state to keep: it counts as readable, and Restore then removes
        // whatever the search has written. A file that exists but cannot be opened or read to its
        // end makes Kept false.
        m_bExisted = file.exists();
        if (m_bExisted && file.open(QIODevice::ReadOnly))
            m_content = file.readAll();
        m_bReadable = !m_bExisted || file.error() == QFileDevice::NoError;
    }
    /// Whether the previous file could be kept (else the search must not start).
    bool Kept() const { return m_bReadable; }
    void Restore() const
    {
        if (m_bExisted)
        {
            // The old content is held in memory, so it can be put back even though the search has
            // overwritten the file in the meantime.
            if (!NvtWriteFileReplacing(m_sPath, m_content))
                LogMessage(QStringLiteral("Unable to restore %1").arg(m_sPath));
        }
        else
            QFile::remove(m_sPath);
    }

private:
    QString m_sPath;
    QByteArray m_content;
    bool m_bExisted = false;
    bool m_bReadable = true;
};

} // namespace

CSearchTiePoints::CSearchTiePoints(CProjectState* pOwner, VDWG hDrawing, CProgressSink* pProgress)
    : m_pOwner(pOwner), m_hDrawing(hDrawing), m_pProgress(pProgress)
{
}

CSearchTiePoints::~CSearchTiePoints() = default;

CProgressSink& CSearchTiePoints::Bar() const
{
    return SinkOrNone(m_pProgress);
}

int CSearchTiePoints::ThreadCount() const
{
    // Zero or a negative m_nThreads gives one worker per core, so the result is at least 1 and can
    // size the arrays that hold one element per worker.
    return WorkerCount(m_nThreads);
}

int CSearchTiePoints::GenerateGrid(const CPgon& pgUnion, double dSpacing)
{
    return GenerateGrid(pgUnion, dSpacing, dSpacing);
}

int CSearchTiePoints::GenerateGrid(const CPgon& pgUnion, double sx, double sy)
{
    CProjectState* st = m_pOwner;
    if (!st || !st->m_pProjectToWgs84 || !st->m_pWgs84ToProject || !(sx > 0.0) || !(sy > 0.0))
        return 0;
    if (pgUnion.GetContourCount() == 0)
    {
        UiMessageBox(QStringLiteral("Bundle bounding box does't exist"), EMsgButtons::Ok, EMsgIcon::Exclamation);
        return 0;
    }
    int nUsed = 0;
    for (const CTRImage* pImage : st->m_images)
        if (pImage && pImage->m_bUse)
            ++nUsed;
    if (nUsed < 2)
        return 0;
    QFile file(st->m_strProjectFolder + RawTiePointsFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;

    const double dMax = std::numeric_limits<double>::max();
    CPgon::Point2 lo(dMax, dMax), hi(-dMax, -dMax);
    for (int c = 0; c < pgUnion.GetContourCount(); ++c)
    {
        CPgon::Point2 a, b;
        if (!pgUnion.GetBoundingBox(c, a, b))
            continue;
        lo = CPgon::Point2(std::min(lo.X(), a.X()), std::min(lo.Y(), a.Y()));
        hi = CPgon::Point2(std::max(hi.X(), b.X()), std::max(hi.Y(), b.Y()));
    }
    const double dRange = ((hi.Y() - lo.Y()) / sy) * ((hi.X() - lo.X()) / sx);
    const int nRange = dRange >= static_cast<double>(std::numeric_limits<int>::max())
                           ? std::numeric_limits<int>::max()
                           : std::max(0, static_cast<int>(dRange));
    Bar().SetRange(0, nRange);
    Bar().SetPos(0);
    Bar().ResetTimer();
    NVT_PumpMessages();

    // Node coordinates by accumulated addition, as rows by increasing Y and nodes by increasing
    // X; a spacing too small to move a coordinate ends its sequence.
    std::vector<double> xs, ys;
    for (double x = lo.X() + sx * 0.5; x <= hi.X() - sx * 0.5; x += sx)
    {
        xs.push_back(x);
        if (x + sx == x)
            break;
    }
    for (double y = lo.Y() + sy * 0.5; y <= hi.Y() - sy * 0.5; y += sy)
    {
        ys.push_back(y);
        if (y + sy == y)
            break;
    }
    const size_t nCols = xs.size();
    const size_t nNodes = nCols * ys.size();

    struct CNode
    {
        bool bHeight = false;
        bool bDemUnreadable = false; ///< no height because a DEM file could not be opened
        double lon = 0.0, lat = 0.0, hgt = 0.0;
        std::vector<CTRColl> obs;
    };
    const int nThreads = ThreadCount();
    const size_t nBlock = static_cast<size_t>(nThreads) * kPointsPerWorker * 16;
    std::vector<CNode> block(nBlock);
    // Coordinate transformations are not shared between threads: every worker but the first
    // gets its own copy.
    std::vector<CTransformationPtr> clones(static_cast<size_t>(nThreads));
    for (int t = 1; t < nThreads; ++t)
        clones[static_cast<size_t>(t)] = st->m_pProjectToWgs84->Clone();
    const std::vector<CTRImage*>& images = st->m_images;

    const auto compute = [&](size_t i, int t) {
        CNode& node = block[i % nBlock];
        node = CNode();
        OGRCoordinateTransformation* ct = t == 0 ? st->m_pProjectToWgs84.get() : clones[static_cast<size_t>(t)].get();
        if (!ct)
            return;
        double x = xs[i % nCols], y = ys[i / nCols];
        ct->Transform(1, &x, &y);
        // Elevation data only: a node placed at sea level (the geoid) under a hill projects to
        // places in the images that do not show the same ground.
        const std::uint64_t nOpenFailures = ossimElevManager::getOpenFailuresOfThisThread();
        const double hgt = ossimElevManager::instance()->getHeightAboveEllipsoidFromData(ossimGpt(y, x));
        if (std::isnan(hgt))
        {
            node.bDemUnreadable = ossimElevManager::getOpenFailuresOfThisThread() != nOpenFailures;
            return;
        }
        node.bHeight = true;
        node.lon = x;
        node.lat = y;
        node.hgt = hgt;
        const ossimGpt ground(y, x, hgt);
        for (size_t j = 0; j < images.size(); ++j)
        {
            const CTRImage* pImage = images[j];
            const ossimRpcModel* pModel = pImage && pImage->m_bUse ? pImage->GetRpcModel() : nullptr;
            if (!pModel)
                continue;
            ossimDpt ls;
            pModel->worldToLineSample(ground, ls);
            if (std::isnan(ls.x) || std::isnan(ls.y))
                continue;
            const double col = std::nearbyint(ls.x), row = std::nearbyint(ls.y);
            const ossimIrect rect = pImage->GetImageRect();
            if (col >= rect.ul().x && col <= rect.lr().x && row >= rect.ul().y && row <= rect.lr().y)
            {
                CTRColl c;
                c.m_nImage = static_cast<int>(j);
                c.m_pt = Wml::Point2<double>(col, row);
                node.obs.push_back(c);
            }
        }
    };

    if (nNodes > kLargeGridNodes)
    {
        const QString sNodes = QLocale(QLocale::English).toString(static_cast<qulonglong>(nNodes));
        const QString sQuestion =
            QStringLiteral("The tie-point grid at this spacing has %1 nodes: the search will take %2.\n"
                           "Do you want to run it?")
                .arg(sNodes, ApproximateDuration(EstimateSearchSeconds(*st, nNodes, nThreads, compute, block)));
        if (UiMessageBox(sQuestion, EMsgButtons::YesNo, EMsgIcon::Question) != EMsgResult::Yes)
        {
            file.remove();
            LogMessage(QStringLiteral("Search cancelled before a grid of %1 nodes").arg(sNodes));
            return 0;
        }
    }

    std::vector<CTRPoint> points;
    int nWithHeight = 0;
    size_t nDemUnreadable = 0;
    const CProgressSink* pAbort = st->Progress();
    const auto commit = [&](size_t i) {
        if (i % nCols == 0 && pAbort->IsCanceled())
            return false;
        Bar().Step(static_cast<int>(std::min<size_t>(i, static_cast<size_t>(std::numeric_limits<int>::max()))));
        if (pAbort->IsCanceled())
            return false;
        const CNode& node = block[i % nBlock];
        if (!node.bHeight)
        {
            nDemUnreadable += node.bDemUnreadable ? 1 : 0;
            return true;
        }
        ++nWithHeight;
        if (node.obs.size() < 2)
            return true;
        const int k = static_cast<int>(points.size());
        CTRPoint p;
        p.m_nId = k;
        p.SetName(QByteArray::number(k).constData());
        p.m_pos = Wml::Point3<double>(node.lon, node.lat, node.hgt);
        p.m_vecColl = node.obs;
        points.push_back(std::move(p));
        if (m_hDrawing)
        {
            const VHANDLE hPoint = CadAddPoint(m_hDrawing, xs[i % nCols], ys[i / nCols], node.hgt);
            CadEntityPutColor(hPoint, kCandidateColour);
            CadEntityPutFilled(hPoint, 1);
            if (k % kRegenEvery == 0)
                CadRegen(m_hDrawing);
            else
                CadUpdate(m_hDrawing);
        }
        return true;
    };
    RunInOrder(nNodes, nThreads, nBlock, compute, commit);

    if (pAbort->IsCanceled())
    {
        // An empty grid file would make the next search ask about results that do not exist.
        file.remove();
        LogMessage(QStringLiteral("Search aborted during the grid: the project's tie points are kept as they were"));
        return 0;
    }
    // Nodes whose DEM file could not be opened are no nodes off the DEM: they are told apart.
    if (nDemUnreadable > 0)
        LogMessage(QStringLiteral("%1 of the %2 tie-point grid nodes give no tie point: a DEM file that covers them "
                                  "could not be opened")
                       .arg(nDemUnreadable)
                       .arg(nNodes));
    if (nWithHeight == 0)
    {
        // Nothing to match: the project's tie points stay, and so does the folder's last result.
        file.remove();
        if (nDemUnreadable > 0) // there are elevation data: no download helps
            UiMessageBox(QStringLiteral("Unable to open the elevation files that cover the tie-point grid!"),
                         EMsgButtons::Ok, EMsgIcon::Exclamation);
        else
            AskForElevationData(nNodes);
        return 0;
    }
    if (m_hDrawing)
        CadRegen(m_hDrawing);
    QByteArray text;
    AppendF(text, "%d\r\n", static_cast<int>(points.size()));
    bool bWritten = file.write(text) == text.size();
    for (const CTRPoint& p : points)
    {
        text.clear();
        AppendF(text, "%d %.16f %.16f %.6f\r\n%d ", p.m_nId, p.m_pos.X(), p.m_pos.Y(), p.m_pos.Z(),
                static_cast<int>(p.m_vecColl.size()));
        AppendObservations(text, p);
        bWritten = bWritten && file.write(text) == text.size();
    }
    if (!FinishFile(file, bWritten))
        return 0;

    const size_t nOffDem = nNodes - static_cast<size_t>(nWithHeight) - nDemUnreadable;
    if (nWithHeight > 0 && nOffDem > 0)
        LogMessage(QStringLiteral("%1 of the %2 tie-point grid nodes have no elevation data and give no tie point")
                       .arg(nOffDem)
                       .arg(nNodes));
    return 1;
}

void CSearchTiePoints::AskForElevationData(size_t nNodes) const
{
    const CProjectState* st = m_pOwner;
    if (nNodes == 0)
    {
        LogMessage(QStringLiteral("The tie-point spacing leaves no grid node inside the block"));
        return;
    }
    LogMessage(QStringLiteral("None of the %1 tie-point grid nodes has elevation data").arg(nNodes));
    const QString& sExternal = st->m_strExternalDemFolder;
    const QString sMissing = !sExternal.isEmpty() && !QFileInfo(sExternal).isDir()
                                 ? QStringLiteral("The DEM folder \"%1\" does not exist.\n").arg(sExternal)
                                 : QString();
    const QString sQuestion =
        QStringLiteral("Unable to find reference elevation model!\n%1Do you want to download it?\n\n(Once you have "
                       "downloaded the files, you must extract them to \"%2\" folder and restart ZelTrovik)")
            .arg(sMissing, st->m_strSrtmTifFolder);
    if (UiMessageBox(sQuestion, EMsgButtons::YesNo, EMsgIcon::Question) != EMsgResult::Yes)
        return;
    if (!NVT_ShellExecute(ElevationDownloadAddress, QString(), QStringLiteral("open"), 3))
        UiMessageBox(QStringLiteral("No program could open the download page. Its address is:\n%1")
                         .arg(ElevationDownloadAddress),
                     EMsgButtons::Ok, EMsgIcon::Information);
}

int CSearchTiePoints::Match()
{
    CProjectState* st = m_pOwner;
    if (!st || !st->m_pProjectToWgs84 || !st->m_pWgs84ToProject)
        return 0;
    const QString sRaw = st->m_strProjectFolder + RawTiePointsFile;
    if (!QFileInfo(sRaw).isFile())
        return 0;
    QFile matched(st->m_strProjectFolder + MatchedTiePointsFile);
    {
        QFile raw(sRaw);
        if (!raw.open(QIODevice::ReadOnly) || !matched.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
    }

    if (m_hDrawing)
    {
        for (VHANDLE h = CadGetFirstEntity(m_hDrawing); h;)
        {
            const VHANDLE hNext = CadGetNextEntity(m_hDrawing, h);
            if (CadEntityGetType(h) == CAD_ENT_POINT)
                CadEntityErase(h, 1);
            h = hNext;
        }
        CadPurge(m_hDrawing, 3);
    }

    const int nImages = static_cast<int>(st->m_images.size());
    std::vector<CTRPoint> raw;
    QString sReason;
    if (!ReadGridFile(sRaw, nImages, raw, sReason))
    {
        LogMessage(QStringLiteral("%1 %2").arg(sRaw, sReason));
        FinishFile(matched, true);
        return 0;
    }
    const int n = static_cast<int>(raw.size());
    Bar().SetRange(0, n);
    Bar().ResetTimer();
    std::vector<VHANDLE> entities(raw.size(), 0);
    for (int i = 0; i < n; ++i)
    {
        Bar().Step(i);
        if (m_hDrawing)
        {
            double x = raw[static_cast<size_t>(i)].m_pos.X(), y = raw[static_cast<size_t>(i)].m_pos.Y();
            st->m_pWgs84ToProject->Transform(1, &x, &y);
            const VHANDLE hPoint = CadAddPoint(m_hDrawing, x, y, raw[static_cast<size_t>(i)].m_pos.Z());
            CadEntityPutColor(hPoint, kCandidateColour);
            CadEntityPutFilled(hPoint, 1);
            entities[static_cast<size_t>(i)] = hPoint;
        }
    }
    if (m_hDrawing)
        CadRegen(m_hDrawing);

    // Only the images that points are to be matched on are opened: one that cannot be read but
    // is not needed does not stop the search.
    std::vector<char> needed(static_cast<size_t>(nImages), 0);
    for (const CTRPoint& p : raw)
        if (p.m_vecColl.size() >= 2)
            for (const CTRColl& c : p.m_vecColl)
                needed[static_cast<size_t>(c.m_nImage)] = 1;
    const int nThreads = ThreadCount();
    // Every worker reads through images of its own; worker 0 opens them here, the others when
    // they first need one, beside worker 0's. The windows of neighbouring points share most of
    // their blocks, and neighbours go to different workers: the decoded blocks are kept once
    // for all, as many as GDAL's own block cache may hold.
    const auto pTiles = std::make_shared<CTileCache>(static_cast<size_t>(std::max<GIntBig>(GDALGetCacheMax64(), 0)));
    std::vector<std::vector<std::unique_ptr<CMatchImage>>> open(static_cast<size_t>(nThreads));
    for (auto& images : open)
        images.resize(static_cast<size_t>(nImages));
    Bar().SetRange(0, nImages);
    Bar().ResetTimer();
    for (int j = 0; j < nImages; ++j)
    {
        Bar().Step(j);
        if (!needed[static_cast<size_t>(j)])
            continue;
        auto image = std::make_unique<CMatchImage>();
        if (!st->m_images[static_cast<size_t>(j)] || !image->Open(*st->m_images[static_cast<size_t>(j)], pTiles))
        {
            Bar().SetPos(0);
            FinishFile(matched, true);
            UiMessageBox(QStringLiteral("Unable to read one or more images!"), EMsgButtons::Ok, EMsgIcon::Exclamation);
            return 0;
        }
        open[0][static_cast<size_t>(j)] = std::move(image);
    }

    // The matchers are built here, where a size they cannot work with is reported, never on a
    // worker thread.
    const CZelTrovikSettings& set = st->m_settings;
    std::vector<std::unique_ptr<CTiePointMatcher>> matchers(static_cast<size_t>(nThreads));
    try
    {
        for (auto& matcher : matchers)
            matcher = std::make_unique<CTiePointMatcher>(set.m_nTemplateSize, set.m_nSearchAreaSize,
                                                         set.m_dCorrelationThreshold);
    }
    catch (const std::exception& e)
    {
        LogMessage(QStringLiteral("Tie-point matcher: %1").arg(QString::fromLocal8Bit(e.what())));
        Bar().SetPos(0);
        FinishFile(matched, true);
        UiMessageBox(QStringLiteral("Unable to match tie points with template size %1 and search area size %2!")
                         .arg(set.m_nTemplateSize)
                         .arg(set.m_nSearchAreaSize),
                     EMsgButtons::Ok, EMsgIcon::Exclamation);
        return 0;
    }
    const size_t nWindow = static_cast<size_t>(nThreads) * kPointsPerWorker;
    std::vector<CTRPoint> out(raw.size());
    const auto compute = [&](size_t i, int t) {
        if (raw[i].m_vecColl.size() < 2)
            return;
        auto& images = open[static_cast<size_t>(t)];
        std::vector<const CMatchImage*> view(images.size(), nullptr);
        for (const CTRColl& c : raw[i].m_vecColl)
        {
            auto& image = images[static_cast<size_t>(c.m_nImage)];
            if (!image)
            {
                image = std::make_unique<CMatchImage>();
                image->OpenBeside(*open[0][static_cast<size_t>(c.m_nImage)]);
            }
        }
        for (size_t j = 0; j < images.size(); ++j)
            view[j] = images[j].get();
        try
        {
            matchers[static_cast<size_t>(t)]->MatchPoint(raw[i], view, out[i]);
        }
        catch (const std::bad_alloc&)
        {
            throw; // not a point that failed to match: the search cannot go on
        }
        catch (const std::exception&)
        {
            out[i] = CTRPoint();
        }
    };
    Bar().SetRange(0, n);
    Bar().SetPos(0);
    Bar().ResetTimer();
    const CProgressSink* pAbort = st->Progress();
    int nCounter = 0;
    bool bWritten = true;
    // After an abort only the records taken over so far count, as their lines were written.
    size_t nCommitted = 0;
    const auto commit = [&](size_t i) {
        Bar().Step(static_cast<int>(i));
        if (pAbort->IsCanceled())
            return false;
        const CTRPoint& p = out[i];
        if (entities[i])
        {
            CadEntityPutColor(entities[i], p.m_vecColl.size() >= 2 ? kMatchedColour : kFailedColour);
            if (nCounter < kRegenEvery)
            {
                ++nCounter;
                CadUpdate(m_hDrawing);
            }
            else
            {
                CadRegen(m_hDrawing);
                nCounter = 0;
            }
        }
        QByteArray line;
        AppendF(line, "%d %.16f %.16f %.6f %d ", p.m_nId, p.m_pos.X(), p.m_pos.Y(), p.m_pos.Z(),
                static_cast<int>(p.m_vecColl.size()));
        AppendObservations(line, p);
        bWritten = bWritten && matched.write(line) == line.size();
        ++nCommitted;
        return true;
    };
    {
        const COpenCvSequential sequential;
        RunInOrder(raw.size(), nThreads, nWindow, compute, commit);
    }
    const bool bMatchedOk = FinishFile(matched, bWritten);
    if (pAbort->IsCanceled())
        LogMessage(QStringLiteral("Search aborted after %1 of %2 grid points: the points matched until then are kept")
                       .arg(nCommitted)
                       .arg(n));
    if (m_hDrawing)
        CadRegen(m_hDrawing);
    open.clear();
    matchers.clear();
    if (!bMatchedOk)
        return 0;

    Bar().SetRange(0, n);
    Bar().SetPos(0);
    Bar().ResetTimer();
    std::vector<CTRPoint*> collected;
    for (int i = 0; i < static_cast<int>(nCommitted); ++i)
    {
        Bar().Step(i);
        if (out[static_cast<size_t>(i)].m_vecColl.size() >= 2)
            collected.push_back(&out[static_cast<size_t>(i)]);
    }
    return st->WriteTiePointsFile(&collected, st->m_strProjectFolder + PointFiles::AutomaticTiePointsFile);
}

// Reads the tie points that Match wrote, removes the outliers and writes the rest back to the same
// file. On success it also sets the number found and logs how the points spread over the images.
int CSearchTiePoints::Filter()
{
    CProjectState* st = m_pOwner;
    if (!st)
        return 0;
    const QString sPath = st->m_strProjectFolder + PointFiles::AutomaticTiePointsFile;
    std::vector<std::unique_ptr<CTRPoint>> loaded;
    QString sError;
    if (!ReadTiePointsFile(sPath, loaded, st->Progress(), sError))
    {
        if (!sError.isEmpty())
            LogMessage(QStringLiteral("%1: %2").arg(sPath, sError));
        return 0;
    }
    // The filter takes the points with at least two observations and deletes those it rejects.
    std::vector<CTRPoint*> copies;
    // release hands the point over to copies, which holds plain pointers and frees nothing by
    // itself. Points with fewer observations stay in loaded and are deleted by the clear.
    for (auto& p : loaded)
        if (p->m_vecColl.size() >= 2)
            copies.push_back(p.release());
    loaded.clear();
    CImageIndexLists pointLists, collLists;
    // The lists are built from copies as it stands now, so nothing may be added to it or reordered
    // between this call and the filter.
    BuildImagePointLists(copies, static_cast<int>(st->m_images.size()), pointLists, collLists);
    st->RemoveTiePointOutliers(&copies, &pointLists, &collLists);
    const int bWritten = st->WriteTiePointsFile(&copies, sPath);
    // The number found counts only what has reached the file; a failed write gives 0.
    m_nFound = bWritten ? static_cast<int>(copies.size()) : 0;
    if (bWritten)
        LogCoverage(*st, copies);
    // What the filter has left belongs to this function since the release above, so it is deleted
    // here, whether or not the write succeeded.
    for (CTRPoint* p : copies)
        delete p;
    return bWritten ? 1 : 0;
}

int CSearchTiePoints::Run()
{
    CProjectState* st = m_pOwner;
    if (!st || !st->m_pProjectToWgs84 || st->m_images.size() < 2)
        return 0;
    for (size_t j = 0; j < st->m_images.size(); ++j)
    {
        const CTRImage* pImage = st->m_images[j];
        if (!pImage)
        {
            UiMessageBox(QStringLiteral("Image %1 is not valid").arg(j), EMsgButtons::Ok, EMsgIcon::Exclamation);
            return 0;
        }
        if (!pImage->GetRpcModel() || !pImage->m_hFootprint)
        {
            UiMessageBox(QStringLiteral("Image %1 is not valid").arg(pImage->GetName()), EMsgButtons::Ok,
                         EMsgIcon::Exclamation);
            return 0;
        }
    }

    CPgon pgUnion;
    for (const CTRImage* pImage : st->m_images)
    {
        if (!pImage->m_bUse)
            continue;
        const int nVertices = CadPlineGetNumVers(pImage->m_hFootprint);
        std::vector<CPgon::Point2> contour;
        if (m_hDrawing)
            CadClearVertices();
        for (int v = 0; v < nVertices; ++v)
        {
            double x = 0.0, y = 0.0, z = 0.0;
            if (!CadPlineGetVer(pImage->m_hFootprint, v, &x, &y, &z))
                continue;
            contour.emplace_back(x, y);
            if (m_hDrawing)
                CadAddVertex(x, y, z);
        }
        if (contour.empty())
            continue;
        CPgon one;
        one.AddContour(contour.data(), static_cast<int>(contour.size()));
        pgUnion = pgUnion | one;
        if (m_hDrawing)
        {
            const VHANDLE hLine = CadAddPolyline(m_hDrawing, 0, 1);
            CadEntityPutFilled(hLine, 1);
            CadEntityPutUserData(hLine, kFootprintMark);
        }
    }
    if (m_hDrawing)
    {
        CadRegen(m_hDrawing);
        const VHWND hView = m_hView ? m_hView : CadGetWindow(m_hDrawing);
        if (hView)
            CadExecute(m_hDrawing, hView, CAD_CMD_ZOOM_EXTENTS);
    }

    // In degrees the spacing is converted per axis: a metre spans more degrees of longitude
    // than of latitude.
    double dSpacingX = st->m_settings.m_dTiePointSpacing, dSpacingY = dSpacingX;
    if (st->IsGeographic() && !st->MetresToDegrees(dSpacingX, dSpacingX, dSpacingY))
        return 0;

    // A failed search must not cost the project its previous automatic tie points. An abort
    // during the matching only ends it: the points matched until then are filtered and kept.
    const CTiePointFileKeeper keeper(st->m_strProjectFolder + PointFiles::AutomaticTiePointsFile);
    if (!keeper.Kept())
        return 0;
    bool bDone = false;
    try
    {
        bDone = GenerateGrid(pgUnion, dSpacingX, dSpacingY) && Match() && Filter();
    }
    catch (const std::exception& e)
    {
        // From any thread of the search (the workers are joined by then). The files of the
        // unfinished steps go: they are no result.
        QFile::remove(st->m_strProjectFolder + RawTiePointsFile);
        QFile::remove(st->m_strProjectFolder + MatchedTiePointsFile);
        const QString sText = QStringLiteral("Unable to search tie points: %1").arg(RunFailureText(e));
        LogMessage(sText);
        Bar().SetPos(0);
        UiMessageBox(sText, EMsgButtons::Ok, EMsgIcon::Exclamation);
    }
    if (!bDone)
    {
        keeper.Restore();
        m_nFound = 0;
        return 0;
    }
    st->LoadTiePointFiles(1, st->Progress());
    QFile::remove(st->m_strProjectFolder + RawTiePointsFile);
    return 1;
}
