/*
 * Projects ground points into the image with ratios of cubic polynomials in normalised longitude,
 * latitude and height, and inverts that mapping by iteration. Setting the coefficients rebuilds,
 * in this order, the interleaved table that evaluate reads, the ground domain and inverse
 * polynomial that start and bound lineSampleHeightToWorld, the reference point and, on request,
 * the ground sample distance. Projection onto terrain repeats lineSampleHeightToWorld at heights
 * from ossimElevManager. New coefficients or a new image size also drop the cached terrain height.
 * saveState and loadState carry the model to and from a keyword list.
 */
#include "ossim/projection/ossimRpcModel.h"

#include "ossim/base/ossimKeywordlist.h"
#include "ossim/elevation/ossimElevManager.h"

#include <cstdio>

#include <Eigen/SVD>

#include <algorithm>
#include <limits>

namespace
{
// Two doubles in one SSE register; may alias the double arrays it is loaded from.
using v2d = double __attribute__((vector_size(16), may_alias));

// RPC00A term index -> RPC00B term index.
constexpr int kAtoB[20] = {0, 1, 2, 3, 4, 5, 6, 10, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// Same order as the sets arrays in saveState and loadState, which index both with one counter;
// reordering one alone would swap polynomials.
const char* const kCoeffKeys[4] = {"line_num_coeff_", "line_den_coeff_", "samp_num_coeff_", "samp_den_coeff_"};

struct AdjustParam
{
    const char* description;
    double sigma;
    const char* units;
};
// The neutral adjustment an RPC keyword list carries; its parameters stay 0.
constexpr AdjustParam kAdjustParams[5] = {{"intrack_offset", 50.0, "pixel"},
                                          {"crtrack_offset", 50.0, "pixel"},
                                          {"intrack_scale", 50.0, "unknown"},
                                          {"crtrack_scale", 50.0, "unknown"},
                                          {"map_rotation", 0.1, "degrees"}};

// Longitude difference folded into [-180, 180], so models near the antimeridian evaluate.
double lonDelta(double lon, double lonOffset)
{
    // Example: longitude -179.5 against an offset of 179.8 gives -359.3, folded to 0.7 degrees.
    // One fold is enough while the difference stays within 540 degrees.
    double d = lon - lonOffset;
    if (d > 180.0)
        d -= 360.0;
    else if (d < -180.0)
        d += 360.0;
    return d;
}

// Pads the coefficient index, so term 3 is stored as line_num_coeff_03.
std::string twoDigits(int i)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", i);
    return buf;
}
}

// A constant denominator term of 1 keeps both denominators at 1 in the normalised origin, where
// the other terms vanish. The table has to be filled before the inverse is fitted, since the fit
// evaluates the model.
ossimRpcModel::ossimRpcModel()
{
    theRpc.lineDenCoef[0] = 1.0;
    theRpc.sampDenCoef[0] = 1.0;
    updateCoefficientTable();
    updateInverseApproximation();
}

// Puts each numerator next to its denominator, term by term, so that evaluate can load the pair as
// one two-lane value. Has to run after any change to the coefficients in theRpc, because evaluate
// reads this table and not theRpc.
void ossimRpcModel::updateCoefficientTable()
{
    for (int i = 0; i < 20; ++i)
    {
        theCoef[i][0] = theRpc.sampNumCoef[i];
        theCoef[i][1] = theRpc.sampDenCoef[i];
        theCoef[i][2] = theRpc.lineNumCoef[i];
        theCoef[i][3] = theRpc.lineDenCoef[i];
    }
}

// The 20 cubic terms in RPC00B order. The order is shared with the coefficient table, with the
// derivative lists in evaluate and with the hand-written sums in lineSampleHeightToWorld, so a
// change here has to be made in all of them. The inverse polynomial uses the same terms with
// (sample, line, height) in place of (longitude, latitude, height).
void ossimRpcModel::computeTerms(double x, double y, double z, double t[20])
{
    t[0] = 1.0;
    t[1] = x;
    t[2] = y;
    t[3] = z;
    t[4] = x * y;
    t[5] = x * z;
    t[6] = y * z;
    t[7] = x * x;
    t[8] = y * y;
    t[9] = z * z;
    t[10] = x * y * z;
    t[11] = x * x * x;
    t[12] = x * y * y;
    t[13] = x * z * z;
    t[14] = x * x * y;
    t[15] = y * y * y;
    t[16] = y * z * z;
    t[17] = x * x * z;
    t[18] = y * y * z;
    t[19] = z * z * z;
}

// Takes and returns normalised values; callers apply the offsets and scales. The derivatives, by L
// in element 0 and by P in element 1, are computed only when both pointers are given, which keeps
// plain evaluations cheap. The table is read through v2d pointers, so it must be aligned to 16
// bytes. A zero denominator gives an infinite or NaN result, which the iterating callers test for.
void ossimRpcModel::evaluate(double L, double P, double H, double& samp, double& line, double* dSamp,
                             double* dLine) const
{
    double t[20];
    computeTerms(L, P, H, t);
    // Two-lane sums (numerator and denominator side by side) that the compiler keeps in SSE
    // registers: one pass over the terms, no chain of dependent additions through memory.
    const auto* c = reinterpret_cast<const v2d(*)[2]>(theCoef);
    // Even and odd terms in separate sums halve the chain of dependent additions.
    v2d s = {0.0, 0.0}, s2 = {0.0, 0.0};
    v2d l = {0.0, 0.0}, l2 = {0.0, 0.0};
    for (int i = 0; i < 20; i += 2)
    {
        s += t[i] * c[i][0];
        l += t[i] * c[i][1];
        s2 += t[i + 1] * c[i + 1][0];
        l2 += t[i + 1] * c[i + 1][1];
    }
    s += s2;
    l += l2;
    // Lane 0 is the numerator, lane 1 the denominator.
    samp = s[0] / s[1];
    line = l[0] / l[1];
    if (!dSamp || !dLine)
        return;
    // Partial derivatives of the terms by L and by P.
    const double dL[20] = {0, 1, 0, 0, P, H, 0, 2 * L, 0, 0, P * H, 3 * L * L, P * P, H * H, 2 * L * P, 0, 0,
                           2 * L * H, 0, 0};
    const double dP[20] = {0, 0, 1, 0, L, 0, H, 0, 2 * P, 0, L * H, 0, 2 * L * P, 0, L * L, 3 * P * P, H * H, 0,
                           2 * P * H, 0};
    v2d sL = {0.0, 0.0}, lL = {0.0, 0.0}, sP = {0.0, 0.0}, lP = {0.0, 0.0};
    for (int i = 0; i < 20; ++i)
    {
        sL += dL[i] * c[i][0];
        lL += dL[i] * c[i][1];
        sP += dP[i] * c[i][0];
        lP += dP[i] * c[i][1];
    }
    // Quotient rule with the ratio already known: (n' - ratio * d') / d. With n = 6, d = 2, n' = 4
    // and d' = 1 the ratio is 3 and the derivative (4 - 3) / 2 = 0.5, the same as (4 * 2 - 6 * 1)
    // / 4.
    dSamp[0] = (sL[0] - samp * sL[1]) / s[1];
    dSamp[1] = (sP[0] - samp * sP[1]) / s[1];
    dLine[0] = (lL[0] - line * lL[1]) / l[1];
    dLine[1] = (lP[0] - line * lP[1]) / l[1];
}

