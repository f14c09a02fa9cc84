/*
 * Writes the results of a finished run as text: two pairs of check files that compare ground
 * positions with intersected rays, and the full report. Both writers only read the run, whose
 * summary of what was left out must be filled before WriteReport. Long listings go through
 * FormatInRuns, which builds the text on workers and writes it in item order on the calling
 * thread. Coordinate transformations stay on the calling thread and are done before the lines that
 * need them are formatted. Positions are held as WGS84 longitude and latitude for tie points and
 * as project coordinates for control and check points, so each section converts what it needs.
 */
#include "adjustment/BundleReport.h"

#include "adjustment/BundleLeftOut.h"
#include "adjustment/BundleRun.h"
#include "adjustment/CrlfWriter.h"
#include "adjustment/PointRunner.h"
#include "geometry/GeometryDefs.h"
#include "geometry/RPCIntersection.h"
#include "nertools/nertools.h"
#include "project/GroundPt.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"

#include <ossim/elevation/ossimElevManager.h>

#include <ogr_spatialref.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Returns a string by value. Callers that pass its c_str() straight to Printf rely on the
// temporary living until that call ends; a pointer kept longer would dangle.
std::string Utf8(const QString& s)
{
    return s.toStdString();
}

/// WGS84 longitude and latitude to project X and Y (unchanged when the transformation fails).
void ToProject(const CProjectState& state, double lon, double lat, double& x, double& y)
{
    x = lon;
    y = lat;
    state.m_pWgs84ToProject->Transform(1, &x, &y);
}

/// ToProject for many positions, in place: one call of the transformation for all of them,
/// which costs a lock and a set-up per call.
void ToProjectAll(const CProjectState& state, std::vector<double>& x, std::vector<double>& y)
{
    if (x.empty())
        return;
    std::vector<int> ok(x.size(), 0); // asked for, so that one failure does not stop the others
    state.m_pWgs84ToProject->Transform(static_cast<int>(x.size()), x.data(), y.data(), nullptr, ok.data());
}

// When this returns false, lon and lat must not be used; WriteReport then leaves out the row of
// the check point.
bool ToWgs84(const CProjectState& state, double x, double y, double& lon, double& lat)
{
    lon = x;
    lat = y;
    return state.m_pProjectToWgs84->Transform(1, &lon, &lat) != 0;
}

/// One pair of check files: the 3D listing and the table.
class CCheckFilePair
{
public:
    // The label is kept as a pointer, not copied, so it has to outlive the object; the callers
    // pass literals.
    CCheckFilePair(const QString& s3d, const QString& sReport, const char* pszGroundLabel)
        : m_pszLabel(pszGroundLabel)
    {
        m_3d.Open(s3d);
        m_report.Open(sReport);
    }
    // One file that cannot be opened does not cost the other its contents; the work is skipped
    // only when both fail.
    bool AnyOpen() const { return m_3d.IsOpen() || m_report.IsOpen(); }
    void Header()
    {
        m_report.Printf("%16s %16s %16s %16s %16s %16s %16s %16s %16s %16s\n", "Point ID", "Ground X", "Ground Y",
                        "Ground Z", "Triangulated X", "Triangulated Y", "Triangulated Z", "Residual X",
                        "Residual Y", "Residual Z");
    }
    void Point(const char* pszName, const double g[3], const double t[3])
    {
        // Both functions return a reference to the text inside the line builder, valid until the
        // builder is used again. The first text must therefore be written before the second is
        // formatted.
        m_3d.Write(Format3d(pszName, g, t, m_pszLabel, m_line));
        m_report.Write(FormatReport(pszName, g, t, m_line));
    }
    /// The lines of a point in the 3D listing and in the table (any thread).
    static const std::string& Format3d(const char* pszName, const double g[3], const double t[3],
                                       const char* pszLabel, CLineBuilder& line)
    {
        // Triangulated minus ground: a ground X of 100.0 and a triangulated X of 100.5 give a
        // residual of +0.5.
        const double r[3] = {t[0] - g[0], t[1] - g[1], t[2] - g[2]};
        const auto row = [&line](const double v[3], const char* pszKind) {
            line.Fixed(v[0], 16, 6).Text(" ").Fixed(v[1], 16, 6).Text(" ").Fixed(v[2], 16, 6).Text(" ");
            line.Text(pszKind, 10).Text("\n");
        };
        line.Clear();
        line.Text(pszName, 16).Text("\n");
        row(g, pszLabel);
        row(t, "intPt");
        row(r, "resPt");
        // The extra line end leaves a blank line after each point, so a point takes five lines:
        // its name, three rows of coordinates and the blank one.
        return line.Text("\n").Str();
    }
    static const std::string& FormatReport(const char* pszName, const double g[3], const double t[3],
                                           CLineBuilder& line)
    {
        const double r[3] = {t[0] - g[0], t[1] - g[1], t[2] - g[2]};
        line.Clear();
        line.Text(pszName, 16);
        // Ground, triangulated, residual is the column order of Header; a change to one needs the
        // same change in the other. Ten columns of 16 characters with nine blanks between them
        // make 169 characters when every value fits its width.
        for (const double* v : {g, t, r})
            for (int k = 0; k < 3; ++k)
                line.Text(" ").Fixed(v[k], 16, 6);
        return line.Text("\n").Str();
    }
    /// Texts of many points put together elsewhere, as Point writes them.
    void WriteFormatted(const std::string& s3d, const std::string& sReport)
    {
        m_3d.Write(s3d);
        m_report.Write(sReport);
    }
    const char* Label() const { return m_pszLabel; }
    void Close()
    {
        m_3d.Close();
        m_report.Close();
    }

private:
    CCrlfWriter m_3d;
    CCrlfWriter m_report;
    const char* m_pszLabel;
    CLineBuilder m_line;
};

