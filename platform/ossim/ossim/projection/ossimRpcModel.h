#pragma once

#include "ossim/base/ossimDrect.h"
#include "ossim/base/ossimString.h"
#include "ossim/projection/ossimProjection.h"

#include <string>
#include <vector>

/// Rational polynomial camera model, RPC00B term order:
/// 1, L, P, H, LP, LH, PH, L², P², H², PLH, L³, LP², LH², L²P, P³, PH², L²H, P²H, H³
/// with L, P, H the normalised longitude, latitude and height. Image coordinates follow the
/// RPC convention: (0, 0) is the centre of the first pixel (GDAL's transformer gives + 0.5).
class ossimRpcModel : public ossimProjection
{
public:
    enum PolynomialType
    {
        A = 'A', ///< RPC00A term order; converted to B when set or loaded
        B = 'B'
    };

    /// All parameters of the model. x = sample, y = line.
    struct rpcModelStruct
    {
        double lineScale = 1.0;
        double sampScale = 1.0;
        double latScale = 1.0;
        double lonScale = 1.0;
        double hgtScale = 1.0;
        double lineOffset = 0.0;
        double sampOffset = 0.0;
        double latOffset = 0.0;
        double lonOffset = 0.0;
        double hgtOffset = 0.0;
        double lineNumCoef[20] = {};
        double lineDenCoef[20] = {};
        double sampNumCoef[20] = {};
        double sampDenCoef[20] = {};
        char type = 'B';
    };

    /// An empty model: every coefficient 0 but the constant term of both denominators (1).
    ossimRpcModel();
    ossimRpcModel* dup() const override { return new ossimRpcModel(*this); }

    void worldToLineSample(const ossimGpt& worldPoint, ossimDpt& lineSampPt) const override;
    /// Iterates latitude and longitude until the result projects back to the image point within
    /// 1e-9 pixel; NaN when it does not converge.
    void lineSampleHeightToWorld(const ossimDpt& lineSampPt, const double& heightAboveEllipsoid,
                                 ossimGpt& worldPt) const override;
    /// Intersection of the line of sight with ossimElevManager's surface (height above the
    /// ellipsoid, 1 mm); latitude and longitude at the height offset and a NaN height where
    /// the line meets no elevation data.
    void lineSampleToWorld(const ossimDpt& lineSampPt, ossimGpt& worldPt) const override;
    /// From the point at the top of the validity box (height offset + scale) towards the point
    /// at its bottom.
    void imagingRay(const ossimDpt& imagePoint, ossimEcefRay& imageRay) const override;
    ossimDpt getMetersPerPixel() const override { return theGSD; }
    void setMetersPerPixel(const ossimDpt& gsd);

    void getRpcParameters(rpcModelStruct& model) const;
    /// Replaces the parameters; x = sample, y = line; each vector holds 20 coefficients.
    /// With computeGsdFlag the metres per pixel are worked out again at the reference point.
    /// Returns false, the model unchanged, when a vector is not 20 long or a scale is 0.
    bool setAttributes(double sampleOffset, double lineOffset, double sampleScale, double lineScale,
                       double latOffset, double lonOffset, double heightOffset, double latScale,
                       double lonScale, double heightScale, const std::vector<double>& xNumeratorCoeffs,
                       const std::vector<double>& xDenominatorCoeffs,
                       const std::vector<double>& yNumeratorCoeffs,
                       const std::vector<double>& yDenominatorCoeffs, PolynomialType polyType = B,
                       bool computeGsdFlag = true);
    /// Same, from a parameter set.
    bool setAttributes(const rpcModelStruct& model, bool computeGsdFlag = true);

    /// Image size in pixels (samples, lines); (0, 0) while unknown.
    const ossimDpt& getImageSize() const { return theImageSize; }
    void setImageSize(const ossimDpt& size);
    void setImageId(const ossimString& id) { theImageID = id; }
    void setSensorId(const ossimString& id) { theSensorID = id; }
    void setErrors(double biasError, double randError)
    {
        theBiasError = biasError;
        theRandError = randError;
    }

    /// Writes the keys of an RPC keyword list ("type: ossimRpcModel", "polynomial_format: B",
    /// offsets, scales, line_num_coeff_00 ... samp_den_coeff_19, metres per pixel, image size,
    /// reference and corner points, error figures, one neutral adjustment).
    bool saveState(ossimKeywordlist& kwl, const char* prefix = nullptr) const override;
    /// Reads such a list. On failure returns false, keeps the model as it was and tells why in
    /// getErrorMessage(). Lists holding non-zero adjustment parameters are refused: the model
    /// does not apply them.
    bool loadState(const ossimKeywordlist& kwl, const char* prefix = nullptr) override;
    const std::string& getErrorMessage() const { return theErrorMessage; }

    /// Whether a keyword list of this "type" carries the keys of an RPC model: ossimRpcModel and
    /// the library's model types built on it (ossimQuickbirdRpcModel, ossimIkonosRpcModel,
    /// ossimNitfRpcModel, ossimPleiadesModel, ossimSpot6Model), which other tools write into
    /// `.geom` files. Blanks around the name do not count.
    static bool isRpcModelType(const std::string& type);

    /// The 20 RPC00B terms of normalised coordinates (x = L, y = P, z = H).
    static void computeTerms(double x, double y, double z, double terms[20]);

protected:
    /// Normalised image coordinates and their partial derivatives by normalised L and P.
    void evaluate(double nl, double np, double nh, double& samp, double& line, double* dSamp,
                  double* dLine) const;
    void computeGsd();
    void updateReferencePoint();
    void updateCoefficientTable();
    void updateInverseApproximation();

    /// Fitted inverse: L and P as RPC00B cubics of (sample / sampRange, line / lineRange,
    /// height), all normalised. Not valid: no approximation (Newton from the centre).
    struct InverseApproximation
    {
        bool valid = false;
        double sampRange = 0.0;
        double lineRange = 0.0;
        alignas(16) double lp[20][2] = {}; ///< coefficients of L and of P by term
    };

    ossimDpt theImageSize{0.0, 0.0};
    ossimDpt theRefImgPt{0.0, 0.0};
    ossimGpt theRefGndPt;
    ossimDpt theGSD{0.0, 0.0};
    ossimString theImageID;
    ossimString theSensorID;
    double theBiasError = 0.0;
    double theRandError = 0.0;
    double theCe90Absolute = 0.0;
    double theCe90Relative = 0.0;
    rpcModelStruct theRpc;
    /// theRpc's coefficients by term: sample num, den, line num, den (16-byte aligned pairs).
    alignas(16) double theCoef[20][4];
    InverseApproximation theInverse;
    std::string theErrorMessage;
};