void ossimRpcModel::worldToLineSample(const ossimGpt& gp, ossimDpt& ip) const
{
    if (gp.hasNans())
    {
        ip.makeNan();
        return;
    }
    // Offsets and scales bring the ground point near the range -1 to 1: latitude 40.05 with offset
    // 40 and scale 0.1 gives P = 0.5. Points far outside that range are still evaluated, but there
    // the polynomials extrapolate.
    const double L = lonDelta(gp.lon, theRpc.lonOffset) / theRpc.lonScale;
    const double P = (gp.lat - theRpc.latOffset) / theRpc.latScale;
    const double H = (gp.hgt - theRpc.hgtOffset) / theRpc.hgtScale;
    double s = 0.0;
    double l = 0.0;
    evaluate(L, P, H, s, l, nullptr, nullptr);
    ip.x = s * theRpc.sampScale + theRpc.sampOffset;
    ip.y = l * theRpc.lineScale + theRpc.lineOffset;
}

// Finds the normalised (L, P) whose projection at height h hits the image point. Three attempts
// follow one another: quick corrections from the fitted inverse, exact Newton steps from wherever
// those led, and a fresh Newton run from the domain's centre. The result stays NaN in all three
// coordinates when none gives an acceptable root, so callers test the point instead of a return
// value.
void ossimRpcModel::lineSampleHeightToWorld(const ossimDpt& ip, const double& h, ossimGpt& gp) const
{
    gp = ossimGpt(ossim::nan(), ossim::nan(), ossim::nan());
    if (ip.hasNans() || std::isnan(h))
        return;
    // The iteration works in normalised image units; multiplying by the absolute scales below
    // turns its errors back into pixels.
    const double targetS = (ip.x - theRpc.sampOffset) / theRpc.sampScale;
    const double targetL = (ip.y - theRpc.lineOffset) / theRpc.lineScale;
    const double H = (h - theRpc.hgtOffset) / theRpc.hgtScale;
    // Converged when the image point is met within 1e-9 pixel on both axes.
    constexpr double kTolerance = 1e-9;
    const double sampScale = std::abs(theRpc.sampScale);
    const double lineScale = std::abs(theRpc.lineScale);
    const GroundDomain& d = theDomain;
    // A root counts only on the ground the image covers.
    const auto accept = [&](double L, double P) {
        // Tested before gp is written, so a rejected root leaves the NaN result in place. Without
        // a valid domain any root is taken.
        if (d.valid && !(L >= d.minL && L <= d.maxL && P >= d.minP && P <= d.maxP))
            return false;
        gp.lat = P * theRpc.latScale + theRpc.latOffset;
        gp.lon = L * theRpc.lonScale + theRpc.lonOffset;
        gp.hgt = h;
        return true;
    };

    // Start from the fitted inverse polynomial and correct with its Jacobian at the target
    // (one plain evaluation per step). Where that does not converge quickly (far outside the
    // fitted region), Newton steps with the model's exact Jacobian take over.
    double L = d.centreL;
    double P = d.centreP;
    double j[2][2] = {{0.0, 0.0}, {0.0, 0.0}}; // d(L, P) / d(sample, line), normalised
    const InverseApproximation& a = theInverse;
    const bool haveInverse = a.valid;
    if (haveInverse)
    {
        // Maps the target into the box the inverse was fitted over, where u, v and w run from -1
        // to 1. Points outside it still get a start value, only a poorer one.
        const double u = (targetS - a.sampCentre) / a.sampRange;
        const double v = (targetL - a.lineCentre) / a.lineRange;
        const double w = H / a.hgtRange;
        double t[20];
        computeTerms(u, v, w, t);
        // (L, P) pairs side by side, as in evaluate(); the derivative sums written out over
        // their non-zero terms and grouped to keep the addition chains short.
        const auto* c = reinterpret_cast<const v2d*>(a.lp);
        v2d lp0 = {0.0, 0.0}, lp1 = {0.0, 0.0};
        for (int i = 0; i < 20; i += 2)
        {
            lp0 += t[i] * c[i];
            lp1 += t[i + 1] * c[i + 1];
        }
        const v2d lp = lp0 + lp1;
        // Derivatives of the (L, P) pair by u, and in jv by v, reusing the products in t: t[6] is
        // v * w, t[7] is u * u, and so on.
        const v2d ju = ((c[1] + v * c[4]) + (w * c[5] + 2 * u * c[7])) +
                       ((t[6] * c[10] + 3 * t[7] * c[11]) + (t[8] * c[12] + t[9] * c[13])) +
                       (2 * t[4] * c[14] + 2 * t[5] * c[17]);
        const v2d jv = ((c[2] + u * c[4]) + (w * c[6] + 2 * v * c[8])) +
                       ((t[5] * c[10] + 2 * t[4] * c[12]) + (t[7] * c[14] + 3 * t[8] * c[15])) +
                       (t[9] * c[16] + 2 * t[6] * c[18]);
        L = lp[0];
        P = lp[1];
        // Chain rule: u changes by 1 / sampRange per normalised sample, v by 1 / lineRange per
        // normalised line.
        j[0][0] = ju[0] / a.sampRange;
        j[0][1] = jv[0] / a.lineRange;
        j[1][0] = ju[1] / a.sampRange;
        j[1][1] = jv[1] / a.lineRange;
    }
    double previousError = std::numeric_limits<double>::infinity();
    // Where rounding keeps the error just above the tolerance, the best point met is taken when
    // it is within kStallTolerance.
    constexpr double kStallTolerance = 1e-6;
    double bestError = std::numeric_limits<double>::infinity();
    double bestL = 0.0;
    double bestP = 0.0;
    for (int iter = 0; iter < 40; ++iter)
    {
        // Up to four steps, iterations 0 to 3, reuse the fixed Jacobian of the inverse; from the
        // fifth on, or at once without an inverse, each step computes the exact derivatives.
        const bool newton = !haveInverse || iter >= 4;
        double s = 0.0;
        double l = 0.0;
        double ds[2];
        double dl[2];
        evaluate(L, P, H, s, l, newton ? ds : nullptr, newton ? dl : nullptr);
        const double fs = s - targetS;
        const double fl = l - targetL;
        const double error = std::max(std::abs(fs) * sampScale, std::abs(fl) * lineScale);
        if (error <= kTolerance)
        {
            if (accept(L, P))
                return;
            // A root outside the accepted ground belongs to another branch of the polynomials;
            // more steps from here would stay on it, so the restart from the centre takes over.
            break;
        }
        // Kept because later steps can move away again through rounding; the stall check after the
        // loop uses this point.
        if (error < bestError)
        {
            bestError = error;
            bestL = L;
            bestP = P;
        }
        if (newton)
        {
            // Cramer's rule for the 2 x 2 system of image errors. A zero or non-finite determinant
            // gives no usable step.
            const double det = ds[0] * dl[1] - ds[1] * dl[0];
            if (!std::isfinite(det) || det == 0.0)
                break;
            L -= (fs * dl[1] - fl * ds[1]) / det;
            P -= (ds[0] * fl - dl[0] * fs) / det;
        }
        else
        {
            L -= j[0][0] * fs + j[0][1] * fl;
            P -= j[1][0] * fs + j[1][1] * fl;
            // The steps contract the error by error / previousError each; once that ratio is
            // small, the error after this step is predicted without another evaluation. The
            // first step has no ratio yet (previousError is infinite, the ratio 0).
            const double ratio = error / previousError;
            // Example: errors of 1e-3 and then 1e-7 pixel give a ratio of 1e-4 and a predicted
            // error of 1e-11, just at the limit, a hundred times below the tolerance. The point
            // after the step is then returned unchecked, which saves one evaluation per projected
            // point.
            if (std::isfinite(previousError) && ratio < 1e-2 && error * ratio <= kTolerance * 1e-2 &&
                std::isfinite(L) && std::isfinite(P) && accept(L, P))
                return;
        }
        if (!std::isfinite(L) || !std::isfinite(P))
            break;
        previousError = error;
    }
    if (bestError <= kStallTolerance && accept(bestL, bestP))
        return;
    if (!haveInverse && !d.valid)
        return;
    // Far outside the fitted region the start can lead the steps astray, or to another root;
    // Newton steps from the root of the domain's centre then find the point.
    L = d.centreL;
    P = d.centreP;
    // The second call makes no step: with 0 iterations it only tests whether the point where the
    // first run ended meets the looser tolerance.
    if (newtonSolve(targetS, targetL, H, L, P, kTolerance, 40) ||
        newtonSolve(targetS, targetL, H, L, P, kStallTolerance, 0))
        accept(L, P);
}

