#include "ossim/projection/ossimRpcModel.h"

#include "ossim/base/ossimKeywordlist.h"
#include "ossim/elevation/ossimElevManager.h"

#include <cstdio>

#include "newmat.h"
#include "newmatap.h"

#include <algorithm>
#include <limits>

namespace
{
// Two doubles in one SSE register; may alias the double arrays it is loaded from.
using v2d = double __attribute__((vector_size(16), may_alias));

// RPC00A term index -> RPC00B term index.
constexpr int kAtoB[20] = {0, 1, 2, 3, 4, 5, 6, 10, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};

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
    double d = lon - lonOffset;
    if (d > 180.0)
        d -= 360.0;
    else if (d < -180.0)
        d += 360.0;
    return d;
}

std::string twoDigits(int i)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", i);
    return buf;
}
}

ossimRpcModel::ossimRpcModel()
{
    theRpc.lineDenCoef[0] = 1.0;
    theRpc.sampDenCoef[0] = 1.0;
    updateCoefficientTable();
    updateInverseApproximation();
}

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
    const double L = lonDelta(gp.lon, theRpc.lonOffset) / theRpc.lonScale;
    const double P = (gp.lat - theRpc.latOffset) / theRpc.latScale;
    const double H = (gp.hgt - theRpc.hgtOffset) / theRpc.hgtScale;
    double s = 0.0;
    double l = 0.0;
    evaluate(L, P, H, s, l, nullptr, nullptr);
    ip.x = s * theRpc.sampScale + theRpc.sampOffset;
    ip.y = l * theRpc.lineScale + theRpc.lineOffset;
}

void ossimRpcModel::lineSampleHeightToWorld(const ossimDpt& ip, const double& h, ossimGpt& gp) const
{
    gp = ossimGpt(ossim::nan(), ossim::nan(), ossim::nan());
    if (ip.hasNans() || std::isnan(h))
        return;
    const double targetS = (ip.x - theRpc.sampOffset) / theRpc.sampScale;
    const double targetL = (ip.y - theRpc.lineOffset) / theRpc.lineScale;
    const double H = (h - theRpc.hgtOffset) / theRpc.hgtScale;
    // Converged when the image point is met within 1e-9 pixel on both axes.
    constexpr double kTolerance = 1e-9;
    const double sampScale = std::abs(theRpc.sampScale);
    const double lineScale = std::abs(theRpc.lineScale);

    // Start from the fitted inverse polynomial and correct with its Jacobian at the target
    // (one plain evaluation per step). Where that does not converge quickly (far outside the
    // validity box), Newton steps with the model's exact Jacobian take over.
    double L = 0.0;
    double P = 0.0;
    double j[2][2] = {{0.0, 0.0}, {0.0, 0.0}}; // d(L, P) / d(sample, line), normalised
    const InverseApproximation& a = theInverse;
    const bool haveInverse = a.valid;
    if (haveInverse)
    {
        const double u = targetS / a.sampRange;
        const double v = targetL / a.lineRange;
        double t[20];
        computeTerms(u, v, H, t);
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
        const v2d ju = ((c[1] + v * c[4]) + (H * c[5] + 2 * u * c[7])) +
                       ((t[6] * c[10] + 3 * t[7] * c[11]) + (t[8] * c[12] + t[9] * c[13])) +
                       (2 * t[4] * c[14] + 2 * t[5] * c[17]);
        const v2d jv = ((c[2] + u * c[4]) + (H * c[6] + 2 * v * c[8])) +
                       ((t[5] * c[10] + 2 * t[4] * c[12]) + (t[7] * c[14] + 3 * t[8] * c[15])) +
                       (t[9] * c[16] + 2 * t[6] * c[18]);
        L = lp[0];
        P = lp[1];
        j[0][0] = ju[0] / a.sampRange;
        j[0][1] = jv[0] / a.lineRange;
        j[1][0] = ju[1] / a.sampRange;
        j[1][1] = jv[1] / a.lineRange;
    }
    const auto accept = [&](double L, double P) {
        gp.lat = P * theRpc.latScale + theRpc.latOffset;
        gp.lon = L * theRpc.lonScale + theRpc.lonOffset;
        gp.hgt = h;
    };
    double previousError = std::numeric_limits<double>::infinity();
    // Where rounding keeps the error just above the tolerance, the best point met is taken when
    // it is within kStallTolerance.
    constexpr double kStallTolerance = 1e-6;
    double bestError = std::numeric_limits<double>::infinity();
    double bestL = 0.0;
    double bestP = 0.0;
    for (int iter = 0; iter < 40; ++iter)
    {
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
            accept(L, P);
            return;
        }
        if (error < bestError)
        {
            bestError = error;
            bestL = L;
            bestP = P;
        }
        if (newton)
        {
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
            if (std::isfinite(previousError) && ratio < 1e-2 && error * ratio <= kTolerance * 1e-2 &&
                std::isfinite(L) && std::isfinite(P))
            {
                accept(L, P);
                return;
            }
        }
        if (!std::isfinite(L) || !std::isfinite(P))
            break;
        previousError = error;
    }
    if (bestError <= kStallTolerance)
    {
        accept(bestL, bestP);
        return;
    }
    if (!haveInverse)
        return;
    // The fitted inverse covers the whole normalised box; a model fitted on a small part of it
    // (ground scales of one degree over a few kilometres) can be meaningless there and lead the
    // steps astray. Newton steps from the ground offsets then find the point.
    L = 0.0;
    P = 0.0;
    for (int iter = 0; iter < 40; ++iter)
    {
        double s = 0.0, l = 0.0, ds[2], dl[2];
        evaluate(L, P, H, s, l, ds, dl);
        const double fs = s - targetS;
        const double fl = l - targetL;
        const double error = std::max(std::abs(fs) * sampScale, std::abs(fl) * lineScale);
        if (error <= kTolerance || (iter == 39 && error <= kStallTolerance))
        {
            accept(L, P);
            return;
        }
        const double det = ds[0] * dl[1] - ds[1] * dl[0];
        if (!std::isfinite(det) || det == 0.0)
            return;
        L -= (fs * dl[1] - fl * ds[1]) / det;
        P -= (ds[0] * fl - dl[0] * fs) / det;
        if (!std::isfinite(L) || !std::isfinite(P))
            return;
    }
}