/// The intersection (longitude, latitude, ellipsoidal height) of a point's rays on the used
/// images; false with fewer than two of them or rays that do not meet.
bool IntersectRays(const SBundleRun& run, CRPCIntersection& intersection, const std::vector<CTRColl>& colls,
                   Wml::Point3<double>& result)
{
    std::vector<Wml::Point2<double>> points(run.images.size());
    // One slot per used image, null where the point has no ray. The slots must follow the order of
    // the models the intersection was built with, which is that of run.images. The points vector
    // gets its full size at once, so the addresses put into the table stay valid.
    std::vector<Wml::Point2<double>*> table(run.images.size(), nullptr);
    int nRays = 0;
    for (const CTRColl& obs : colls)
    {
        const int u = run.UsedImage(obs.m_nImage);
        if (u < 0)
            continue;
        // A second observation on the same image is not a second ray: it only replaces the
        // position of the first. Observations on images 0, 0 and 2 make two rays, while two
        // observations on image 0 alone make one and the function returns false.
        if (!table[u])
            ++nRays;
        points[u] = obs.m_pt;
        table[u] = &points[u];
    }
    return nRays >= 2 && intersection.Intersect(table.data(), result);
}

// Running sums of the residuals of a set of observations, both of their absolute and of their
// signed values. Keeping sums and not means lets WriteReport add up the images for the block
// summary.
struct SResidualSums
{
    int n = 0;
    double absX = 0.0, absY = 0.0, sumX = 0.0, sumY = 0.0;
    void Add(double vx, double vy)
    {
        ++n;
        absX += std::fabs(vx);
        absY += std::fabs(vy);
        sumX += vx;
        sumY += vy;
    }
    /// Means of an empty set are written as 0.
    double Mean(double s) const { return n ? s / n : 0.0; }
};