// Plain Newton iteration with L and P as start value and result. On false they hold the last point
// reached, which may be unusable or not finite. It reads neither theInverse nor theDomain, so
// updateInverseApproximation can call it while both are being rebuilt. The tolerance is in pixels,
// although the targets are normalised.
bool ossimRpcModel::newtonSolve(double targetS, double targetL, double H, double& L, double& P, double tolerance,
                                int maxIterations) const
{
    const double sampScale = std::abs(theRpc.sampScale);
    const double lineScale = std::abs(theRpc.lineScale);
    for (int iter = 0; iter <= maxIterations; ++iter)
    {
        double s = 0.0, l = 0.0, ds[2], dl[2];
        evaluate(L, P, H, s, l, ds, dl);
        const double fs = s - targetS;
        const double fl = l - targetL;
        const double error = std::max(std::abs(fs) * sampScale, std::abs(fl) * lineScale);
        if (error <= tolerance)
            return true;
        const double det = ds[0] * dl[1] - ds[1] * dl[0];
        // The check follows the evaluation, so the point after the last permitted step is still
        // tested, and a limit of 0 means one test without a step.
        if (iter == maxIterations || !std::isfinite(det) || det == 0.0)
            return false;
        L -= (fs * dl[1] - fl * ds[1]) / det;
        P -= (ds[0] * fl - dl[0] * fs) / det;
        if (!std::isfinite(L) || !std::isfinite(P))
            return false;
    }
    return false;
}

// Image area in pixel centres: 0 to size - 1 when the size is known, which is 0 to 999 for 1000
// samples. Otherwise one scale either side of the offset, the range the normalisation stands for.
// Absolute scales keep s0 <= s1 and l0 <= l1.
void ossimRpcModel::imageDomain(double& s0, double& s1, double& l0, double& l1) const
{
    if (theImageSize.x > 0.0 && theImageSize.y > 0.0)
    {
        s0 = 0.0;
        s1 = theImageSize.x - 1.0;
        l0 = 0.0;
        l1 = theImageSize.y - 1.0;
        return;
    }
    s0 = theRpc.sampOffset - std::abs(theRpc.sampScale);
    s1 = theRpc.sampOffset + std::abs(theRpc.sampScale);
    l0 = theRpc.lineOffset - std::abs(theRpc.lineScale);
    l1 = theRpc.lineOffset + std::abs(theRpc.lineScale);
}

