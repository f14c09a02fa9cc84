#pragma once

// A yardstick for the adjustment on real images that shares no code with the program's sensor
// model, matcher or residuals: RPC models evaluated here from their numbers, DEM heights read with
// GDAL, matches found by SIFT with Lowe's ratio test and a fundamental-matrix RANSAC. The
// across-track error of a match (localise on image a at the DEM height, project into image b,
// offset perpendicular to the direction that moving the height traces in b) shows the relative
// error of two models whatever the terrain; the drift shows how far a refined model moved from
// the model it refines.

#include <optional>
#include <string>
#include <vector>

/// A rational polynomial model (RPC00B term order): ground (longitude, latitude in degrees,
/// height above the ellipsoid in metres) to image (column, row; pixel centres at whole numbers).
class CPlainRpc
{
public:
    /// The model in an image's RPC metadata, read with GDAL, and the image's size.
    static std::optional<CPlainRpc> FromImage(const std::string& sPath, std::string& sError);
    /// The model of a keyword list as the program writes it beside an image (<image>.geom).
    /// Its image to ground starts where the model it refines sees the image's centre: a refined
    /// model may serve a box far larger than the image, with other roots far off.
    static std::optional<CPlainRpc> FromGeom(const std::string& sPath, const CPlainRpc& refines,
                                             std::string& sError);

    void ToImage(double dLon, double dLat, double dHeight, double& dCol, double& dRow) const;
    /// The ground point at dHeight seen at (dCol, dRow), by Newton's method on ToImage started
    /// at the image's centre; false when it does not reproject within 1e-6 px.
    bool ToGround(double dCol, double dRow, double dHeight, double& dLon, double& dLat) const;

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    double HeightOffset() const { return m_off[4]; }

private:
    double m_off[5] = {}; ///< sample, line, longitude, latitude, height
    double m_scale[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
    double m_coef[4][20] = {}; ///< line numerator, line denominator, sample numerator, sample denominator
    int m_nWidth = 0;          ///< from the image or the keyword list; 0 when unknown
    int m_nHeight = 0;
    double m_startLon = 0.0; ///< ground under the image's centre at the height offset
    double m_startLat = 0.0;
};

/// Heights of a DEM above the ellipsoid: read whole with GDAL, interpolated bilinearly, plus the
/// EGM96 undulation when the DEM holds heights above mean sea level.
class CPlainDem
{
public:
    static std::optional<CPlainDem> Open(const std::string& sPath, bool bAboveMeanSeaLevel,
                                         std::string& sError);
    /// The height at a ground point; nothing off the DEM or on its no-data cells.
    std::optional<double> HeightAt(double dLon, double dLat) const;
    /// Where the ray of (dCol, dRow) through the model meets the DEM; false where it leaves it.
    bool Intersect(const CPlainRpc& model, double dCol, double dRow, double& dLon, double& dLat,
                   double& dHeight) const;

private:
    std::vector<float> m_heights;
    int m_nWidth = 0;
    int m_nHeight = 0;
    double m_gt[6] = {};
    double m_noData = 0.0;
    bool m_bHasNoData = false;
    bool m_bMsl = false;
    std::string m_sWkt; ///< the DEM's reference system, for the transform of each lookup
};

/// One match between two images: column and row on each.
struct SPlainMatch
{
    double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
};

/// SIFT key points of both images (16-bit stretched to 8 bits between the 0.5 and 99.5
/// percentiles), nearest neighbours kept by Lowe's ratio test (0.8), then the inliers of a
/// fundamental matrix (RANSAC, 1 px). Empty when an image cannot be read.
std::vector<SPlainMatch> MatchIndependently(const std::string& sImageA, const std::string& sImageB);

struct SAcrossTrack
{
    double dMeanAbs = 0.0;    ///< px of image b
    double dSignedMean = 0.0; ///< px of image b, positive to the left of the direction of rising height
    int nUsed = 0;            ///< matches whose ray meets the DEM
};

/// The across-track error of the matches through models a and b with the DEM's heights.
SAcrossTrack AcrossTrackError(const std::vector<SPlainMatch>& matches, const CPlainRpc& a, const CPlainRpc& b,
                              const CPlainDem& dem);

/// The largest distance, in pixels, between the images of one ground point through the two
/// models, over a 5 x 5 grid of the supplied model's image localised on the DEM (where the DEM
/// does not reach a node, at the supplied model's height offset); NaN when no node localises.
double ModelDrift(const CPlainRpc& supplied, const CPlainRpc& refined, const CPlainDem& dem);