void ossimRpcModel::updateInverseApproximation()
{
    // Least-squares cubic (RPC00B terms) of L and of P in the normalised sample, line and
    // height, over a grid of the validity box; sample and line scaled to [-1, 1] on the grid.
    constexpr int nL = 7, nH = 5, n = nL * nL * nH;
    std::vector<double> gs(n), gl(n), gL(n), gP(n), gH(n);
    InverseApproximation a;
    int m = 0;
    for (int i = 0; i < nL; ++i)
        for (int k = 0; k < nL; ++k)
            for (int q = 0; q < nH; ++q)
            {
                const double L = -1.0 + 2.0 * i / (nL - 1), P = -1.0 + 2.0 * k / (nL - 1), H = -1.0 + 2.0 * q / (nH - 1);
                double s = 0.0, l = 0.0;
                evaluate(L, P, H, s, l, nullptr, nullptr);
                if (!std::isfinite(s) || !std::isfinite(l))
                    continue;
                gs[m] = s;
                gl[m] = l;
                gL[m] = L;
                gP[m] = P;
                gH[m] = H;
                a.sampRange = std::max(a.sampRange, std::abs(s));
                a.lineRange = std::max(a.lineRange, std::abs(l));
                ++m;
            }
    theInverse = InverseApproximation();
    if (m < 40 || a.sampRange <= 0.0 || a.lineRange <= 0.0)
        return;
    NEWMAT::Matrix design(m, 20);
    NEWMAT::ColumnVector rl(m), rp(m);
    double t[20];
    for (int r = 0; r < m; ++r)
    {
        computeTerms(gs[r] / a.sampRange, gl[r] / a.lineRange, gH[r], t);
        for (int c = 0; c < 20; ++c)
            design.element(r, c) = t[c];
        rl.element(r) = gL[r];
        rp.element(r) = gP[r];
    }
    NEWMAT::DiagonalMatrix d;
    NEWMAT::Matrix u, v;
    try
    {
        NEWMAT::SVD(design, d, u, v);
    }
    catch (const NEWMAT::Exception&)
    {
        return;
    }
    const double largest = d.Nrows() > 0 ? d.MaximumAbsoluteValue() : 0.0;
    for (int i = 0; i < d.Nrows(); ++i)
        d.element(i) = d.element(i) > largest * 1e-12 ? 1.0 / d.element(i) : 0.0;
    const NEWMAT::Matrix pinv = v * d * u.t();
    const NEWMAT::ColumnVector cl = pinv * rl, cp = pinv * rp;
    for (int c = 0; c < 20; ++c)
    {
        a.lp[c][0] = cl.element(c);
        a.lp[c][1] = cp.element(c);
        if (!std::isfinite(a.lp[c][0]) || !std::isfinite(a.lp[c][1]))
            return;
    }
    a.valid = true;
    theInverse = a;
}