// Prepares the inversion in four stages: the root of the image centre, roots on a grid around it,
// the ground box those roots span, and a least-squares cubic through them. Each stage may end the
// method; lineSampleHeightToWorld then works with what exists so far, down to plain Newton steps
// without a box. It depends on theCoef, theRpc and theImageSize, and must run again after any of
// them changes.
void ossimRpcModel::updateInverseApproximation()
{
    // Cleared first so that an early return cannot leave values fitted to earlier coefficients.
    theInverse = InverseApproximation();
    theDomain = GroundDomain();
    const double sampScale = std::abs(theRpc.sampScale);
    const double lineScale = std::abs(theRpc.lineScale);
    const double hgtScale = std::abs(theRpc.hgtScale);
    // Written as negated comparisons so that NaN scales are turned away along with zero ones.
    if (!(sampScale > 0.0) || !(lineScale > 0.0) || !(hgtScale > 0.0))
        return;
    double s0 = 0.0, s1 = 0.0, l0 = 0.0, l1 = 0.0;
    imageDomain(s0, s1, l0, l1);
    // The inverse is fitted over the domain with one domain size of margin on every side, over
    // the height range of the model (at most ± 10 km: a model fitted without heights has an
    // astronomic height scale).
    constexpr double kMarginSizes = 1.0;
    constexpr double kMaxHeightRange = 10000.0;
    InverseApproximation a;
    a.sampCentre = (0.5 * (s0 + s1) - theRpc.sampOffset) / theRpc.sampScale;
    a.lineCentre = (0.5 * (l0 + l1) - theRpc.lineOffset) / theRpc.lineScale;
    // Half the domain plus the margin, in normalised units: samples 0 to 1000 give 500 + 1001 =
    // 1501 pixels, or 3.002 with a sample scale of 500.
    a.sampRange = (0.5 * (s1 - s0) + kMarginSizes * (s1 - s0 + 1.0)) / sampScale;
    a.lineRange = (0.5 * (l1 - l0) + kMarginSizes * (l1 - l0 + 1.0)) / lineScale;
    // A height scale of 500 m gives 1, the full normalised range; one of 1e6 m gives 0.01, which
    // is 10 km either side of the offset.
    a.hgtRange = std::min(hgtScale, kMaxHeightRange) / hgtScale;
    if (!std::isfinite(a.sampCentre) || !std::isfinite(a.lineCentre) || !(a.sampRange > 0.0) ||
        !(a.lineRange > 0.0) || !std::isfinite(a.sampRange) || !std::isfinite(a.lineRange))
        return;
    // The ranges are positive whatever the sign of the scales; these signs make the grid run in
    // pixel direction when a scale is negative.
    const double sampSign = theRpc.sampScale > 0.0 ? 1.0 : -1.0;
    const double lineSign = theRpc.lineScale > 0.0 ? 1.0 : -1.0;

    // Root of the domain's centre at the height offset: Newton from the ground offsets and from
    // a grid over the normalised box; of the roots met, the one nearest the ground offsets
    // (another root lies where the polynomials leave the ground they were fitted on).
    bool found = false;
    double centreL = 0.0, centreP = 0.0, nearest = std::numeric_limits<double>::infinity();
    for (int k = -1; k < 25; ++k)
    {
        // k = -1 starts from the ground offsets themselves; 0 to 24 walk a 5 x 5 grid with spacing
        // 0.5 from -1 to 1, k = 7 for example being L = 0, P = -0.5.
        double L = k < 0 ? 0.0 : -1.0 + 0.5 * (k % 5);
        double P = k < 0 ? 0.0 : -1.0 + 0.5 * (k / 5);
        if (!newtonSolve(a.sampCentre, a.lineCentre, 0.0, L, P, 1e-6, 40))
            continue;
        const double distance = std::max(std::abs(L), std::abs(P));
        if (distance < nearest)
        {
            found = true;
            nearest = distance;
            centreL = L;
            centreP = P;
        }
    }
    if (!found)
        return;

    // Continuation over a grid of the fitted region, ring by ring from the centre: each node
    // starts from its solved neighbour towards the centre, so the roots stay on one branch.
    constexpr int nN = 9, nH = 5, c = nN / 2;
    std::vector<double> gu, gv, gw, gL, gP;
    double minL = centreL, maxL = centreL, minP = centreP, maxP = centreP;
    std::vector<double> nodeL(nN * nN), nodeP(nN * nN);
    std::vector<char> solved(nN * nN);
    for (int q = 0; q < nH; ++q)
    {
        // Five height layers from -1 to 1. Each starts again from the centre root, so the solved
        // flags of the previous layer must be cleared.
        const double w = -1.0 + 2.0 * q / (nH - 1);
        std::fill(solved.begin(), solved.end(), 0);
        for (int ring = 0; ring <= c; ++ring)
            for (int i = c - ring; i <= c + ring; ++i)
                for (int k = c - ring; k <= c + ring; ++k)
                {
                    // Keeps only the border of the current square; the inside was visited by
                    // smaller rings. Ring 4 therefore has 81 - 49 = 32 nodes.
                    if (std::max(std::abs(i - c), std::abs(k - c)) != ring)
                        continue;
                    double L = centreL, P = centreP;
                    if (ring > 0)
                    {
                        const int di = i > c ? -1 : i < c ? 1 : 0, dk = k > c ? -1 : k < c ? 1 : 0;
                        // Candidates one step nearer the centre, the diagonal first. Node (8, 6)
                        // with centre 4 tries (7, 5), (7, 6) and (8, 5). A node without a solved
                        // neighbour is skipped rather than started from afar, where Newton could
                        // land on another branch.
                        const int from[3] = {(i + di) * nN + k + dk, (i + di) * nN + k, i * nN + k + dk};
                        const int* f = std::find_if(std::begin(from), std::end(from), [&](int n) { return solved[n]; });
                        if (f == std::end(from))
                            continue;
                        L = nodeL[*f];
                        P = nodeP[*f];
                    }
                    const double u = -1.0 + 2.0 * i / (nN - 1), v = -1.0 + 2.0 * k / (nN - 1);
                    if (!newtonSolve(a.sampCentre + u * a.sampRange * sampSign, a.lineCentre + v * a.lineRange * lineSign,
                                     w * a.hgtRange, L, P, 1e-6, 20))
                        continue;
                    solved[i * nN + k] = 1;
                    nodeL[i * nN + k] = L;
                    nodeP[i * nN + k] = P;
                    // Stored with the sign applied, so that u here equals (target - centre) /
                    // range, exactly as lineSampleHeightToWorld computes it.
                    gu.push_back(u * sampSign);
                    gv.push_back(v * lineSign);
                    gw.push_back(w);
                    gL.push_back(L);
                    gP.push_back(P);
                    minL = std::min(minL, L);
                    maxL = std::max(maxL, L);
                    minP = std::min(minP, P);
                    maxP = std::max(maxP, P);
                }
    }
    // The accepted ground: the fitted region's roots with their own extent again on every side.
    const double extentL = maxL - minL, extentP = maxP - minP;
    // Set before the polynomial fit, so the box and the centre serve the Newton fallback even when
    // the fit below is given up. With roots from -1 to 1 the box reaches from -3 to 3.
    theDomain.valid = true;
    theDomain.centreL = centreL;
    theDomain.centreP = centreP;
    theDomain.minL = minL - extentL;
    theDomain.maxL = maxL + extentL;
    theDomain.minP = minP - extentP;
    theDomain.maxP = maxP + extentP;

    const int m = static_cast<int>(gu.size());
    // The cubic has 20 unknowns per output; fewer than two nodes for each of them, out of 405 at
    // most, is taken as too thin a basis for a fit.
    if (m < 40)
        return;
    Eigen::MatrixXd design(m, 20);
    Eigen::VectorXd rl(m), rp(m);
    double t[20];
    for (int r = 0; r < m; ++r)
    {
        computeTerms(gu[r], gv[r], gw[r], t);
        for (int col = 0; col < 20; ++col)
            design(r, col) = t[col];
        rl(r) = gL[r];
        rp(r) = gP[r];
    }
    if (!design.allFinite())
        return;
    // Least squares through the pseudo-inverse, because the nodes may not determine every term: if
    // only one height layer was solved, w is constant and its terms cannot be told apart from the
    // others.
    const Eigen::JacobiSVD<Eigen::MatrixXd, Eigen::ColPivHouseholderQRPreconditioner> svd(
        design, Eigen::ComputeThinU | Eigen::ComputeThinV);
    Eigen::VectorXd sv = svd.singularValues();
    const double largest = sv.size() > 0 ? sv.cwiseAbs().maxCoeff() : 0.0;
    // Directions the nodes do not determine get weight 0 instead of a huge reciprocal, which would
    // blow up the coefficients.
    for (Eigen::Index i = 0; i < sv.size(); ++i)
        sv(i) = sv(i) > largest * 1e-12 ? 1.0 / sv(i) : 0.0;
    const Eigen::MatrixXd pinv = svd.matrixV() * sv.asDiagonal() * svd.matrixU().transpose();
    const Eigen::VectorXd cl = pinv * rl, cp = pinv * rp;
    for (int col = 0; col < 20; ++col)
    {
        a.lp[col][0] = cl(col);
        a.lp[col][1] = cp(col);
        if (!std::isfinite(a.lp[col][0]) || !std::isfinite(a.lp[col][1]))
            return;
    }
    a.valid = true;
    // Copied only when every coefficient is finite, so theInverse is either complete or invalid.
    theInverse = a;
}

