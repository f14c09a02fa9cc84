#pragma once

// Adding a ground control point or check point by picking it on reference data, apart from the
// dialog's widgets: the images that see the clicked ground position and their chips (left
// drawing), the reference data remembered in the per-user profile (right drawing: DEMs for the
// height, orthophotos, drawings), the pick and its height, the check of the typed point and the
// source picture written beside it.

#include "measurement/AddGPReference.h"

#include "cad/cad.h"
#include "wml/WmlVector2.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/base/ossimIrect.h>

#include <opencv2/core.hpp>

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CGroundPt;
class CProjectState;

/// One project image that sees the clicked ground position.
struct GPImageCandidate
{
    QString path;                   ///< the image's full path
    Wml::Point2<double> imagePoint; ///< x = column, y = row of the ground position in the image
    int scalarType = 0;             ///< the image's sample type (ossimScalarType)
    double distance = 0.0;          ///< pixels from the image point to the image's centre
};

/// Quick-sort comparison of two GPImageCandidate: -1 when the second is farther, else 1.
int CompareCandidateDistance(const void* pA, const void* pB);

/// One dialog's data. Both drawings exist from construction. User-interface thread only.
class CAddGPModel
{
public:
    /// End codes of the dialog.
    enum : int
    {
        EndRefused = 0,     ///< no candidate image: the dialog did not start
        EndOk = 1,          ///< a point was accepted
        EndCancel = 2,
        EndRestart = 10000, ///< the selection grew: the caller builds and opens a new dialog
    };
    /// Candidates lie within this many pixels of an image's edge.
    static constexpr int CandidateMargin = 500;
    /// Chips are windows of this many pixels a side around the image point.
    static constexpr int ChipSize = 3000;
    /// Heights that a pick without a height of its own has.
    static bool IsNoPickHeight(double dZ) { return dZ == 0.0 || dZ == -9999.0 || dZ == -1234567890.0; }

    CAddGPModel();
    CAddGPModel(const CAddGPModel&) = delete;
    CAddGPModel& operator=(const CAddGPModel&) = delete;
    /// Closes the reference data and deletes both drawings.
    ~CAddGPModel();

    VDWG LeftDrawing() const { return m_hLeft; }
    VDWG RightDrawing() const { return m_hRight; }

    // ---- Values the caller sets before the dialog runs ---------------------------------------
    CProjectState* m_pState = nullptr; ///< the project (not owned); may be null in tests
    double m_dX = 0.0;                 ///< the overview click, then the pick
    double m_dY = 0.0;
    double m_dZ = 0.0;
    ossimGpt m_groundPos;              ///< WGS84 position of the click
    QStringList m_gcpNames;            ///< names already in the project
    QStringList m_cpNames;
    std::vector<GPImageCandidate> m_candidates; ///< nearest first

    // ---- Results -------------------------------------------------------------------------------
    int m_nPointType = 0;  ///< 0 GCP, 1 check point
    QString m_strPointId;
    int m_bPicked = 0;     ///< a point was picked in the right drawing

    // ---- Rules without state ---------------------------------------------------------------------
    /// Whether (dX, dY) lies within CandidateMargin pixels of the rectangle (inclusive corners);
    /// the distance to its centre goes to *pDistance.
    static bool IsCandidatePosition(const ossimIrect& rect, double dX, double dY, double* pDistance);
    /// The project images with an RPC model that see the ground position, nearest first.
    static std::vector<GPImageCandidate> FindCandidates(const CProjectState& state, const ossimGpt& ground);
    /// The id of a new point of the map: the largest id, at least 100000, plus one.
    static int NextPointId(const std::map<QString, CGroundPt*>& map);
    /// The 8-bit chip of a window of a sample type: scale 1 for 8-bit images; for the others
    /// the full range of the significant bits, or with bAuto the mean +- 3 deviations of the
    /// grey window. Types without a known bit depth always take the statistics. The statistics
    /// count only the nonzero pixels of imageMask (all when it is empty): the fill around an image
    /// near the window's border would pull the stretch down and flatten the bright parts.
    static cv::Mat StretchChip(const cv::Mat& window, int nScalarType, int bAuto, const cv::Mat& imageMask = cv::Mat());
    /// The text of an edit: "%.3lf", or "%.8lf" for degrees (1e-8 degree is about a millimetre,
    /// where 0.001 degree would be a hundred metres).
    static QString FormatCoordinate(double dValue, bool bDegrees = false)
    {
        return QString::asprintf(bDegrees ? "%.8lf" : "%.3lf", dValue);
    }
    /// X and Y are degrees: the project system is geographic.
    bool PlanimetryInDegrees() const;

    // ---- Reference data --------------------------------------------------------------------------
    CAddGPReference& Reference() { return *m_pReference; }
    const CAddGPReference& Reference() const { return *m_pReference; }
    /// The profile's selection loaded again (wait cursor).
    void LoadSelection();
    /// The handlers of the three Add buttons once the file dialog gave the files (none: the
    /// dialog was cancelled, nothing happens), with the messages the operator sees. AddDems
    /// returns 0; the other two EndRestart (0 when there were no files).
    int AddDems(const QStringList& files);
    int AddOrthophotos(const QStringList& files);
    int AddDrawings(const QStringList& files);
    /// The orthophoto whose placement id this is; null for none.
    GDALDataset* OrthoDataset(int nImageId) const;

    // ---- Chips ---------------------------------------------------------------------------------
    const std::vector<cv::Mat>& Chips() const { return m_chips; }
    /// Reads every candidate's chip and places it in the left drawing; the reference-area
    /// rectangle goes into the right drawing. Returns 1.
    int LoadCurrentImage(int bAuto);
    /// The reference-area rectangle (model corners); 0 handle before LoadCurrentImage.
    VHANDLE ReferenceArea() const { return m_hReferenceArea; }

    // ---- Pick and acceptance ---------------------------------------------------------------------
    /// A pick at (dX, dY, dZ): its height from dZ or the DEMs; marks it and stores it in the
    /// members. False (with the message shown) without a height.
    bool SetPickedPoint(double dX, double dY, double dZ);
    VHANDLE PointMarker() const { return m_hPointMarker; }
    /// Checks the typed ID and type; empty when the point can be accepted, else the message
    /// (already shown). Stores both when accepted.
    QString Validate(const QString& sId, int nType);
    /// Validate, then the source picture in the project's folder (none without a project).
    /// False when the point cannot be accepted.
    bool Accept(const QString& sId, int nType);
    /// The orthophoto on top under (dX, dY), or null.
    const COrthoImage* OrthoUnder(double dX, double dY) const;
    /// "<folder>GCP/<id>_SOURCE.jpg" ("CP/" for type 1) with a cross-hair at the point, cut from
    /// the orthophoto on top under it. The path written, empty when none was.
    QString WriteSourcePicture(const QString& sProjectFolder) const;
    /// The name of the source picture of an ID.
    static QString SourcePictureName(const QString& sId);

private:
    /// Tells the operator which files were left out because their paths hold ';'.
    static void ShowUnlistable(const QStringList& unlistable);
    static void ShowAlready(const QString& sHeader, const QStringList& already);
    void ClearChipPlacements();

    VDWG m_hLeft = 0;
    VDWG m_hRight = 0;
    std::unique_ptr<CAddGPReference> m_pReference; ///< over m_hRight
    std::vector<cv::Mat> m_chips;
    std::vector<VHANDLE> m_chipPlaces;
    VHANDLE m_hReferenceArea = 0;
    VHANDLE m_hPointMarker = 0;
};