void ossimRpcModel::lineSampleToWorld(const ossimDpt& ip, ossimGpt& gp) const
{
    const auto pointAtHeight = [this, &ip](double h) {
        ossimGpt g;
        lineSampleHeightToWorld(ip, h, g);
        return g;
    };
    if (!ossimElevManager::instance()->intersectLineOfSight(pointAtHeight, theRpc.hgtOffset,
                                                            std::abs(theRpc.hgtScale), gp))
    {
        lineSampleHeightToWorld(ip, theRpc.hgtOffset, gp);
        gp.hgt = ossim::nan();
    }
}

void ossimRpcModel::imagingRay(const ossimDpt& ip, ossimEcefRay& ray) const
{
    ossimGpt top;
    ossimGpt bottom;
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
            theRpc.lineNumCoef[kAtoB[i]] = model.lineNumCoef[i];
            theRpc.lineDenCoef[kAtoB[i]] = model.lineDenCoef[i];
            theRpc.sampNumCoef[kAtoB[i]] = model.sampNumCoef[i];
            theRpc.sampDenCoef[kAtoB[i]] = model.sampDenCoef[i];
        }
        theRpc.type = B;
    }
    updateCoefficientTable();
    updateInverseApproximation();
    updateReferencePoint();
    if (computeGsdFlag)
        computeGsd();
    return true;
}

void ossimRpcModel::setImageSize(const ossimDpt& size)
{
    theImageSize = size;
    updateReferencePoint();
}

void ossimRpcModel::updateReferencePoint()
{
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
    theGSD.x = (ossimEcefPoint(gx) - e0).length();
    theGSD.y = (ossimEcefPoint(gy) - e0).length();
}

bool ossimRpcModel::saveState(ossimKeywordlist& kwl, const char* prefix) const
{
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
    const double* sets[4] = {theRpc.lineNumCoef, theRpc.lineDenCoef, theRpc.sampNumCoef, theRpc.sampDenCoef};
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 20; ++i)
            kwl.add(prefix, (kCoeffKeys[s] + twoDigits(i)).c_str(), sets[s][i]);
    kwl.add(prefix, "meters_per_pixel_x", theGSD.x);
    kwl.add(prefix, "meters_per_pixel_y", theGSD.y);
    kwl.add(prefix, "bias_error", theBiasError);
    kwl.add(prefix, "rand_error", theRandError);
    kwl.add(prefix, "ce90_absolute", theCe90Absolute);
    kwl.add(prefix, "ce90_relative", theCe90Relative);
    kwl.add(prefix, "image_id", theImageID.c_str());
    kwl.add(prefix, "sensor", theSensorID.c_str());
    kwl.add(prefix, "ref_point_line", theRefImgPt.y);
    kwl.add(prefix, "ref_point_samp", theRefImgPt.x);
    kwl.add(prefix, "ref_point_lat", theRefGndPt.lat);
    kwl.add(prefix, "ref_point_lon", theRefGndPt.lon);
    kwl.add(prefix, "ref_point_hgt", theRefGndPt.hgt);
    if (theImageSize.x > 0.0 && theImageSize.y > 0.0)
    {
        const int w = static_cast<int>(theImageSize.x);
        const int h = static_cast<int>(theImageSize.y);
        kwl.add(prefix, "number_samples", w);
        kwl.add(prefix, "number_lines", h);
        kwl.add(prefix, "rect", ("0 0 " + std::to_string(w - 1) + " " + std::to_string(h - 1)).c_str());
        const char* names[4] = {"ul_", "ur_", "lr_", "ll_"};
        const ossimDpt corners[4] = {{0.0, 0.0}, {w - 1.0, 0.0}, {w - 1.0, h - 1.0}, {0.0, h - 1.0}};
        for (int c = 0; c < 4; ++c)
        {
            ossimGpt g;
            lineSampleHeightToWorld(corners[c], theRpc.hgtOffset, g);
            kwl.add(prefix, (std::string(names[c]) + "lat").c_str(), g.lat);
            kwl.add(prefix, (std::string(names[c]) + "lon").c_str(), g.lon);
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

bool ossimRpcModel::isRpcModelType(const std::string& type)
{
    static const char* const kTypes[] = {"ossimRpcModel",      "ossimQuickbirdRpcModel", "ossimIkonosRpcModel",
                                         "ossimNitfRpcModel",  "ossimPleiadesModel",     "ossimSpot6Model"};
    const ossimString name = ossimString(type).trim();
    return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return name == t; });
}

bool ossimRpcModel::loadState(const ossimKeywordlist& kwl, const char* prefix)
{
    const std::string pre = prefix ? prefix : "";
    std::string error;
    const auto number = [&](const std::string& key, double& value, bool required) {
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
    loaded.theImageSize = ossimDpt(std::floor(samples), std::floor(lines));
    if (!loaded.setAttributes(m, !haveGsd))
    {
        theErrorMessage = "invalid RPC parameters";
        return false;
    }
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