// One representative ground height for the image, NaN when the elevation data cover none of the
// sampled points. The result is cached, NaN included, until the elevation manager's generation
// changes or the model is altered. Threads that miss the cache together each compute the value and
// store it.
double ossimRpcModel::getTerrainHeight() const
{
    ossimElevManager* manager = ossimElevManager::instance();
    const std::uint64_t generation = manager->getGeneration();
    // The acquire here pairs with the release store at the end: a thread that sees the current
    // generation also sees the height stored before it. Swapping those two stores would let it
    // return an old height.
    if (theTerrainHeight.generation.load(std::memory_order_acquire) == generation)
        return theTerrainHeight.height.load(std::memory_order_relaxed);
    // The ground under a 5 x 5 grid of the image, first at the height offset, then twice more
    // at the height found (the lines of sight lean, so the ground moves with the height).
    double s0 = 0.0, s1 = 0.0, l0 = 0.0, l1 = 0.0;
    imageDomain(s0, s1, l0, l1);
    double height = theRpc.hgtOffset;
    bool any = false;
    for (int pass = 0; pass < 3; ++pass)
    {
        std::vector<double> heights;
        double atCentre = ossim::nan();
        for (int i = 0; i < 5; ++i)
            for (int k = 0; k < 5; ++k)
            {
                ossimGpt g;
                lineSampleHeightToWorld(ossimDpt(s0 + (s1 - s0) * i / 4.0, l0 + (l1 - l0) * k / 4.0), height, g);
                const double dem = manager->getHeightAboveEllipsoidFromData(g);
                if (std::isnan(dem))
                    continue;
                heights.push_back(dem);
                if (i == 2 && k == 2)
                    atCentre = dem;
            }
        // Data missing on a later pass only ends the refinement; the height of the pass before
        // stays.
        if (heights.empty())
            break;
        any = true;
        if (!std::isnan(atCentre))
            height = atCentre;
        else
        {
            // Without data at the centre the median stands in, less swayed by a single peak than a
            // mean. For an even count it is the upper one: the third smallest of four.
            std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
            height = heights[heights.size() / 2];
        }
    }
    if (!any)
        height = ossim::nan();
    theTerrainHeight.height.store(height, std::memory_order_relaxed);
    theTerrainHeight.generation.store(generation, std::memory_order_release);
    return height;
}

