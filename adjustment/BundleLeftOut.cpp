/*
 * Sorts the observations of a finished run into those that took part and those left out, then
 * turns the figures into text. SummariseLeftOut must come first: it fills run.leftOut, which
 * LeftOutLines and LeftOutWarnings only read. Tie points are judged by the residuals stored with
 * their observations, while control and check points are projected again through the working
 * models. LeftOutWarnings reuses the closing lines of LeftOutLines, so the two depend on the same
 * line order.
 */
#include "adjustment/BundleLeftOut.h"

#include "adjustment/BundleRun.h"
#include "adjustment/GrossLimit.h"
#include "project/GroundPt.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>

namespace
{
// Fixed notation with three decimals: 1.23456 becomes 1.235.
QString Pix(double d)
{
    return QString::number(d, 'f', 3);
}

/// The residual length of an observation of a ground position through the image's model.
double GroundResidual(const SBundleImage& image, double lon, double lat, double h, const CTRColl& obs)
{
    ossimDpt p;
    // ossimGpt takes the latitude first, the reverse of the order of this function's arguments.
    image.working->worldToLineSample(ossimGpt(lat, lon, h), p);
    return std::hypot(p.x - obs.m_pt.X(), p.y - obs.m_pt.Y());
}

/// The gross limit the run judged by; the inlier threshold when it judged by none (one iteration).
double Limit(const SLeftOut& out)
{
    // With a gross limit of 0 and an inlier threshold of 2 the text says 2.000; with a gross limit
    // of 5.5 it says 5.500.
    return std::max(out.dGrossLimit, out.dInlier);
}
} // namespace

