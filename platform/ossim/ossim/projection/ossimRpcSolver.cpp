/*
 * Turns matched image and ground points into the offsets, scales and coefficients of two rational
 * polynomials, one for the image column and one for the row. The public solveCoefficients
 * normalises the points, runs the protected overload of the same name once per image axis, stores
 * the result in the members and measures the RMS error through eval. The overload alternates
 * between a least-squares solution through invert and new row weights taken from the denominator
 * just found. createRpcModel only copies the members, so it has to follow a fit to give a useful
 * model.
 */
#include "ossim/projection/ossimRpcSolver.h"

#include "ossim/base/ossimDrect.h"
#include "ossim/elevation/ossimElevManager.h"
#include "ossim/projection/ossimRpcModel.h"

#include <Eigen/SVD>

#include <cfloat>
#include <cmath>
#include <limits>

namespace
{
Eigen::VectorXd columnVector(const std::vector<double>& values)
{
    // The Map only views the caller's buffer; returning it as a VectorXd copies the values, so the
    // result does not depend on the lifetime of the source.
    return Eigen::Map<const Eigen::VectorXd>(values.data(), static_cast<Eigen::Index>(values.size()));
}

std::vector<double> numerator(const Eigen::VectorXd& c)
{
    return std::vector<double>(c.data(), c.data() + 20);
}

// Puts back the constant term that is not among the 39 unknowns: out[0] is 1, out[1] is c(20) and
// out[19] is c(38).
std::vector<double> denominator(const Eigen::VectorXd& c)
{
    std::vector<double> out(20);
    out[0] = 1.0;
    for (int i = 1; i < 20; ++i)
        out[i] = c(19 + i);
    return out;
}
}

ossimRpcSolver::ossimRpcSolver(bool useElevation, bool useHeightAboveMSLFlag)
    : theUseElevationFlag(useElevation), theHeightAboveMSLFlag(useHeightAboveMSLFlag),
      theXNumCoeffs(20, 0.0), theXDenCoeffs(20, 0.0), theYNumCoeffs(20, 0.0), theYDenCoeffs(20, 0.0)
{
    // With constant denominators of 1 and zero numerators, an unfitted solver evaluates to 0 / 1
    // instead of 0 / 0.
    theXDenCoeffs[0] = 1.0;
    theYDenCoeffs[0] = 1.0;
}