// Hands the elevation manager a function from height to ground point, so the search follows the
// model's own curve instead of a straight ray. It starts at the terrain height, or at the height
// offset where that is unknown. When no intersection is found, gp still gets the position at the
// start height, with only its height set to NaN.
void ossimRpcModel::lineSampleToWorld(const ossimDpt& ip, ossimGpt& gp) const
{
    const auto pointAtHeight = [this, &ip](double h) {
        ossimGpt g;
        lineSampleHeightToWorld(ip, h, g);
        return g;
    };
    const double terrain = getTerrainHeight();
    const double start = std::isnan(terrain) ? theRpc.hgtOffset : terrain;
    // The search for data along the line stays within the model's heights (at most ± 10 km).
    const double range = std::min(std::abs(theRpc.hgtScale), 10000.0);
    if (!ossimElevManager::instance()->intersectLineOfSight(pointAtHeight, start, range, gp))
    {
        lineSampleHeightToWorld(ip, start, gp);
        gp.hgt = ossim::nan();
    }
}

// Never leaves the height NaN merely because elevation data are missing. The return value tells
// the cases apart: true for a point on the surface, false for one placed at the terrain height or
// at fallbackHeight. An image point that cannot be inverted still gives NaN.
bool ossimRpcModel::lineSampleToWorldOrTerrain(const ossimDpt& ip, double fallbackHeight, ossimGpt& gp) const
{
    lineSampleToWorld(ip, gp);
    if (!gp.isHgtNan())
        return true;
    const double terrain = getTerrainHeight();
    lineSampleHeightToWorld(ip, std::isnan(terrain) ? fallbackHeight : terrain, gp);
    return false;
}

void ossimRpcModel::imagingRay(const ossimDpt& ip, ossimEcefRay& ray) const
{
    ossimGpt top;
    ossimGpt bottom;
    // The absolute scale keeps top above bottom for a negative scale as well, so the ray runs
    // downwards.
    lineSampleHeightToWorld(ip, theRpc.hgtOffset + std::abs(theRpc.hgtScale), top);
    lineSampleHeightToWorld(ip, theRpc.hgtOffset - std::abs(theRpc.hgtScale), bottom);
    ray = ossimEcefRay(ossimEcefPoint(top), ossimEcefPoint(bottom));
}

void ossimRpcModel::setMetersPerPixel(const ossimDpt& gsd)
{
    theGSD = gsd;
}

void ossimRpcModel::getRpcParameters(rpcModelStruct& model) const
{
    model = theRpc;
}

bool ossimRpcModel::setAttributes(double sampleOffset, double lineOffset, double sampleScale, double lineScale,
                                  double latOffset, double lonOffset, double heightOffset, double latScale,
                                  double lonScale, double heightScale, const std::vector<double>& xNum,
                                  const std::vector<double>& xDen, const std::vector<double>& yNum,
                                  const std::vector<double>& yDen, PolynomialType polyType, bool computeGsdFlag)
{
    // The evaluation uses exactly 20 terms per polynomial, so shorter or longer lists are refused
    // before the model is touched. x stands for sample here and y for line.
    if (xNum.size() != 20 || xDen.size() != 20 || yNum.size() != 20 || yDen.size() != 20)
        return false;
    rpcModelStruct m;
    m.sampOffset = sampleOffset;
    m.lineOffset = lineOffset;
    m.sampScale = sampleScale;
    m.lineScale = lineScale;
    m.latOffset = latOffset;
    m.lonOffset = lonOffset;
    m.hgtOffset = heightOffset;
    m.latScale = latScale;
    m.lonScale = lonScale;
    m.hgtScale = heightScale;
    for (int i = 0; i < 20; ++i)
    {
        m.sampNumCoef[i] = xNum[i];
        m.sampDenCoef[i] = xDen[i];
        m.lineNumCoef[i] = yNum[i];
        m.lineDenCoef[i] = yDen[i];
    }
    m.type = static_cast<char>(polyType);
    return setAttributes(m, computeGsdFlag);
}

// Checks first and assigns afterwards, so a false return leaves the model as it was. Scales of 0
// are refused because each normalisation divides by one. Format A is reordered on the way in; from
// then on the model holds and saves format B only.
bool ossimRpcModel::setAttributes(const rpcModelStruct& model, bool computeGsdFlag)
{
    if (model.sampScale == 0.0 || model.lineScale == 0.0 || model.latScale == 0.0 || model.lonScale == 0.0 ||
        model.hgtScale == 0.0 || (model.type != A && model.type != B))
        return false;
    theRpc = model;
    if (model.type == A)
    {
        for (int i = 0; i < 20; ++i)
        {
            // Read from the argument and not from theRpc, since the moves overlap: term 7 goes to
            // 10 while term 10 goes to 9.
            theRpc.lineNumCoef[kAtoB[i]] = model.lineNumCoef[i];
            theRpc.lineDenCoef[kAtoB[i]] = model.lineDenCoef[i];
            theRpc.sampNumCoef[kAtoB[i]] = model.sampNumCoef[i];
            theRpc.sampDenCoef[kAtoB[i]] = model.sampDenCoef[i];
        }
        theRpc.type = B;
    }
    // The order matters: the fit evaluates the new table, the reference point needs the fit, and
    // the ground sample distance is measured at the reference point.
    updateCoefficientTable();
    theTerrainHeight = TerrainHeightCache();
    updateInverseApproximation();
    updateReferencePoint();
    if (computeGsdFlag)
        computeGsd();
    return true;
}

// The size sets the area the inverse is fitted over and the ground on which roots are accepted, so
// both are rebuilt here. The ground sample distance keeps its value.
void ossimRpcModel::setImageSize(const ossimDpt& size)
{
    theImageSize = size;
    theTerrainHeight = TerrainHeightCache();
    updateInverseApproximation();
    updateReferencePoint();
}

void ossimRpcModel::updateReferencePoint()
{
    // Middle of the pixel centres: 1000 samples run from 0 to 999, which puts the centre at 499.5.
    theRefImgPt = theImageSize.x > 0.0 && theImageSize.y > 0.0
                      ? ossimDpt((theImageSize.x - 1.0) / 2.0, (theImageSize.y - 1.0) / 2.0)
                      : ossimDpt(theRpc.sampOffset, theRpc.lineOffset);
    lineSampleHeightToWorld(theRefImgPt, theRpc.hgtOffset, theRefGndPt);
}

