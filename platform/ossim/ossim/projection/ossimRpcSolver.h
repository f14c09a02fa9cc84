#pragma once

#include "ossim/base/ossimDpt.h"
#include "ossim/base/ossimGpt.h"
#include "ossim/base/ossimReferenced.h"

#include <Eigen/Core>

#include <vector>

class ossimRpcModel;

/// Fits an RPC00B model (20 numerator and 20 denominator coefficients per image axis) to
/// image points and WGS84 ground points by iteratively re-weighted linear least squares.
/// Derived fitters reuse the protected pieces and the state below, which createRpcModel reads.
///
/// Normalised unknowns, in the term order of ossimRpcModel: x = longitude, y = latitude,
/// z = height, each (value - offset) / scale; f = (image coordinate - offset) / scale.
/// The matrices are Eigen's, so that fits run on several threads at once: NEWMAT keeps one
/// process-wide, unlocked list of its calls.
class ossimRpcSolver : public ossimReferenced
{
public:
    /// @param useElevation  fit the height terms from the ground heights; off: heights ignored
    /// @param useHeightAboveMSLFlag  fit heights above mean sea level (ground height minus the
    ///        EGM96 undulation) instead of ellipsoidal heights
    explicit ossimRpcSolver(bool useElevation = false, bool useHeightAboveMSLFlag = false);
    ~ossimRpcSolver() override = default;

    /// The whole fit: normalisation, column and row solutions, RMS error. Lists of different
    /// lengths, or empty lists, leave the solver unchanged. imageShift is added to every image point.
    void solveCoefficients(const std::vector<ossimDpt>& imagePoints, const std::vector<ossimGpt>& groundControlPoints,
                           const ossimDpt& imageShift = ossimDpt(0.0, 0.0));

    /// A new model holding the solution (metres per pixel computed); the caller owns it.
    ossimRpcModel* createRpcModel() const;
    /// RMS image error of the fit over the fitted points, pixels.
    double getRmsError() const { return theError; }

    const std::vector<double>& getImageXNumCoefficients() const { return theXNumCoeffs; }
    const std::vector<double>& getImageXDenCoefficients() const { return theXDenCoeffs; }
    const std::vector<double>& getImageYNumCoefficients() const { return theYNumCoeffs; }
    const std::vector<double>& getImageYDenCoefficients() const { return theYDenCoeffs; }

protected:
    /// One image coordinate's 39 unknowns (20 numerator terms, denominator terms 2 to 20; the
    /// first denominator coefficient is 1), re-weighted by 1 / denominator, at most 10 passes.
    virtual void solveCoefficients(Eigen::VectorXd& coeff, const std::vector<double>& f,
                                   const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<double>& z) const;
    /// The unweighted linear solution of the same system.
    virtual void solveInitialCoefficients(Eigen::VectorXd& coeff, const std::vector<double>& f,
                                          const std::vector<double>& x, const std::vector<double>& y,
                                          const std::vector<double>& z) const;
    /// n rows, 39 columns: the 20 terms of point i, then terms 2 to 20 times -f[i].
    void setupSystemOfEquations(Eigen::MatrixXd& equations, const Eigen::VectorXd& f,
                                const std::vector<double>& x, const std::vector<double>& y,
                                const std::vector<double>& z) const;
    /// The diagonal of n weights 1 / (denominator value of point i); a value at or below
    /// FLT_EPSILON is taken as the weight itself.
    void setupWeightMatrix(Eigen::VectorXd& result, const Eigen::VectorXd& denominator,
                           const Eigen::VectorXd& f, const std::vector<double>& x,
                           const std::vector<double>& y, const std::vector<double>& z) const;
    /// Pseudo-inverse by singular value decomposition; singular values at or below FLT_EPSILON
    /// count as zero, so it never fails (a zero matrix gives a zero matrix). A matrix with a
    /// NaN or infinite entry, or one whose decomposition is not finite, gives a matrix of NaN
    /// of the transposed size.
    Eigen::MatrixXd invert(const Eigen::MatrixXd& m) const;
    /// Value of a 20-coefficient polynomial at normalised (x, y, z).
    double eval(const std::vector<double>& coeff, double x, double y, double z) const;

    bool theUseElevationFlag;
    bool theHeightAboveMSLFlag;
    ossimDpt theImageOffset{0.0, 0.0};
    ossimDpt theImageScale{1.0, 1.0};
    double theLatOffset = 0.0;
    double theLonOffset = 0.0;
    double theHeightOffset = 0.0;
    double theLatScale = 1.0;
    double theLonScale = 1.0;
    double theHeightScale = 1.0;
    std::vector<double> theXNumCoeffs; ///< sample numerator, 20
    std::vector<double> theXDenCoeffs; ///< sample denominator, 20, first 1.0
    std::vector<double> theYNumCoeffs; ///< line numerator, 20
    std::vector<double> theYDenCoeffs; ///< line denominator, 20, first 1.0
    double theError = 0.0;             ///< RMS image error of the last fit, pixels
};