// Works in three passes: tie points from their stored residuals, control points through the
// working models, then check points image by image. The first two feed the counts per image; all
// three can add to the named observations, which therefore come out in that order.
void SummariseLeftOut(const CProjectState& state, SBundleRun& run)
{
    SLeftOut& out = run.leftOut;
    // The images are sized like run.images, so one index serves both. The reset below does not
    // touch nRejected, and nRejectedPoints and dRejectLimit are not set here either: the text
    // functions print what run.leftOut already holds for them.
    out.images.resize(run.images.size());
    out.named.clear();
    out.dGrossLimit = run.dGrossLimit;
    out.dInlier = state.m_settings.m_dInlierThreshold;
    out.nGrossPoints = 0;
    out.nOffDataPoints = 0;
    for (SImageLeftOut& image : out.images)
        image.nRows = image.nAbove = image.nGross = image.nOffData = 0, image.dWorst = 0.0;
    // Counts one observation that took part. The comparison is strict, so with a threshold of 2 a
    // residual of exactly 2.0 is not above it.
    const auto took = [&](SImageLeftOut& image, double v) {
        ++image.nRows;
        image.nAbove += v > out.dInlier ? 1 : 0;
        image.dWorst = std::max(image.dWorst, v);
    };
    for (size_t t = 0; t < run.kept.size(); ++t)
    {
        // An entry with a negative kind adds to none of the counts here.
        if (run.keptKind[t] < 0)
            continue;
        const CTRPoint& point = *run.kept[t];
        // Being dropped goes before being gross: a point with both marks counts once, as off the
        // elevation data. The observation counts below follow the same order.
        out.nOffDataPoints += run.dropped[t] ? 1 : 0;
        out.nGrossPoints += !run.dropped[t] && run.gross[t] ? 1 : 0;
        int nWorst = -1; // the used image of the largest residual of a gross point
        double dWorst = 0.0;
        for (const CTRColl& obs : point.m_vecColl)
        {
            const int u = run.UsedImage(obs.m_nImage);
            if (u < 0)
                continue;
            SImageLeftOut& image = out.images[static_cast<size_t>(u)];
            if (run.dropped[t])
                ++image.nOffData;
            else if (!run.gross[t])
                took(image, obs.m_residual.Z());
            else
            {
                ++image.nGross;
                // Residuals of 4, 9 and 6 pix name the image of the 9. An equal residual later on
                // does not replace the first, and a point whose residuals are all 0 names no
                // image.
                if (obs.m_residual.Z() > dWorst)
                    dWorst = obs.m_residual.Z(), nWorst = u;
            }
        }
        // One wrong click pulls the point's ground position, and with it the residuals of its
        // other observations: the largest is the one named.
        if (run.keptKind[t] == 1 && nWorst >= 0)
            out.named.push_back({QStringLiteral("Manual tie point"), QString::fromUtf8(point.m_szName),
                                 run.images[static_cast<size_t>(nWorst)].pImage->GetName(), dWorst, true});
    }
    for (size_t g = 0; g < run.control.size(); ++g)
    {
        const CGroundPt& point = *run.control[g];
        const Wml::Point3<double>& w = run.controlWgs84[g];
        for (size_t k = 0; k < point.m_point.m_vecColl.size(); ++k)
        {
            const CTRColl& obs = point.m_point.m_vecColl[k];
            const int u = run.UsedImage(obs.m_nImage);
            if (u < 0)
                continue;
            const SBundleImage& image = run.images[static_cast<size_t>(u)];
            const double v = GroundResidual(image, w.X(), w.Y(), w.Z(), obs);
            // controlGross runs parallel to the point's observations, so k has to index both.
            const bool bLeftOut = run.controlGross[g][k] != 0;
            if (!bLeftOut)
                took(out.images[static_cast<size_t>(u)], v);
            // An observation of a control point is named for either of two reasons, being left out
            // or being kept above the threshold; bLeftOut tells the text functions which.
            if (bLeftOut || v > out.dInlier)
                out.named.push_back({QStringLiteral("Ground control point"), QString::fromUtf8(point.m_point.m_szName),
                                     image.pImage->GetName(), v, bLeftOut});
        }
    }
    // A check point takes no part in the fit, and without control points its residual is the
    // block's absolute error: it is a blunder where it disagrees with the image's other check points.
    for (size_t u = 0; u < run.images.size(); ++u)
    {
        const SBundleImage& image = run.images[u];
        std::vector<const CGroundPt*> points;
        std::vector<double> dx, dy;
        // The first number of a key picks the point in run.check, the second the observation
        // within that point.
        for (const CPointKey& key : image.checkKeys)
        {
            const CGroundPt& point = *run.check[static_cast<size_t>(key.first)];
            double lon = point.m_dX, lat = point.m_dY;
            if (!state.m_pProjectToWgs84 || !state.m_pProjectToWgs84->Transform(1, &lon, &lat))
                continue;
            const CTRColl& obs = point.m_point.m_vecColl[static_cast<size_t>(key.second)];
            ossimDpt p;
            image.working->worldToLineSample(ossimGpt(lat, lon, point.m_dZ), p);
            // A position the model cannot project is skipped before the three vectors grow, so
            // they stay parallel and no NaN reaches the comparison of the offsets.
            if (p.hasNans())
                continue;
            points.push_back(&point);
            dx.push_back(p.x - obs.m_pt.X());
            dy.push_back(p.y - obs.m_pt.Y());
        }
        const std::vector<char> outlying = OutlyingOffsets(dx, dy, out.dInlier);
        for (size_t j = 0; j < points.size(); ++j)
            if (outlying[j])
                out.named.push_back({QStringLiteral("Check point"), QString::fromUtf8(points[j]->m_point.m_szName),
                                     image.pImage->GetName(), std::hypot(dx[j], dy[j]), false});
    }
}