/// Puts together the lines of the items 0 .. n - 1 in runs on up to nThreads workers (0: one per
/// core), format(k, line, texts) appending those of item k to each of the nTexts texts, and
/// hands every run's texts to write(texts) on this thread in item order: the files do not depend
/// on the number of workers, and most of a large file's work is off this thread.
template <class Format, class Write>
void FormatInRuns(size_t n, size_t nTexts, int nThreads, Format&& format, Write&& write)
{
    constexpr size_t kRun = 512;
    // Rounded up: 1,300 items make 3 runs, of 512, 512 and 276 items; no items make no run, and
    // write is never called.
    const size_t nRuns = (n + kRun - 1) / kRun;
    const int nWorkers = WorkersFor(WorkerCount(nThreads), n, kPointsPerWorker);
    const size_t nWindow = static_cast<size_t>(nWorkers) * 4;
    // The runs take turns in a ring of text slots, four per worker, so memory does not grow with
    // the listing. With fewer runs than the window allows, each run has a slot of its own and c %
    // nWindow still stays within the vector.
    std::vector<std::vector<std::string>> texts(std::min(nWindow, nRuns), std::vector<std::string>(nTexts));
    RunInOrder(
        nRuns, nWorkers, nWindow,
        [&](size_t c, int) {
            std::vector<std::string>& run = texts[c % nWindow];
            // The slot still holds the text of the run that used it before; without clearing it,
            // those lines would be written twice.
            for (std::string& s : run)
                s.clear();
            // Each run has its own line builder, as several runs may be formatted at once. For the
            // same reason a format function may only read what it shares with others and append to
            // the texts it is given.
            CLineBuilder line;
            for (size_t k = c * kRun; k < std::min(n, (c + 1) * kRun); ++k)
                format(k, line, run);
        },
        [&](size_t c) {
            // The window's messages are handled between runs, so a long listing does not freeze
            // the window.
            NVT_PumpMessages();
            write(texts[c % nWindow]);
            return true;
        });
}
} // namespace

// Handles the control points first, one after the other on this thread, then the tie points in
// three steps: rays and heights on the workers, one transformation for all the positions, and the
// lines on the workers again. The two pairs are independent, so a control pair that cannot be
// opened does not stop the tie point pair.
void WriteCheckFiles(const CProjectState& state, const SBundleRun& run, const QString& sBase, int nThreads,
                     std::vector<std::unique_ptr<ossimElevReader>>& readers)
{
    std::vector<ossimProjection*> models;
    // Plain pointers into the run, which keeps ownership; the order of run.images is the one
    // IntersectRays fills its table by.
    for (const SBundleImage& image : run.images)
        models.push_back(image.working.get());
    {
        CCheckFilePair files(sBase + ".gcps3d", sBase + ".gcpsreport", "gcpPt");
        if (files.AnyOpen())
        {
            CRPCIntersection intersection(static_cast<int>(models.size()), models.data());
            files.Header();
            for (const CGroundPt* pPoint : run.control)
            {
                // A quick way out for points that can never have two rays. IntersectRays still has
                // to count, because some of the observations may lie on images that are not used.
                if (pPoint->m_point.m_vecColl.size() < 2)
                    continue;
                const double ground[3] = {pPoint->m_dX, pPoint->m_dY, pPoint->m_dZ};
                Wml::Point3<double> w;
                if (!IntersectRays(run, intersection, pPoint->m_point.m_vecColl, w))
                    continue;
                // Only X and Y are transformed; the height of the intersection is written as it
                // comes.
                double tri[3] = {0.0, 0.0, w.Z()};
                ToProject(state, w.X(), w.Y(), tri[0], tri[1]);
                files.Point(pPoint->m_point.m_szName, ground, tri);
            }
            files.Close();
        }
    }
    CCheckFilePair files(sBase + ".tps3d", sBase + ".tpsreport", "avgPt");
    if (!files.AnyOpen())
        return;
    files.Header();
    // The rays and the surface heights on the workers; the coordinate transformations (not to be
    // shared between threads), all in one call, and the lines on this thread, in point order.
    struct SCheck
    {
        bool bIntersected = false;
        double dHeight = 0.0;
        Wml::Point3<double> tri;
    };
    const auto compute = [&](size_t t, SCheck& c) {
        const CTRPoint* pPoint = run.kept[t];
        // Set before the early returns, so that a point without an intersection is recognised in
        // commit whatever the record held before.
        c.bIntersected = false;
        // Only dropped points are passed over; one marked gross still gets its lines when its rays
        // meet.
        if (run.dropped[t] || pPoint->m_vecColl.size() < 2)
            return;
        // Built anew for each point, so no two workers share one.
        CRPCIntersection intersection(static_cast<int>(models.size()), models.data());
        if (!IntersectRays(run, intersection, pPoint->m_vecColl, c.tri))
            return;
        c.bIntersected = true;
        // The surface height above the ellipsoid, as the triangulated heights are.
        c.dHeight = ossimElevManager::instance()->getHeightAboveEllipsoid(
            ossimGpt(pPoint->m_pos.Y(), pPoint->m_pos.X(), 0.0));
    };
    std::vector<size_t> points;
    std::vector<double> heights, x, y; // per point its ground position, then its intersection
    // Appends only the points whose rays met, so a place in these lists is not an index into
    // run.kept; the list of points keeps the way back. The others get no line in either file.
    const auto commit = [&](size_t t, const SCheck& c) {
        if (t % 256 == 0)
            NVT_PumpMessages();
        if (!c.bIntersected)
            return;
        points.push_back(t);
        heights.push_back(c.dHeight);
        heights.push_back(c.tri.Z());
        x.insert(x.end(), {run.kept[t]->m_pos.X(), c.tri.X()});
        y.insert(y.end(), {run.kept[t]->m_pos.Y(), c.tri.Y()});
    };
    RunPointsInOrder<SCheck>(run.kept.size(), WorkersFor(WorkerCount(nThreads), run.kept.size(), kPointsPerWorker),
                             readers, compute, commit);
    // Has to come before the formatting below, which reads the transformed positions from several
    // threads.
    ToProjectAll(state, x, y);
    // The lines on the workers too, written here in point order.
    FormatInRuns(
        points.size(), 2, nThreads,
        [&](size_t k, CLineBuilder& line, std::vector<std::string>& texts) {
            // Each point fills two neighbouring places, ground first. If points 0, 3 and 7
            // intersected, k = 1 stands for point 3, with its ground position at index 2 and its
            // intersection at index 3. A surface height that is not finite is written as
            // NO_HEIGHT, which then also enters the height residual.
            const double ground[3] = {x[2 * k], y[2 * k], std::isfinite(heights[2 * k]) ? heights[2 * k] : NO_HEIGHT};
            const double tri[3] = {x[2 * k + 1], y[2 * k + 1], heights[2 * k + 1]};
            const char* pszName = run.kept[points[k]]->m_szName;
            texts[0] += CCheckFilePair::Format3d(pszName, ground, tri, files.Label(), line);
            texts[1] += CCheckFilePair::FormatReport(pszName, ground, tri, line);
        },
        [&](const std::vector<std::string>& texts) { files.WriteFormatted(texts[0], texts[1]); });
    files.Close();
}

