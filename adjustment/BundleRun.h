#pragma once

// The state of one block-adjustment run: what the preparation chose, what the iteration keeps
// for the results and the report. Lives for one call of CTrovikSolver::Run.

#include "wml/WmlVector2.h"
#include "wml/WmlVector3.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/projection/ossimRpcModel.h>

#include <QString>

#include <memory>
#include <utility>
#include <vector>

class CGroundPt;
class CTRImage;
class CTRPoint;

/// (index of a point in its list, index of the observation in the point)
using CPointKey = std::pair<int, int>;

/// One observation row of an image in one iteration.
struct SBundleRow
{
    CPointKey key;                       ///< point and observation
    Wml::Point2<double> observed;        ///< column (sample), row (line), pixels
    Wml::Point2<double> computed;        ///< the working model's projection of the ground position
    double dWeight = 1.0;
    bool bGross = false; ///< left out of the fit and of the statistic
};

/// The image-space correction of one image, taken as a whole from the image's supplied model:
/// x' = x - (a0 + a1 x + a2 y), y' = y - (b0 + b1 x + b2 y), x the sample and y the line the
/// supplied model projects, in pixels. The linear terms are zero unless the rows carry them.
struct SImageCorrection
{
    double a[3] = {0.0, 0.0, 0.0}; ///< samples: 1, x, y
    double b[3] = {0.0, 0.0, 0.0}; ///< lines: 1, x, y
    Wml::Point2<double> Apply(double x, double y) const
    {
        return Wml::Point2<double>(x - (a[0] + a[1] * x + a[2] * y), y - (b[0] + b[1] * x + b[2] * y));
    }
    bool HasLinearTerms() const { return a[1] != 0.0 || a[2] != 0.0 || b[1] != 0.0 || b[2] != 0.0; }
};

/// One image that takes part in the run, numbered u in project order.
struct SBundleImage
{
    CTRImage* pImage = nullptr;          ///< the project's record (not owned)
    int nProjectIndex = -1;
    const ossimRpcModel* pSupplied = nullptr;   ///< the image's own model (not owned)
    std::unique_ptr<ossimRpcModel> working;     ///< refined in every iteration
    std::unique_ptr<ossimRpcModel> initial;     ///< null until oriented
    /// Ground range: X and Y in project units, heights above the ellipsoid in metres.
    double dXmin = 0.0, dXmax = 0.0, dYmin = 0.0, dYmax = 0.0, dHmin = 0.0, dHmax = 0.0;
    /// Nodes of the re-fit grid on WGS84 (the ground range with its margins), fixed for the
    /// run: the range does not change, so the transformation is done once.
    std::vector<ossimGpt> grid;
    std::vector<CPointKey> checkKeys;           ///< check-point observations on this image
    std::vector<CPointKey> controlKeys;         ///< control-point rows of the last iteration
    std::vector<SBundleRow> tieRows;            ///< rows of the running iteration
    std::vector<SBundleRow> controlRows;
    /// From the supplied model to the working model: the initial orientation's, then each
    /// iteration's.
    SImageCorrection correction;
};

/// What the run left out of one used image, and how its observations that took part fit.
struct SImageLeftOut
{
    int nRows = 0;         ///< tie-point and control-point observations that took part
    int nAbove = 0;        ///< of those, with a residual above the inlier threshold
    double dWorst = 0.0;   ///< the largest residual of those, pixels
    int nGross = 0;        ///< tie-point observations left out as gross
    int nRejected = 0;     ///< tie-point observations of points rejected by their last residual
    int nOffData = 0;      ///< tie-point observations of points whose ray met no elevation data
};

/// A ground control point, check point or manual tie point observation the block disagrees
/// with: left out of the fit, or kept with a residual above the inlier threshold.
struct SNamedObservation
{
    QString sKind;         ///< "Ground control point", "Check point", "Manual tie point"
    QString sPoint;
    QString sImage;
    double dResidual = 0.0; ///< pixels
    bool bLeftOut = false;
};

/// What a run left out, for the log, the report and the closing box.
struct SLeftOut
{
    std::vector<SImageLeftOut> images; ///< per used image
    std::vector<SNamedObservation> named;
    int nGrossPoints = 0;      ///< kept tie points left out as gross in the result's iteration
    int nRejectedPoints = 0;   ///< tie points rejected by the residuals of the run before
    double dRejectLimit = 0.0; ///< the limit that rejected them, pixels
    int nOffDataPoints = 0;
    double dGrossLimit = 0.0;  ///< the gross limit of the result's iteration, pixels
    double dInlier = 0.0;      ///< the inlier threshold, pixels
};

/// Everything one run holds.
struct SBundleRun
{
    std::vector<SBundleImage> images;           ///< used images in project order
    std::vector<int> usedOfProject;             ///< project image index -> u, or -1
    std::vector<CTRPoint*> kept;                ///< kept tie points (the project's records)
    std::vector<int> keptKind;                  ///< per kept point: -1 no entity, 0 automatic, 1 manual
    std::vector<char> dropped;                  ///< per kept point: a ray left the surface
    std::vector<char> gross;                    ///< per kept point: left out as gross this iteration
    /// Gross limit of the running iteration (0 in the first: none), pixels.
    double dGrossLimit = 0.0;
    /// Per project image: (kept index, observation index) of the kept points' observations.
    std::vector<std::vector<CPointKey>> tieKeysOfImage;
    std::vector<CGroundPt*> control;            ///< used ground control points (not owned)
    std::vector<Wml::Point3<double>> controlWgs84; ///< their (longitude, latitude, height)
    /// Per control point and observation: left out of the fit as a blunder.
    std::vector<std::vector<char>> controlGross;
    /// Per control point and observation: the residual (vx, vy) of the last iteration, pixels.
    std::vector<std::vector<Wml::Point2<double>>> controlResidual;
    std::vector<CGroundPt*> check;              ///< used check points (not owned)
    int nIterations = 0;                        ///< iterations that began
    double dFinalAverage = 0.0;
    double dElapsedSeconds = 0.0;
    QString sVersion;                           ///< the program's version text
    SLeftOut leftOut;                           ///< filled once the iteration has ended

    /// The used image u of a project image index (an observation's m_nImage), or -1.
    int UsedImage(int nProjectImage) const
    {
        return nProjectImage >= 0 && nProjectImage < static_cast<int>(usedOfProject.size())
                   ? usedOfProject[static_cast<size_t>(nProjectImage)]
                   : -1;
    }
};