// The order is fixed: the image lines, one line for the tie points, then one line per named
// observation. LeftOutWarnings counts back from the end, so nothing may follow the named ones.
QStringList LeftOutLines(const SBundleRun& run)
{
    const SLeftOut& out = run.leftOut;
    QStringList lines;
    for (size_t u = 0; u < run.images.size() && u < out.images.size(); ++u)
    {
        const SImageLeftOut& s = out.images[u];
        lines << QStringLiteral("Image %1: %2 observations took part, %3 of them above the inlier threshold of %4 pix "
                                "(largest %5 pix); left out: %6 as gross (above %7 pix), %8 rejected by their last "
                                "residual (above %9 pix), %10 off the elevation data")
                     .arg(run.images[u].pImage->GetName())
                     .arg(s.nRows)
                     .arg(s.nAbove)
                     .arg(Pix(out.dInlier), Pix(s.dWorst))
                     .arg(s.nGross)
                     .arg(Pix(Limit(out)))
                     .arg(s.nRejected)
                     .arg(Pix(out.dRejectLimit))
                     .arg(s.nOffData);
    }
    lines << QStringLiteral("Tie points: %1 took part, %2 of them left out as gross (above %3 pix), %4 left the run "
                            "off the elevation data; %5 rejected by their last residual (above %6 pix)")
                 .arg(run.kept.size())
                 .arg(out.nGrossPoints)
                 .arg(Pix(Limit(out)))
                 .arg(out.nOffDataPoints)
                 .arg(out.nRejectedPoints)
                 .arg(Pix(out.dRejectLimit));
    for (const SNamedObservation& n : out.named)
    {
        // The flag is tested before the kind. Manual tie points are named only when left out, so
        // the last branch serves control points alone. The kind is compared as text and must match
        // the literal used in SummariseLeftOut.
        if (n.bLeftOut)
            lines << QStringLiteral("%1 %2 on image %3 left out: residual %4 pix").arg(n.sKind, n.sPoint, n.sImage,
                                                                                     Pix(n.dResidual));
        else if (n.sKind == QStringLiteral("Check point"))
            lines << QStringLiteral("%1 %2 on image %3: residual %4 pix, unlike those of the image's other check points")
                         .arg(n.sKind, n.sPoint, n.sImage, Pix(n.dResidual));
        else
            lines << QStringLiteral("%1 %2 on image %3 kept with a residual of %4 pix, above the inlier threshold")
                         .arg(n.sKind, n.sPoint, n.sImage, Pix(n.dResidual));
    }
    return lines;
}

QStringList LeftOutWarnings(const SBundleRun& run)
{
    const SLeftOut& out = run.leftOut;
    QStringList warnings;
    // The rejected points are added to the kept ones to give the total. Points off the elevation
    // data do not add to nLeftOut.
    const int nTotal = static_cast<int>(run.kept.size()) + out.nRejectedPoints;
    const int nLeftOut = out.nGrossPoints + out.nRejectedPoints;
    // Whole numbers avoid a rounded third: of 100 points, 33 left out give 99 and no warning, 34
    // give 102 and a warning.
    if (nTotal > 0 && 3 * nLeftOut > nTotal)
        warnings << QStringLiteral("%1 of %2 tie points left out: %3 as gross (above %4 pix), %5 rejected by their "
                                   "last residual (above %6 pix)")
                        .arg(nLeftOut)
                        .arg(nTotal)
                        .arg(out.nGrossPoints)
                        .arg(Pix(Limit(out)))
                        .arg(out.nRejectedPoints)
                        .arg(Pix(out.dRejectLimit));
    for (size_t u = 0; u < run.images.size() && u < out.images.size(); ++u)
    {
        const SImageLeftOut& s = out.images[u];
        // One of three observations above the threshold gives 3 against 3 and passes; one of two
        // gives 3 against 2 and warns.
        if (s.nRows > 0 && 3 * s.nAbove > s.nRows)
            warnings << QStringLiteral("Image %1: %2 of the %3 observations that took part have a residual above the "
                                       "inlier threshold of %4 pix (largest %5 pix)")
                            .arg(run.images[u].pImage->GetName())
                            .arg(s.nAbove)
                            .arg(s.nRows)
                            .arg(Pix(out.dInlier), Pix(s.dWorst));
    }
    const QStringList lines = LeftOutLines(run);
    // The named observations are the last lines, in the order of out.named.
    for (qsizetype j = 0; j < static_cast<qsizetype>(out.named.size()); ++j)
        warnings << lines[lines.size() - static_cast<qsizetype>(out.named.size()) + j];
    return warnings;
}
