#pragma once

#include "ossim/base/ossimDrect.h"
#include "ossim/base/ossimString.h"
#include "ossim/projection/ossimProjection.h"

#include <atomic>
#include <cstdint>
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
    /// 1e-9 pixel. Only the root on the ground the image covers counts (the polynomials have
    /// others, kilometres away): NaN when it does not converge there.
    void lineSampleHeightToWorld(const ossimDpt& lineSampPt, const double& heightAboveEllipsoid,
                                 ossimGpt& worldPt) const override;
    /// Intersection of the line of sight with ossimElevManager's elevation data (height above
    /// the ellipsoid, 1 mm), started at getTerrainHeight(). Where the line meets no elevation
    /// data (the geoid does not stand in for them): latitude and longitude at that start
    /// height and a NaN height.
    void lineSampleToWorld(const ossimDpt& lineSampPt, ossimGpt& worldPt) const override;
    /// lineSampleToWorld; where the line of sight meets no elevation data, the point at
    /// getTerrainHeight(), or at fallbackHeight where the data cover none of the image. For
    /// outlines, which need every corner placed. True when the point lies on the elevation data.
    bool lineSampleToWorldOrTerrain(const ossimDpt& lineSampPt, double fallbackHeight, ossimGpt& worldPt) const;
    /// Height above the ellipsoid of the elevation data under the image: at its centre, or the
    /// median over a grid of the image where the data do not reach the centre; NaN where they
    /// cover none of it. Kept until the elevation sources or the model change.
    double getTerrainHeight() const;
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

    /// Image size in pixels (samples, lines); (0, 0) while unknown. The model serves the image
    /// (0 .. size - 1) when its size is known, else the box of its image offsets and scales:
    /// a crop keeps its scene's model, whose offsets can lie far outside the crop.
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
    /// reference and corner points, error figures, one neutral adjustment): what loadState
    /// reads back. Returns false, adding nothing, when an offset, scale or coefficient is not
    /// finite; any other number that is not finite is left out of the list.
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
    /// Pixel rectangle the model serves (see getImageSize).
    void imageDomain(double& s0, double& s1, double& l0, double& l1) const;
    /// Newton steps with the exact Jacobian from (L, P) towards the normalised image point;
    /// true when it is met within `tolerance` pixels.
    bool newtonSolve(double targetS, double targetL, double H, double& L, double& P, double tolerance,
                     int maxIterations) const;

    /// Fitted inverse over the image domain with a margin: L and P as RPC00B cubics of
    /// ((sample - sampCentre) / sampRange, (line - lineCentre) / lineRange, height / hgtRange),
    /// all normalised. Not valid: no approximation (Newton from the ground domain's centre).
    struct InverseApproximation
    {
        bool valid = false;
        double sampCentre = 0.0;
        double lineCentre = 0.0;
        double sampRange = 0.0;
        double lineRange = 0.0;
        double hgtRange = 1.0;
        alignas(16) double lp[20][2] = {}; ///< coefficients of L and of P by term
    };
    /// Normalised ground box of the image domain's roots, found by continuation from the root
    /// of its centre, with a margin; a root outside it belongs to another branch of the
    /// polynomials. Not valid: the centre has no root, and no root is refused.
    struct GroundDomain
    {
        bool valid = false;
        double centreL = 0.0;
        double centreP = 0.0;
        double minL = 0.0, maxL = 0.0, minP = 0.0, maxP = 0.0;
    };
    /// getTerrainHeight() for one state of the elevation manager (generation 0: not known).
    /// Atomics, so that threads sharing a model may fill it; a copy starts empty.
    struct TerrainHeightCache
    {
        TerrainHeightCache() = default;
        TerrainHeightCache(const TerrainHeightCache&) {}
        TerrainHeightCache& operator=(const TerrainHeightCache&)
        {
            generation.store(0);
            return *this;
        }
        std::atomic<std::uint64_t> generation{0};
        std::atomic<double> height{0.0};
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
    GroundDomain theDomain;
    mutable TerrainHeightCache theTerrainHeight;
    std::string theErrorMessage;
};