void ossimRpcModel::computeGsd()
{
    // Ground distance of one pixel step in each direction at the reference point.
    ossimGpt g0;
    ossimGpt gx;
    ossimGpt gy;
    lineSampleHeightToWorld(theRefImgPt, theRpc.hgtOffset, g0);
    lineSampleHeightToWorld(theRefImgPt + ossimDpt(1.0, 0.0), theRpc.hgtOffset, gx);
    lineSampleHeightToWorld(theRefImgPt + ossimDpt(0.0, 1.0), theRpc.hgtOffset, gy);
    const ossimEcefPoint e0(g0);
    // Straight-line distance in ECEF space, so the result is in metres at any latitude, with no
    // conversion from degrees. It is NaN when one of the three points does not project.
    theGSD.x = (ossimEcefPoint(gx) - e0).length();
    theGSD.y = (ossimEcefPoint(gy) - e0).length();
}

bool ossimRpcModel::saveState(ossimKeywordlist& kwl, const char* prefix) const
{
    // loadState refuses a list whose polynomial is not finite: such a model is not saved.
    const double* sets[4] = {theRpc.lineNumCoef, theRpc.lineDenCoef, theRpc.sampNumCoef, theRpc.sampDenCoef};
    const double normalisation[10] = {
        theRpc.lineOffset, theRpc.sampOffset, theRpc.latOffset, theRpc.lonOffset, theRpc.hgtOffset,
        theRpc.lineScale,  theRpc.sampScale,  theRpc.latScale,  theRpc.lonScale,  theRpc.hgtScale};
    const auto finite = [](const double* values, int n) {
        return std::all_of(values, values + n, [](double v) { return std::isfinite(v); });
    };
    // Decided before the first add, so a refused model leaves the list unchanged.
    if (!finite(normalisation, 10)
        || !std::all_of(sets, sets + 4, [&](const double* c) { return finite(c, 20); }))
        return false;
    // The other numbers are optional to the loader, but a value it is given must be finite:
    // one that is not (the metres per pixel of a model whose centre does not project) is left
    // out, and the loader computes or does without it as for a list that never had it.
    const auto addFinite = [&](const char* key, double value) {
        if (std::isfinite(value))
            kwl.add(prefix, key, value);
    };
    kwl.add(prefix, "type", "ossimRpcModel");
    kwl.add(prefix, "polynomial_format", std::string(1, theRpc.type));
    kwl.add(prefix, "line_off", theRpc.lineOffset);
    kwl.add(prefix, "samp_off", theRpc.sampOffset);
    kwl.add(prefix, "lat_off", theRpc.latOffset);
    kwl.add(prefix, "long_off", theRpc.lonOffset);
    kwl.add(prefix, "height_off", theRpc.hgtOffset);
    kwl.add(prefix, "line_scale", theRpc.lineScale);
    kwl.add(prefix, "samp_scale", theRpc.sampScale);
    kwl.add(prefix, "lat_scale", theRpc.latScale);
    kwl.add(prefix, "long_scale", theRpc.lonScale);
    kwl.add(prefix, "height_scale", theRpc.hgtScale);
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 20; ++i)
            kwl.add(prefix, (kCoeffKeys[s] + twoDigits(i)).c_str(), sets[s][i]);
    // Written as a pair or not at all, because the loader uses the two values only together.
    if (std::isfinite(theGSD.x) && std::isfinite(theGSD.y))
    {
        kwl.add(prefix, "meters_per_pixel_x", theGSD.x);
        kwl.add(prefix, "meters_per_pixel_y", theGSD.y);
    }
    addFinite("bias_error", theBiasError);
    addFinite("rand_error", theRandError);
    addFinite("ce90_absolute", theCe90Absolute);
    addFinite("ce90_relative", theCe90Relative);
    kwl.add(prefix, "image_id", theImageID.c_str());
    kwl.add(prefix, "sensor", theSensorID.c_str());
    addFinite("ref_point_line", theRefImgPt.y);
    addFinite("ref_point_samp", theRefImgPt.x);
    addFinite("ref_point_lat", theRefGndPt.lat);
    addFinite("ref_point_lon", theRefGndPt.lon);
    addFinite("ref_point_hgt", theRefGndPt.hgt);
    if (theImageSize.x > 0.0 && theImageSize.y > 0.0)
    {
        const int w = static_cast<int>(theImageSize.x);
        const int h = static_cast<int>(theImageSize.y);
        kwl.add(prefix, "number_samples", w);
        kwl.add(prefix, "number_lines", h);
        // Inclusive corner pixels: 1000 x 800 gives "0 0 999 799".
        kwl.add(prefix, "rect", ("0 0 " + std::to_string(w - 1) + " " + std::to_string(h - 1)).c_str());
        const char* names[4] = {"ul_", "ur_", "lr_", "ll_"};
        const ossimDpt corners[4] = {{0.0, 0.0}, {w - 1.0, 0.0}, {w - 1.0, h - 1.0}, {0.0, h - 1.0}};
        for (int c = 0; c < 4; ++c)
        {
            ossimGpt g;
            // Corners at the height offset, not on the terrain, so saving does not depend on the
            // elevation sources. loadState does not read them back.
            lineSampleHeightToWorld(corners[c], theRpc.hgtOffset, g);
            addFinite((std::string(names[c]) + "lat").c_str(), g.lat);
            addFinite((std::string(names[c]) + "lon").c_str(), g.lon);
        }
    }
    kwl.add(prefix, "number_of_adjustments", 1);
    kwl.add(prefix, "current_adjustment", 0);
    const std::string adj = std::string(prefix ? prefix : "") + "adjustment_0.";
    kwl.add(adj.c_str(), "description", "Initial adjustment");
    kwl.add(adj.c_str(), "dirty_flag", 0);
    kwl.add(adj.c_str(), "number_of_params", 5);
    for (int i = 0; i < 5; ++i)
    {
        const std::string p = adj + "adj_param_" + std::to_string(i) + ".";
        kwl.add(p.c_str(), "center", 0);
        kwl.add(p.c_str(), "description", kAdjustParams[i].description);
        kwl.add(p.c_str(), "lock_flag", 0);
        kwl.add(p.c_str(), "parameter", 0);
        kwl.add(p.c_str(), "sigma", kAdjustParams[i].sigma);
        kwl.add(p.c_str(), "units", kAdjustParams[i].units);
    }
    return true;
}