// Writes the sections from top to bottom on this thread, sending only the listings with a line per
// tie point or tie observation through FormatInRuns. Each such call finishes before the next
// Printf, which keeps the sections in order. When the file cannot be opened nothing is written and
// the caller is not told.
void WriteReport(const CProjectState& state, const SBundleRun& run, const QString& sPath, int nThreads)
{
    CCrlfWriter f;
    if (!f.Open(sPath))
        return;
    const CZelTrovikSettings& s = state.m_settings;
    f.Printf("# ZelTrovik - v %s - Nerivo Software\n", Utf8(run.sVersion).c_str());
    f.Printf("# Satellite Images Bundle Adjustment Output Report\n");

    f.Printf("\nCoordinate system\n");
    f.Printf("=================\n");
    f.Printf("Projection : %s\n", Utf8(CProjectState::ProjectionTypeToName(state.m_nProjectionType)).c_str());
    f.Printf("Datum      : %s\n", Utf8(CProjectState::DatumToString(state.m_datum)).c_str());
    f.Printf("Fuse       : %s\n", Utf8(CProjectState::ZoneToString(state.m_nZone)).c_str());
    f.Printf("Units      : %s\n", Utf8(CProjectState::UnitsToString(state.m_nUnits)).c_str());

    f.Printf("\nIntersection points search parameters\n");
    f.Printf("=====================================\n");
    f.Printf("Spacing                               :  %.3lf\n", s.m_dTiePointSpacing);
    f.Printf("Template area size (pix)              :  %d\n", s.m_nTemplateSize);
    f.Printf("Search area size (pix)                :  %d\n", s.m_nSearchAreaSize);
    f.Printf("Cross correlation coefficient (0-1)   :  %.3lf\n", s.m_dCorrelationThreshold);

    f.Printf("\nIntersection points filtering parameters\n");
    f.Printf("========================================\n");
    f.Printf("Inlier threshold (pix)                   :  %d\n", static_cast<int>(s.m_dInlierThreshold));

    f.Printf("\nLeast-squares parameters\n");
    f.Printf("========================\n");
    f.Printf("Convergence limit                       :  %e\n", s.m_dConvergenceThreshold);
    f.Printf("Minimum number of iterations            :  %d\n", s.m_nMinIterations);
    f.Printf("Maximum number of iterations            :  %d\n", s.m_nMaxIterations);
    f.Printf("Standard deviation of unit weight (pix) :  %d\n", static_cast<int>(s.m_dSigma0));
    f.Printf("Manual intersection points weight       :  %.3lf\n", s.m_dManualTiePointWeight);
    f.Printf("Ground control points weight            :  %.3lf\n", s.m_dGcpWeight);


    f.Printf("\nNumber of rays per object point\n");
    f.Printf("===============================\n\n");
    f.Printf("%16s: <Image ID> ... [<number of rays>]\n\n", "<Point ID>");
    // The lines of the points, most of a large report, put together field by field on the workers.
    const auto writeText = [&f](const std::vector<std::string>& texts) { f.Write(texts[0]); };
    // Converted once, before the workers start. The list is indexed by the image number of an
    // observation, so a null image still takes a place, with an empty name, to keep later names
    // from shifting.
    std::vector<std::string> names;
    for (const CTRImage* pImage : state.m_images)
        names.push_back(pImage ? Utf8(pImage->GetName()) : std::string());
    FormatInRuns(
        run.kept.size(), 1, nThreads,
        [&](size_t t, CLineBuilder& line, std::vector<std::string>& texts) {
            const CTRPoint* pPoint = run.kept[t];
            line.Clear();
            line.Text(pPoint->m_szName, 16).Text(": ");
            int n = 0;
            // A dropped point keeps its line, with no images and [0], so the listing has a line
            // for every kept point. Otherwise the number in brackets counts the observations on
            // used images: a point seen on A and B ends in "A B [2]".
            if (!run.dropped[t])
                for (const CTRColl& obs : pPoint->m_vecColl)
                    if (run.UsedImage(obs.m_nImage) >= 0)
                    {
                        line.Text(names[static_cast<size_t>(obs.m_nImage)].c_str()).Text(" ");
                        ++n;
                    }
            texts[0] += line.Text("[").Int(n).Text("]\n").Str();
        },
        writeText);

    f.Printf("\nNumber of rays per image\n");
    f.Printf("===============================\n\n");
    f.Printf("%16s: <number of rays>\n\n", "<Image ID>");
    for (const SBundleImage& image : run.images)
        f.Printf("%16s: %d\n", Utf8(image.pImage->GetName()).c_str(),
                 static_cast<int>(run.tieKeysOfImage[image.nProjectIndex].size() + image.controlKeys.size()));

    f.Printf("\nData defined for adjustment\n");
    f.Printf("===========================\n\n");
    f.Printf("Images                : %d\n", static_cast<int>(run.images.size()));
    // The total covers control points and tie points; check points have only their own line below.
    f.Printf("Object points (total) : %d\n", static_cast<int>(run.control.size() + run.kept.size()));
    f.Printf("Intersection points   : %d\n", static_cast<int>(run.kept.size()));
    f.Printf("Control points        : %d\n", static_cast<int>(run.control.size()));
    f.Printf("Check points          : %d\n", static_cast<int>(run.check.size()));

    f.Printf("\n===============================================\n");
    f.Printf("*** Iteration criterion limit has been reached.\n");
    f.Printf("===============================================\n\n");
    f.Printf("Number of iterations: %d\n", run.nIterations);
    f.Printf("Total cpu time for bundle adjustment : %.1lf\n\n", run.dElapsedSeconds);

    f.Printf("\nObject point coordinates\n");
    f.Printf("========================\n");
    f.Printf("Object point type:\n");
    f.Printf("in=intersection, co=control point, ch=check point, ni=not intersected\n\n");
    f.Printf("%16s %16s %16s %16s %10s\n\n", "Point ID", "X/m", "Y/m", "Z/m", "Point Type");
    std::vector<double> xs, ys;
    // Dropped points go in as well, although their coordinates are not printed, so that index t
    // means the same point in xs, ys and run.kept.
    for (const CTRPoint* pPoint : run.kept)
    {
        xs.push_back(pPoint->m_pos.X());
        ys.push_back(pPoint->m_pos.Y());
    }
    ToProjectAll(state, xs, ys);
    FormatInRuns(
        run.kept.size(), 1, nThreads,
        [&](size_t t, CLineBuilder& line, std::vector<std::string>& texts) {
            const CTRPoint* pPoint = run.kept[t];
            line.Clear();
            line.Text(pPoint->m_szName, 16).Text(" ");
            // A point that left the run has no ground position: (0, 0, 0) is not one.
            if (run.dropped[t])
                line.Text("-", 16).Text(" ").Text("-", 16).Text(" ").Text("-", 16).Text(" ").Text("ni", 10);
            else
                line.Fixed(xs[t], 16, 6).Text(" ").Fixed(ys[t], 16, 6).Text(" ").Fixed(pPoint->m_pos.Z(), 16, 6)
                    .Text(" ").Text("in", 10);
            texts[0] += line.Text("\n").Str();
        },
        writeText);
    for (const CGroundPt* pPoint : run.control)
        f.Printf("%16s %16.6lf %16.6lf %16.6lf %10s\n", pPoint->m_point.m_szName, pPoint->m_dX + pPoint->m_dResX,
                 pPoint->m_dY + pPoint->m_dResY, pPoint->m_dZ + pPoint->m_dResZ, "co");
    for (const CGroundPt* pPoint : run.check)
        f.Printf("%16s %16.6lf %16.6lf %16.6lf %10s\n", pPoint->m_point.m_szName, pPoint->m_dX + pPoint->m_dResX,
                 pPoint->m_dY + pPoint->m_dResY, pPoint->m_dZ + pPoint->m_dResZ, "ch");

    SResidualSums total;
    bool bFirst = true;
    for (const SBundleImage& image : run.images)
    {
        NVT_PumpMessages();
        // The heading is written with the first image, so a run without images does not get an
        // empty section.
        if (bFirst)
        {
            f.Printf("\nResiduals of image coords\n");
            f.Printf("=========================\n");
            bFirst = false;
        }
        f.Printf("\nImage ID : %s\n\n", Utf8(image.pImage->GetName()).c_str());
        f.Printf("%16s %12s %12s %12s %10s\n\n", "Point ID", "vx/pix", "vy/pix", "|v|/pix", "Point Type");
        const std::vector<CPointKey>& keys = run.tieKeysOfImage[image.nProjectIndex];
        // Finds the stored residual of a tie observation, or null when the point was dropped or
        // the key points past its observations. The listing and the sums both go through it, so
        // they cover the same observations.
        const auto residual = [&run](const CPointKey& key) -> const Wml::Point3<double>* {
            const CTRPoint* pPoint = run.kept[key.first];
            if (run.dropped[key.first] || key.second >= static_cast<int>(pPoint->m_vecColl.size()))
                return nullptr;
            return &pPoint->m_vecColl[key.second].m_residual;
        };
        FormatInRuns(
            keys.size(), 1, nThreads,
            [&](size_t k, CLineBuilder& line, std::vector<std::string>& texts) {
                const Wml::Point3<double>* v = residual(keys[k]);
                // Nothing is appended, so such a key leaves no line.
                if (!v)
                    return;
                line.Clear();
                line.Text(run.kept[keys[k].first]->m_szName, 16).Text(" ").Fixed(v->X(), 12, 6).Text(" ");
                line.Fixed(v->Y(), 12, 6).Text(" ").Fixed(v->Z(), 12, 6).Text(" ").Text("in", 10);
                texts[0] += line.Text("\n").Str();
            },
            writeText);
        SResidualSums sums;
        // A second pass on this thread: adding up inside the formatter would have several workers
        // changing the same sums.
        for (const CPointKey& key : keys)
            if (const Wml::Point3<double>* v = residual(key))
                sums.Add(v->X(), v->Y());
        // Projects a ground point through the image's working model, writes its row and returns
        // the two differences, computed minus measured, so the caller decides whether they count.
        // The height is taken from the point itself; longitude and latitude must already be WGS84.
        auto groundRow = [&](const CGroundPt& point, const CTRColl& obs, double lon, double lat, const char* type) {
            ossimDpt p;
            image.working->worldToLineSample(ossimGpt(lat, lon, point.m_dZ), p);
            const double vx = p.x - obs.m_pt.X(), vy = p.y - obs.m_pt.Y();
            f.Printf("%16s %12.6lf %12.6lf %12.6lf %10s\n", point.m_point.m_szName, vx, vy, std::hypot(vx, vy), type);
            return std::pair<double, double>(vx, vy);
        };
        for (const CPointKey& key : image.controlKeys)
        {
            const CGroundPt& point = *run.control[key.first];
            // The control points' WGS84 positions are already in the run, so unlike the check
            // points below they need no transformation here.
            const Wml::Point3<double>& w = run.controlWgs84[key.first];
            const auto v = groundRow(point, point.m_point.m_vecColl[key.second], w.X(), w.Y(), "co");
            sums.Add(v.first, v.second);
        }
        for (const CPointKey& key : image.checkKeys)
        {
            const CGroundPt& point = *run.check[key.first];
            double lon = 0.0, lat = 0.0;
            if (ToWgs84(state, point.m_dX, point.m_dY, lon, lat))
                groundRow(point, point.m_point.m_vecColl[key.second], lon, lat, "ch");
        }
        f.Printf("\nNumber of points     : %d\n", sums.n);
        f.Printf("RMS of residuals     : %12.6lf %12.6lf\n", sums.Mean(sums.absX), sums.Mean(sums.absY));
        f.Printf("Average of residuals : %12.6lf %12.6lf\n", sums.Mean(sums.sumX), sums.Mean(sums.sumY));
        // Adding sums, not means, gives each observation the same weight in the summary. Two
        // observations with a sum of 4 and eight with a sum of 4 make 8 / 10 = 0.8, whereas
        // averaging the means 2 and 0.5 would make 1.25.
        total.n += sums.n;
        total.absX += sums.absX;
        total.absY += sums.absY;
        total.sumX += sums.sumX;
        total.sumY += sums.sumY;
    }

    f.Printf("\nSummary for all image points of all images\n");
    f.Printf("==========================================\n\n");
    f.Printf("Total number of points : %d\n", total.n);
    f.Printf("                         %12s %12s\n", "vx/pix", "vy/pix");
    f.Printf("RMS of residuals       : %12.6lf %12.6lf\n", total.Mean(total.absX), total.Mean(total.absY));
    f.Printf("Average of residuals   : %12.6lf %12.6lf\n", total.Mean(total.sumX), total.Mean(total.sumY));

    // Shared by control and check points, with the underline passed in to match the length of the
    // title. An empty list leaves out the whole section, title included.
    auto groundSection = [&](const std::vector<CGroundPt*>& points, const char* title, const char* rule) {
        if (points.empty())
            return;
        f.Printf("\n\n%s\n", title);
        f.Printf("%s\n\n", rule);
        f.Printf("%16s %16s %16s %16s %12s %12s %12s\n\n", "Point ID", "X/m", "Y/m", "Z/m", "vX/m", "vY/m", "vZ/m");
        for (const CGroundPt* p : points)
            f.Printf("%16s %16.6lf %16.6lf %16.6lf %12.6lf %12.6lf %12.6lf\n", p->m_point.m_szName, p->m_dX, p->m_dY,
                     p->m_dZ, p->m_dResX, p->m_dResY, p->m_dResZ);
    };
    groundSection(run.control, "Control point residuals", "=======================");
    groundSection(run.check, "Check point residuals", "=====================");

    // What the run left out, when it left out anything or kept observations above the threshold.
    const SLeftOut& out = run.leftOut;
    bool bAnything = out.nRejectedPoints > 0 || out.nGrossPoints > 0 || out.nOffDataPoints > 0 || !out.named.empty();
    // An image whose observations all took part can still ask for the section, when one of them
    // lies above the inlier threshold.
    for (const SImageLeftOut& s : out.images)
        bAnything = bAnything || s.nAbove > 0;
    if (bAnything)
    {
        f.Printf("\n\nObservations left out\n");
        f.Printf("=====================\n\n");
        for (const QString& sLine : LeftOutLines(run))
            f.Printf("%s\n", Utf8(sLine).c_str());
        const QStringList warnings = LeftOutWarnings(run);
        // The named observations can appear twice in the section, once among the lines above and
        // again here, because LeftOutWarnings repeats them.
        if (!warnings.isEmpty())
        {
            f.Printf("\nWarnings\n\n");
            for (const QString& sLine : warnings)
                f.Printf("%s\n", Utf8(sLine).c_str());
        }
    }
    f.Close();
}