void ossimRpcSolver::solveCoefficients(const std::vector<ossimDpt>& imagePoints,
                                       const std::vector<ossimGpt>& groundControlPoints, const ossimDpt& imageShift)
{
    const std::size_t n = imagePoints.size();
    if (n == 0 || n != groundControlPoints.size())
        return;
    std::vector<ossimDpt> image(imagePoints);
    for (ossimDpt& p : image)
        p += imageShift;
    std::vector<ossimGpt> ground(groundControlPoints);
    // The offset is looked up at each point's own position: an ellipsoidal height of 150 with an
    // offset of 50 becomes 100. Only the local copy changes.
    if (theHeightAboveMSLFlag)
        for (ossimGpt& g : ground)
            g.hgt -= ossimElevManager::instance()->getOffsetFromEllipsoid(g);

    const ossimDrect rect(image);
    // The extra 1 counts pixels rather than distances and keeps the divisor above zero for a
    // single point. Columns 0 to 99 give w = 100 and centre 49.5, so f0 runs from -0.99 to 0.99.
    const double w = std::abs(rect.lr().x - rect.ul().x) + 1.0;
    const double h = std::abs(rect.lr().y - rect.ul().y) + 1.0;
    const ossimDpt centre = rect.midPoint();

    double latSum = 0.0, lonSum = 0.0, hgtSum = 0.0;
    for (const ossimGpt& g : ground)
    {
        if (!std::isnan(g.lat))
            latSum += g.lat;
        if (!std::isnan(g.lon))
            lonSum += g.lon;
        if (theUseElevationFlag && !std::isnan(g.hgt))
            hgtSum += g.hgt;
    }
    double latOffset = latSum / n;
    double lonOffset = lonSum / n;
    double hgtOffset = hgtSum / n;

    std::vector<double> f0(n), f1(n), x(n), y(n), z(n);
    double maxLat = 0.0, maxLon = 0.0, maxHgt = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double dlat = ground[i].lat - latOffset;
        const double dlon = ground[i].lon - lonOffset;
        // A point without height is placed at the mean height, so it still contributes its
        // position to the fit.
        const double dh = theUseElevationFlag && !std::isnan(ground[i].hgt) ? ground[i].hgt - hgtOffset : 0.0;
        f0[i] = (image[i].x - centre.x) / (w / 2.0);
        f1[i] = (image[i].y - centre.y) / (h / 2.0);
        x[i] = dlon;
        y[i] = dlat;
        z[i] = dh;
        // With the running maximum as first argument, std::max ignores a NaN difference. The
        // scales stay finite, while the NaN in x or y still reaches the matrix and invert.
        maxLat = std::max(maxLat, std::abs(dlat));
        maxLon = std::max(maxLon, std::abs(dlon));
        if (!std::isnan(ground[i].hgt))
            maxHgt = std::max(maxHgt, std::abs(ground[i].hgt));
    }
    // Spreads below one degree are left as they are: a largest difference of 0.2 keeps the scale
    // at 1, and identical positions do not divide by zero.
    const double latScale = std::max(1.0, maxLat);
    const double lonScale = std::max(1.0, maxLon);
    double hgtScale = std::max(1.0, maxHgt);
    if (maxHgt < FLT_EPSILON || !theUseElevationFlag)
    {
        // A scale of about 4.5e15 switches height off in later evaluations too: a height of 1000
        // normalises to about 2.2e-13, so its terms vanish.
        hgtScale = 1.0 / DBL_EPSILON;
        hgtOffset = 0.0;
    }
    for (std::size_t i = 0; i < n; ++i)
    {
        x[i] /= lonScale;
        y[i] /= latScale;
        z[i] /= hgtScale;
    }

    Eigen::VectorXd cx;
    Eigen::VectorXd cy;
    // Both axes share the ground coordinates and differ only in the right-hand side. These calls
    // are virtual, so a derived fitter can replace the solution step.
    solveCoefficients(cx, f0, x, y, z);
    solveCoefficients(cy, f1, x, y, z);

    theImageOffset = centre;
    theImageScale = ossimDpt(w / 2.0, h / 2.0);
    theLatOffset = latOffset;
    theLonOffset = lonOffset;
    theHeightOffset = std::isnan(hgtOffset) ? 0.0 : hgtOffset;
    theLatScale = latScale;
    theLonScale = lonScale;
    theHeightScale = hgtScale;
    theXNumCoeffs = numerator(cx);
    theXDenCoeffs = denominator(cx);
    theYNumCoeffs = numerator(cy);
    theYDenCoeffs = denominator(cy);

    // The error is taken from the stored members in pixels, against the shifted image points. Both
    // axes go into one squared distance per point: an exact point and one that is off by (3, 4)
    // give sqrt(25 / 2), about 3.54.
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double nx = (ground[i].lon - theLonOffset) / theLonScale;
        const double ny = (ground[i].lat - theLatOffset) / theLatScale;
        const double hz = (ground[i].hgt - theHeightOffset) / theHeightScale;
        const double nz = std::isnan(hz) ? 0.0 : hz;
        const double col = eval(theXNumCoeffs, nx, ny, nz) / eval(theXDenCoeffs, nx, ny, nz) * theImageScale.x +
                           theImageOffset.x;
        const double row = eval(theYNumCoeffs, nx, ny, nz) / eval(theYDenCoeffs, nx, ny, nz) * theImageScale.y +
                           theImageOffset.y;
        sum += (col - image[i].x) * (col - image[i].x) + (row - image[i].y) * (row - image[i].y);
    }
    theError = std::sqrt(sum / n);
}

void ossimRpcSolver::solveCoefficients(Eigen::VectorXd& coeff, const std::vector<double>& f,
                                       const std::vector<double>& x, const std::vector<double>& y,
                                       const std::vector<double>& z) const
{
    const Eigen::VectorXd r = columnVector(f);
    Eigen::VectorXd weights = Eigen::VectorXd::Ones(r.size());
    Eigen::MatrixXd a;
    setupSystemOfEquations(a, r, x, y, z);
    for (int pass = 0; pass < 10; ++pass)
    {
        // Kept before setupWeightMatrix overwrites the weights, because the check below must use
        // those that produced this solution.
        const Eigen::VectorXd w2 = weights.array().square().matrix();
        // Least squares of W·A·c = W·r through the pseudo-inverse of W·A itself: the normal
        // matrix would square its condition (RPC systems reach 1e16 there) and lose the
        // denominator terms to the inversion threshold.
        coeff = invert(weights.asDiagonal() * a) * (weights.asDiagonal() * r);
        Eigen::VectorXd den(20);
        den(0) = 1.0;
        den.tail(19) = coeff.tail(19);
        setupWeightMatrix(weights, den, r, x, y, z);
        // This is the gradient of the weighted squares, up to a factor; it is zero at an exact
        // least-squares solution. NaN coefficients never satisfy the comparison, so such a fit
        // runs through all passes.
        const Eigen::VectorXd q = a.transpose() * (w2.asDiagonal() * (a * coeff - r));
        if (q.squaredNorm() <= FLT_EPSILON)
            break;
    }
}