// Accepts the names of several sensor-specific models, because loadState reads the same RPC keys
// from their lists. The name must match exactly apart from surrounding blanks.
bool ossimRpcModel::isRpcModelType(const std::string& type)
{
    static const char* const kTypes[] = {"ossimRpcModel",      "ossimQuickbirdRpcModel", "ossimIkonosRpcModel",
                                         "ossimNitfRpcModel",  "ossimPleiadesModel",     "ossimSpot6Model"};
    const ossimString name = ossimString(type).trim();
    return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return name == t; });
}

// Reads everything into local values, then into a separate model, and replaces this one only at
// the end. On failure the model keeps its parameters and only the error message changes. A list
// without a type is accepted, and one without polynomial_format counts as format B.
bool ossimRpcModel::loadState(const ossimKeywordlist& kwl, const char* prefix)
{
    const std::string pre = prefix ? prefix : "";
    std::string error;
    const auto number = [&](const std::string& key, double& value, bool required) {
        // The first problem wins: later calls do nothing, so the reads below can follow one
        // another without a check after each. An optional key may be missing, but one that is
        // present and malformed fails the load.
        if (!error.empty())
            return false;
        const char* text = kwl.find(pre.c_str(), key.c_str());
        if (!text)
        {
            if (required)
                error = "missing keyword " + pre + key;
            return false;
        }
        if (!ossimString(text).toDouble(value) || !std::isfinite(value))
        {
            error = "keyword " + pre + key + " is not a number: \"" + text + "\"";
            return false;
        }
        return true;
    };

    const char* type = kwl.find(pre.c_str(), "type");
    if (type && !isRpcModelType(type))
    {
        theErrorMessage = "keyword list " + pre + "type is \"" + type + "\", not an RPC model";
        return false;
    }
    rpcModelStruct m;
    const char* format = kwl.find(pre.c_str(), "polynomial_format");
    const ossimString fmt = format ? ossimString(format).trim().upcase() : ossimString("B");
    if (fmt != "A" && fmt != "B")
    {
        theErrorMessage = "unknown polynomial_format \"" + fmt + "\"";
        return false;
    }
    m.type = fmt[0];
    number("line_off", m.lineOffset, true);
    number("samp_off", m.sampOffset, true);
    number("lat_off", m.latOffset, true);
    number("long_off", m.lonOffset, true);
    number("height_off", m.hgtOffset, true);
    number("line_scale", m.lineScale, true);
    number("samp_scale", m.sampScale, true);
    number("lat_scale", m.latScale, true);
    number("long_scale", m.lonScale, true);
    number("height_scale", m.hgtScale, true);
    double* sets[4] = {m.lineNumCoef, m.lineDenCoef, m.sampNumCoef, m.sampDenCoef};
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 20; ++i)
            number(kCoeffKeys[s] + twoDigits(i), sets[s][i], true);
    if (error.empty() && (m.lineScale == 0.0 || m.sampScale == 0.0 || m.latScale == 0.0 || m.lonScale == 0.0 ||
                          m.hgtScale == 0.0))
        error = "an RPC scale is 0";

    ossimDpt gsd(ossim::nan(), ossim::nan());
    // The single & is deliberate: && would skip the second key when the first is missing, and a
    // malformed value there would go unnoticed.
    const bool haveGsd = number("meters_per_pixel_x", gsd.x, false) & number("meters_per_pixel_y", gsd.y, false);
    double samples = 0.0;
    double lines = 0.0;
    number("number_samples", samples, false);
    number("number_lines", lines, false);
    if (error.empty() && (samples < 0.0 || lines < 0.0 || samples > 1e9 || lines > 1e9))
        error = "image size out of range";
    double biasError = 0.0;
    double randError = 0.0;
    double ce90Abs = 0.0;
    double ce90Rel = 0.0;
    number("bias_error", biasError, false);
    number("rand_error", randError, false);
    number("ce90_absolute", ce90Abs, false);
    number("ce90_relative", ce90Rel, false);
    // This model has no adjustable parameters: a list that adjusts the model would evaluate
    // differently here than where it was written.
    for (int a = 0; error.empty() && a < 100; ++a)
        for (int i = 0; error.empty() && i < 100; ++i)
        {
            const std::string key = "adjustment_" + std::to_string(a) + ".adj_param_" + std::to_string(i) + ".parameter";
            double v = 0.0;
            // Parameters are numbered without gaps, so the first missing one ends its adjustment.
            // The zero parameters saveState writes pass this check.
            if (!kwl.find(pre.c_str(), key.c_str()))
                break;
            if (number(key, v, true) && v != 0.0)
                error = "keyword list adjusts the model (" + pre + key + "), which is not supported";
        }
    if (!error.empty())
    {
        theErrorMessage = error;
        return false;
    }

    ossimRpcModel loaded;
    // Set directly before setAttributes, so the inverse is fitted once, already over the right
    // image area; setImageSize afterwards would repeat the whole fit.
    loaded.theImageSize = ossimDpt(std::floor(samples), std::floor(lines));
    if (!loaded.setAttributes(m, !haveGsd))
    {
        theErrorMessage = "invalid RPC parameters";
        return false;
    }
    // Metres per pixel from the list take precedence; setAttributes computed them above only when
    // the pair was incomplete.
    if (haveGsd)
        loaded.theGSD = gsd;
    loaded.theBiasError = biasError;
    loaded.theRandError = randError;
    loaded.theCe90Absolute = ce90Abs;
    loaded.theCe90Relative = ce90Rel;
    if (const char* id = kwl.find(pre.c_str(), "image_id"))
        loaded.theImageID = id;
    if (const char* sensor = kwl.find(pre.c_str(), "sensor"))
        loaded.theSensorID = sensor;
    *this = loaded;
    return true;
}