void ossimRpcSolver::solveInitialCoefficients(Eigen::VectorXd& coeff, const std::vector<double>& f,
                                              const std::vector<double>& x, const std::vector<double>& y,
                                              const std::vector<double>& z) const
{
    const Eigen::VectorXd r = columnVector(f);
    Eigen::MatrixXd a;
    setupSystemOfEquations(a, r, x, y, z);
    // Equals the first pass of solveCoefficients, where each weight is still 1.
    coeff = invert(a) * r;
}

void ossimRpcSolver::setupSystemOfEquations(Eigen::MatrixXd& equations, const Eigen::VectorXd& f,
                                            const std::vector<double>& x, const std::vector<double>& y,
                                            const std::vector<double>& z) const
{
    const Eigen::Index n = f.size();
    equations.resize(n, 39);
    double t[20];
    for (Eigen::Index i = 0; i < n; ++i)
    {
        const std::size_t k = static_cast<std::size_t>(i);
        ossimRpcModel::computeTerms(x[k], y[k], z[k], t);
        for (int c = 0; c < 20; ++c)
            equations(i, c) = t[c];
        // Multiplying f = N / D by D, whose first coefficient is 1, and moving the other
        // denominator terms to the left makes the equation linear. With f = 0.5 and a term of 0.2
        // the entry is -0.1.
        for (int c = 1; c < 20; ++c)
            equations(i, 19 + c) = -f(i) * t[c];
    }
}

// A row's residual is the image error multiplied by the denominator, so the weight divides that
// factor out again: a denominator of 0.5 gives weight 2. f supplies only the number of points.
void ossimRpcSolver::setupWeightMatrix(Eigen::VectorXd& result, const Eigen::VectorXd& denominator,
                                       const Eigen::VectorXd& f, const std::vector<double>& x,
                                       const std::vector<double>& y, const std::vector<double>& z) const
{
    const Eigen::Index n = f.size();
    result.resize(n);
    double t[20];
    for (Eigen::Index i = 0; i < n; ++i)
    {
        const std::size_t k = static_cast<std::size_t>(i);
        ossimRpcModel::computeTerms(x[k], y[k], z[k], t);
        double v = 0.0;
        for (int c = 0; c < 20; ++c)
            v += t[c] * denominator(c);
        result(i) = v > FLT_EPSILON ? 1.0 / v : v;
    }
}

Eigen::MatrixXd ossimRpcSolver::invert(const Eigen::MatrixXd& m) const
{
    // A NaN or infinite entry (a ground point without position) has no pseudo-inverse: the
    // result is then all NaN, so the fit shows it failed.
    const Eigen::MatrixXd unusable =
        Eigen::MatrixXd::Constant(m.cols(), m.rows(), std::numeric_limits<double>::quiet_NaN());
    if (!m.allFinite())
        return unusable;
    // Thin factors have min(rows, columns) columns, so fewer points than unknowns also work and
    // yield the solution of smallest norm.
    const Eigen::JacobiSVD<Eigen::MatrixXd, Eigen::ColPivHouseholderQRPreconditioner> svd(
        m, Eigen::ComputeThinU | Eigen::ComputeThinV);
    Eigen::VectorXd d = svd.singularValues();
    if (!d.allFinite() || !svd.matrixU().allFinite() || !svd.matrixV().allFinite())
        return unusable;
    // Directions the points hardly determine are dropped instead of magnified: 0.5 becomes 2, but
    // 1e-9 becomes 0 rather than 1e9. The limit is absolute, not relative to the largest singular
    // value.
    for (Eigen::Index i = 0; i < d.size(); ++i)
        d(i) = d(i) > FLT_EPSILON ? 1.0 / d(i) : 0.0;
    Eigen::MatrixXd pinv = svd.matrixV() * d.asDiagonal() * svd.matrixU().transpose();
    return pinv.allFinite() ? pinv : unusable;
}

double ossimRpcSolver::eval(const std::vector<double>& coeff, double x, double y, double z) const
{
    double t[20];
    ossimRpcModel::computeTerms(x, y, z, t);
    double s = 0.0;
    // Coefficients missing from a shorter list count as zero, and those beyond 20 are ignored.
    for (int k = 0; k < 20 && k < static_cast<int>(coeff.size()); ++k)
        s += coeff[k] * t[k];
    return s;
}

ossimRpcModel* ossimRpcSolver::createRpcModel() const
{
    auto* model = new ossimRpcModel;
    // Latitude precedes longitude here, whereas eval takes longitude first as x.
    model->setAttributes(theImageOffset.x, theImageOffset.y, theImageScale.x, theImageScale.y, theLatOffset,
                         theLonOffset, theHeightOffset, theLatScale, theLonScale, theHeightScale, theXNumCoeffs,
                         theXDenCoeffs, theYNumCoeffs, theYDenCoeffs, ossimRpcModel::B, true);
    return model;
}
