#pragma once

// The state of the open project, apart from the main window's widgets: the records, the image
// format, the coordinate system, the project's folder and file. The main window derives from it;
// records and project code take a CProjectState*.

#include "project/EntPointHightlightCircle.h"
#include "project/ProgressSink.h"
#include "project/ProjectUi.h"
#include "geometry/EPSGDatum.h"
#include "project/ZelTrovikSettings.h"
#include "project/OwnedPtr.h"

#include <QString>

#include <functional>
#include <map>
#include <vector>

class CEntCP;
class CEntGCP;
class CEntTP;
class CGroundPt;
class CNvtReplaceSet;
class COverviewDrawing;
class CTRImage;
class CTRPoint;
class OGRCoordinateTransformation;

/// Frees a coordinate transformation (OGRCoordinateTransformation::DestroyCT).
struct CDestroyTransformation
{
    void operator()(OGRCoordinateTransformation* pCt) const;
};
using CTransformationPtr = COwnedPtr<OGRCoordinateTransformation, CDestroyTransformation>;

/// Project state of the main window. At most one project is open; none while m_strProjectFolder
/// is empty. Every image, tie point and ground point belongs to exactly one container here and
/// is deleted by whoever removes it from there. One user-interface thread; nothing is locked.
///
/// Still to come with the parts of the main window that own their types:
/// - `m_pImagePreviewDlg` (CImagePreviewDlg*) and `m_pImagesManagerDlg` (CImagesManagerDlg*):
///   the modeless image preview and Images Manager;
/// - `m_bmpBackground`, `m_hIcon`, the button icons and `m_mapSavedEnable` of the window.
class CProjectState
{
public:
    /// Version every save of the project file writes.
    static constexpr int ProjectVersion = 105;

    CProjectState();
    CProjectState(const CProjectState&) = delete;
    CProjectState& operator=(const CProjectState&) = delete;
    /// Deletes the images, tie points, ground points and both transformations.
    virtual ~CProjectState();

    QString GetProjectFolder() const { return m_strProjectFolder; }
    QString GetProjectName() const { return m_strProjectName; }
    int GetProjectionType() const { return m_nProjectionType; }
    EPSGDatum GetDatum() const { return m_datum; }
    int GetZone() const { return m_nZone; }
    int GetUnits() const { return m_nUnits; }
    QString GetUserWkt() const { return m_strUserWkt; }
    void SetDatum(const EPSGDatum& datum) { m_datum = datum; }

    /// Where project jobs report progress and poll for a stop; never null. Its calls go to the
    /// installed sink (nowhere by default); IsCanceled is true while m_bAbort is set or the
    /// installed sink asks to stop, so jobs poll this one object.
    CProgressSink* Progress() const { return &m_feedback; }
    /// Installs a sink (not owned; it must outlive its use here); null restores the default.
    void SetProgressSink(CProgressSink* pSink) { m_pProgress = pSink ? pSink : &m_nullProgress; }

    /// The main window's hooks; never null (hooks that do nothing by default).
    CProjectUi* Ui() const { return m_pUi; }
    /// Installs the hooks (not owned; they must outlive their use here); null restores the default.
    void SetUi(CProjectUi* pUi) { m_pUi = pUi ? pUi : &m_nullUi; }

    /// WGS84 (longitude, latitude) to the project system; null while it is undefined. Owned:
    /// assigning another destroys the old one.
    CTransformationPtr m_pWgs84ToProject;
    CTransformationPtr m_pProjectToWgs84; ///< the inverse, owned alike
    int m_bAbort = 0;         ///< abort request of long jobs
    int m_bImagesChanged = 0; ///< images added or removed since the last tie-point search

    std::vector<CTRPoint*> m_tiePoints;              ///< automatic and manual tie points, owned
    std::map<QString, CGroundPt*> m_mapGcp;          ///< ground control points by name, owned
    std::map<QString, CGroundPt*> m_mapCheckPoints;  ///< check points by name, owned
    std::map<int, CTRImage*> m_mapThumbnailImages;   ///< overview image-place id -> image; not owned

    int m_nBandCount = 0;              ///< band count every project image must have; 0: no format yet
    int m_nScalarType = 0;             ///< scalar (pixel) type of the project images
    QString m_strBandComposition;      ///< band-composition type of the project images
    QString m_strMultiBandList;        ///< band names of a multi-band composition joined with "-"
    std::vector<QString> m_vecBandNames;      ///< band names of the first image
    std::vector<QString> m_vecDisplayBands;   ///< default display bands, at most three
    std::vector<QString> m_vecSelectedBands;  ///< default bands read for display and matching
    QString m_strExternalDemFolder;    ///< the user's own DEM folder; empty: none
    QString m_strOssimPrefsFile;       ///< preferences file of the sensor-model library in use
    QString m_strSrtmTifFolder;        ///< `srtm_tif` folder of the support data

    QString m_strProjectFolder;        ///< project folder ending with '/'; empty: no project
    QString m_strProjectName;          ///< title of the project file; names the report and check files
    QString m_strProjectFile;          ///< full path of the project file
    int m_nProjectVersion = ProjectVersion;
    int m_nLoadedVersion = 0;          ///< version of the project file last loaded

    std::vector<CTRImage*> m_images;   ///< the images in project order, owned
    std::vector<EPSGDatum>* m_pDatumTable = nullptr; ///< the global datum table; not owned

    int m_nProjectionType = -1;        ///< coordinate-system type: -1 undefined, 0 to 11
    EPSGDatum m_datum;                 ///< project datum; the undefined datum at first
    int m_nZone = 0;
    int m_nUnits = 0;                  ///< 0 metres, 1 degrees
    QString m_strUserWkt;              ///< user WKT (type 10)
    int m_nUserEpsg = 0;               ///< user EPSG code (type 11)

    CProgressSink* m_pProgress;        ///< the installed sink (see SetProgressSink); never null

    // ---- Coordinate-system model -------------------------------------------------------------
    // Map coordinates and WGS84 (longitude, latitude in degrees) meet only through the two
    // transformations above, one point at a time, X and Y only. Functions returning int give 1 on
    // success and 0 on failure.

    /// Text of a coordinate-system type 0 .. 11; "Not Defined" for any other value.
    static QString ProjectionTypeToName(int nType);
    /// Type 0 .. 11 of an exact (case-sensitive) type text; -1 for any other text.
    static int ProjectionTypeFromName(const QString& sName);
    /// The datum's name.
    static QString DatumToString(const EPSGDatum& datum);
    /// The first datum of the table with exactly this name; the undefined datum when none has it.
    static EPSGDatum FindDatumByName(const QString& sName);
    /// The geographic system OGR is given for an EPSG datum code: "EPSG:<code - 2000>" from 24 on,
    /// the early project files' numbering for 0 .. 23, "WGS84" for negative codes.
    static QString DatumCodeToGeogCs(int nCode);
    /// Zone texts: "%d N" for 1 .. 60, "%d S" for -1 .. -60, "W" (361) and "E" (362) for the
    /// Transverse Mercator fuses, "Not Defined" for 0, "State Plane %d" for every other number
    /// (State Plane zones). ZoneFromString reads each of them back as the same zone; other texts
    /// read as their leading integer (as "%d" reads it; -60 .. 60, else 0), negative with "W" or
    /// "S", positive with "E" or "N", else 0.
    static QString ZoneToString(int nZone);
    static int ZoneFromString(const QString& sText);
    /// "Meters" (0), "Degrees" (1); other units give "Not Defined", other texts -1.
    static QString UnitsToString(int nUnits);
    static int UnitsFromString(const QString& sText);

    /// Stores the WKT; a non-empty one also makes the type 10 with the undefined datum and zone 0.
    void SetUserWkt(const QString& sWkt);
    /// Stores the code; a positive one also makes the type 11 with the undefined datum and zone 0.
    void SetUserEpsg(int nCode);

    /// The project system as WKT, empty when it cannot be built (types 0, 2, 3 and -1, a
    /// Transverse Mercator zone other than W and E, any failure of OGR).
    QString BuildProjectionWkt() const;
    /// The same for a system given by its parts (the coordinate-system dialog shows it).
    static QString BuildProjectionWkt(int nType, int nDatumCode, int nZone, const QString& sUserWkt, int nUserEpsg);

    /// Replaces both transformations with those of BuildProjectionWkt. Returns 1 when both were
    /// created; otherwise both are null and it returns 0.
    int RebuildTransformations();
    /// Destroys both transformations and sets them null; the rest of the model stays.
    void DeleteTransformations();
    /// Makes `sWkt` the project system (SetUserWkt) with both transformations. An empty text or
    /// one OGR cannot import gives "Invalid WKT string!" in sMessage and changes nothing; when a
    /// transformation cannot be created both are null and sMessage is "Unable to set coordinate
    /// conversion!". sMessage is emptied on success.
    int ImportUserWkt(const QString& sWkt, QString& sMessage);
    /// The same for an EPSG code (SetUserEpsg); an unknown code gives "Invalid EPSG code!".
    int ImportUserEpsg(int nCode, QString& sMessage);
    /// Brings the points along after the project system changed from sOldWkt (BuildProjectionWkt
    /// before the change; empty when there was none) to the one it has now. Without a system
    /// now it does nothing. With a different system before and ground points, the operator is
    /// asked whether to convert the GCPs' and check points' map coordinates to the new system;
    /// No, or a point that cannot be converted, returns 0 with every point as it was and
    /// sMessage saying why, and the caller puts the previous system back. Converted ground
    /// points are written by the next save of the project, with the project file. Tie points
    /// (kept in WGS84) are drawn again, or loaded from their files when these were left unread
    /// for want of a system. Returns 1 when the points follow the system the project has now.
    int FollowCoordinateSystemChange(const QString& sOldWkt, QString& sMessage);

    /// The project system is geographic (degrees), however it was given: by type, WKT or EPSG code.
    bool IsGeographic() const;
    /// A length in metres as degrees at the centre of the image block (the mean of the images'
    /// corner ground points); NOT_MEASURED when no image has a corner or the length cannot be
    /// measured.
    double MetresToDegrees(double dMetres) const;
    /// The same at a given centre: 100 m along the project's X axis through the centre, back to
    /// WGS84 (for a geographic project through the UTM zone of the centre). NOT_MEASURED without
    /// usable transformations.
    double MetresToDegreesAt(double dLon, double dLat, double dMetres) const;
    /// A length in metres as degrees of longitude along X (east) and of latitude along Y (north)
    /// at the block's centre or at a given one: a degree of longitude is shorter than one of
    /// latitude by the cosine of the latitude. False where the single length is NOT_MEASURED.
    bool MetresToDegrees(double dMetres, double& dAlongX, double& dAlongY) const;
    bool MetresToDegreesAt(double dLon, double dLat, double dMetres, double& dAlongX, double& dAlongY) const;

    // ---- Project file and image list ---------------------------------------------------------
    // A project is a folder holding `<name>.orvex`, settings.ini, the point files (PointFiles.h),
    // the search's .dat files and the Bundle/, GCP/ and CP/ folders. Project file: the version
    // (int32), then from 100 the type, datum, zone and unit texts, from 104 the user WKT and EPSG
    // code, from 100 the image count and records (CTRImage::Serialize), from 102 the project image
    // format (band count, scalar type, composition, multi-band list, the three band lists).
    // Functions returning int give 1 on success and 0 on failure. Every save writes a temporary
    // file beside the target and renames it over the target once complete.

    /// Reads the project file at sPath and the files of m_strProjectFolder: the coordinate system
    /// with both transformations, the images (each opened; one that does not open stays in the
    /// list unusable, except in a file before version 102, which then fails), the image format,
    /// settings.ini, GCP.col and CP.col when they exist, and the ground-point entities. A file that
    /// cannot be opened returns 0 and changes nothing else; a damaged or truncated file, a
    /// version above 105, an unopenable image of an early file or refused settings reset the
    /// project (ResetProject) and return 0. A damaged point file loads the points read until the
    /// damage and is kept as `<file>.damaged` (KeepDamagedPointFile).
    /// Observations naming no project image are dropped.
    int LoadProject(const QString& sPath);
    /// Writes the project file for a version 100 .. 105 (images in array order); 0 when
    /// m_strProjectFile is empty or a file cannot be written. When images were removed since the
    /// point files were last brought in line with the image list, the point files are written
    /// with it (StagePointFilesOfImageList), so that every stored observation names the image it
    /// was measured on, and GCP.col and CP.col when their points were converted to a new
    /// coordinate system. All are replaced as one unit (CNvtReplaceSet with the journal
    /// SaveJournalPath()): after a failure every previous file stays, after a kill the next open
    /// or save completes the unit. A failure is kept for SaveFailureText(); the caller tells the
    /// operator.
    int SaveProject(const QString& sPath, int nVersion);
    /// "<project file>.journal": the journal of a project save that is being replaced.
    QString SaveJournalPath() const;
    /// "<project folder>RefinedModels.journal": the journal of the refined models of a run being
    /// replaced (completed by OpenProject as the save's).
    QString RefinedModelsJournalPath() const;
    /// "<path>: <reason>" of the last failed save.
    QString SaveFailureText() const;
    /// A save failed since the project was last saved whole: the project on disk is not the one
    /// in memory.
    bool m_bLastSaveFailed = false;
    /// Closes the project without saving: images, tie points, ground points, their overview
    /// entities (CAD entities, pictures, handle maps), the image format, the external DEM folder
    /// and the coordinate system go. m_settings and m_nLoadedVersion stay.
    void ResetProject();
    /// Image i, null when i is outside 0 .. count - 1.
    CTRImage* GetImage(int i) const;
    /// Appends the image (ownership passes to the project); m_bImagesChanged := 1.
    void AddImage(CTRImage* pImage);
    /// Removes and deletes image i with its footprint and thumbnail entities; the observations of
    /// the image are dropped and those of later images renumbered; tie points left on fewer than
    /// two images go with their entities. The last image removed clears everything as
    /// ClearAllImages. An index outside the list does nothing.
    void RemoveImage(int i);
    /// Removes every image, the image format, the tie points, the ground points' observations
    /// and both transformations, and purges the overview drawing; m_bImagesChanged := 1.
    void ClearAllImages();

    // The commands' logic. Messages go through the ui message-box service (exclamation icon);
    // the window is reached through Ui(): ProjectOpened and UpdateControls after a project became
    // current, UpdateImageFootprints after an open, RunSettingsEditor for Settings.

    /// New, once the new-project dialog gave a parent folder and a name: creates
    /// `<parent>/<name>/` and saves an empty project in it. Refuses a name that is not
    /// IsValidProjectName (it would leave the parent folder); "Unable to create '%s'
    /// folder!..." when the folder cannot be made; "Unable to save project!" (project reset)
    /// when the first save fails. Refused while another New or Open runs.
    int NewProject(const QString& sParentFolder, const QString& sName);
    /// True for a name that makes one folder inside the parent: not empty, no '/' or '\', and
    /// not "." or ".." ("v1..2" is a folder name like any other). The New dialog's rule too.
    static bool IsValidProjectName(const QString& sName);
    /// Open: the file dialog ("ZelTrovik Project (*.orvex)"), then OpenProject; 0 when cancelled.
    int OnOpenProject();
    /// Open of a chosen file: "Unable to find project!" when it does not exist; otherwise resets
    /// the project, takes folder, name and file from the path, loads ("Unable to open project!"
    /// and the project reset on failure), redraws the footprints, loads the tie-point files with
    /// the manual ones and, for a file before version 101, filters the automatic tie points
    /// (written back to AutomaticTiePoints.tps), deletes RawTiePoints.dat and saves the project
    /// as version 105. Refused while another New or Open runs (a click during the load).
    int OpenProject(const QString& sPath);
    /// Save: the project file in m_nProjectVersion; "Unable to save project!" when it fails.
    int OnSaveProject();
    /// "Unable to save project!" with the path and reason of the failure, in a box.
    void TellProjectNotSaved() const;
    /// Settings: with a project folder, loads settings.ini, runs the editor, and on OK saves the
    /// store ("Unable to save settings!" when that fails) and loads it again.
    void OnSettings();
    /// The Project Info text: last save date (DD-MM-YYYY), image counts, the area of the union
    /// of the footprints ("Total area: %.3lf km^2" for metric systems, deg^2 for geographic
    /// and ft^2 for feet systems), the tie-point entities (all, manual) and the used and all
    /// GCP and check-point entities (those lines only when there are such entities).
    QString ProjectInfoText() const;
    /// Project Info: with a project file, the text in an information box.
    void OnProjectInfo();

    // ---- Tie points ------------------------------------------------------------------------------

    /// Deletes every tie point with its overview entity.
    void ClearTiePoints();
    /// Loads AutomaticTiePoints.tps and, with bManual, ManualTiePoints.tps (points of the second
    /// file are manual). Only with a coordinate system (WGS84 to project transformation); points
    /// with fewer than two observations on project images are left out. A damaged file loads the
    /// points read until the damage and is kept (KeepDamagedPointFile). pProgress may be null.
    /// A point whose id an earlier point of the files has (automatic before manual) gets a new
    /// id, one above the largest, so that each point has its own entity. Returns the number of
    /// tie points.
    int LoadTiePointFiles(int bManual, CProgressSink* pProgress);
    /// Write ManualTiePoints.tps (AutomaticTiePoints.tps) with the points of the tie-point
    /// entities marked manual (not marked manual), in the entity map's order; the automatic file
    /// also keeps, after those, every point of m_tiePoints with observations and no entity, so
    /// that no measured point is lost. 1 written, 0 failed. A file that exists but was left unread
    /// (LoadTiePointFiles without a coordinate system) is never written over: 0, logged.
    /// While images removed from the list are still numbered by the files on disk, the project
    /// is saved instead (SaveProject), as one unit with every point file. A failure is kept for
    /// SaveFailureText() and ReportSaveFailure().
    int SaveManualTiePoints();
    int SaveAutomaticTiePoints();
    /// The bytes of ManualTiePoints.tps (bManual) or AutomaticTiePoints.tps as the two saves
    /// above write them.
    QByteArray TiePointFileBytes(int bManual);
    /// Writes GCP.col (CP.col with bCheckPoints) from m_mapGcp (m_mapCheckPoints), or the whole
    /// project as the tie-point saves do. 1 written; 0 failed, kept as for those.
    int SaveGroundPointFile(int bCheckPoints);
    /// Tells the operator of the last failed save: "Unable to save <path>!" and the reason, in a
    /// box and in the log.
    void ReportSaveFailure() const;
    /// WriteTiePointsFile of PointFiles.h with the main progress.
    int WriteTiePointsFile(std::vector<CTRPoint*>* pPoints, const QString& sPath);
    /// The homography filter of TiePointFilter.h with the settings' inlier threshold.
    void RemoveTiePointOutliers(std::vector<CTRPoint*>* pPoints, std::vector<std::vector<int>>* pPointLists,
                                std::vector<std::vector<int>>* pCollLists);

    // ---- Elevation preferences ---------------------------------------------------------------

    /// Writes the preferences file (ElevationPreferences.h) at sPath for the running program and
    /// m_strExternalDemFolder; then m_strSrtmTifFolder is the support data's srtm_tif folder and
    /// the external folder has forward slashes. A file that cannot be written changes nothing.
    void WriteOssimPreferences(QString sPath);
    /// Initialises the sensor-model layer with the preferences file sPath ("-P"); every later
    /// height uses its sources. Stores the path in m_strOssimPrefsFile.
    void InitializeOssim(const QString& sPrefsPath);
    /// Start-up: writes the program's own preferences file (OssimPreferencesPath, its folder made
    /// when missing) and initialises the layer with it. 0, the layer left as it was, when the
    /// file cannot be written or read back: the caller shows the support-data message.
    int StartElevation();
    /// Rewrites m_strOssimPrefsFile and initialises the layer with it again.
    void ReinitElevation();
    /// "Use External DEM": switches the external DEM off, or on with a folder the operator picks
    /// ("Select DEMs folder", starting in the profile's "ExternalDEM" / "LastFolder", which keeps
    /// the choice); the elevation is initialised again when the folder changed.
    void OnUseExternalDem();
    /// Check mark of "Use External DEM": 1 while an external folder is set.
    int IsExternalDemChecked() const { return m_strExternalDemFolder.isEmpty() ? 0 : 1; }

    CZelTrovikSettings m_settings; ///< processing settings of the open project (settings.ini)

    // ---- Point entities of the overview -------------------------------------------------------
    // Each tie point, GCP and check point has one entity object, owned by the id map below and
    // found by CAD handle through the overview's handle maps. Whoever removes a point erases its
    // CAD entity (and picture placement) and deletes the object from both maps; the functions
    // below do that. Without an overview (m_pOverview null) the objects are kept without CAD
    // entities (m_hEnt 0).

    std::map<int, CEntTP*> m_mapTiePointEnts;     ///< by point id, owned
    std::map<int, CEntGCP*> m_mapGcpEnts;         ///< by point id, owned
    std::map<int, CEntCP*> m_mapCheckPointEnts;   ///< by point id, owned
    CEntPointHightlightCircle m_highlightCircle;  ///< circle around the point the tie-point manager selected
    /// The overview drawing; null while there is no overview (tests, tools). Set and cleared by
    /// COverviewDrawing::CreateDrawing and DestroyDrawing; not owned.
    COverviewDrawing* m_pOverview = nullptr;
    /// A long job (search, adjustment) runs and pumps events: overview input that would open a
    /// dialog or change points is ignored meanwhile. Set through SetJobRunning.
    int m_bJobRunning = 0;

    /// The job bracket of the main window calls this with 1 when a job starts and 0 when it
    /// ended; starting also cancels a running overview command (ADDTP, REMOVETP, ...).
    void SetJobRunning(int bRunning);

    /// Creates the entity of a tie point as the point-file loader and ADDTP need it: map position
    /// from the WGS84 position through m_pWgs84ToProject (height unchanged; the WGS84 values as
    /// they are without it), the overview's tie-point thresholds and colours, the manual mark and
    /// the point (not owned). With an overview it becomes a custom entity of type 1 on layer "TP"
    /// in the high-quality colour, registered by handle. An entity already registered under the
    /// point's id is removed first. Returns the entity, owned by m_mapTiePointEnts. The point is
    /// not added to m_tiePoints.
    CEntTP* AddTiePointEntity(CTRPoint* pPoint, int bManual);
    /// Erases the CAD entity of the tie point with that id, unregisters and deletes its entity
    /// object (the point itself stays). Returns 0 when there is none.
    int RemoveTiePointEntity(int nPointId);
    /// RemoveTiePointEntity for every tie-point entity, then an update of the overview.
    void ClearTiePointEntities();
    /// Erases and deletes every tie-point, GCP and check-point entity with their pictures and
    /// empties the three maps (project reset).
    void DeletePointEntities();
    /// Creates or updates the entities of every GCP (check point): position, link, thresholds
    /// and colours, initial colour, picture "<folder>GCP/<name>.jpg" ("CP/") beside the point.
    /// Progress through Progress(). Regenerates the drawing when bRegen is nonzero.
    void RefreshGcpEntities(int bRegen);
    void RefreshCheckPointEntities(int bRegen);

private:
    void ClearImageFormat();
    /// The mean of the images' corner ground points (longitude, latitude); false without any.
    bool BlockCentre(double& dLon, double& dLat) const;
    /// The WGS84 degrees (longitude, latitude) between the ends of 100 m along the project's X
    /// and Y axes through the ground point (a geographic project measures in the UTM zone there).
    bool AxisSpansAt(double dLon, double dLat, double adAlongX[2], double adAlongY[2]) const;
    /// "Total area: ..." of the Project Info text.
    QString ProjectAreaText() const;
    /// Erases the image's footprint and thumbnail entities and deletes it.
    void DeleteImage(CTRImage* pImage);
    /// A point file that loaded damaged (the points read until the damage): copies it to
    /// `<file>.damaged`, which the next save of the points leaves beside the new file, and tells
    /// the operator (a box, and the log) why and how many points were read.
    void KeepDamagedPointFile(const QString& sFile, const QString& sReason, std::size_t nRead);
    /// Notes how a change of the image list moves the images that the point files number
    /// (move: old index to new index, -1 when the image goes).
    void RecordImageMoves(const std::function<int(int)>& move);
    /// After images were removed, or ground points converted (then only GCP.col and CP.col):
    /// GCP.col and CP.col from the ground points; the tie-point files from the tie points when
    /// they were loaded, else each file renumbered as it stands (its observations of removed
    /// images dropped, points left on fewer than two images with them; a damaged file with the
    /// points read, kept as damaged), all staged in `files`. false when one cannot be staged (the
    /// set says which and why).
    bool StagePointFilesOfImageList(CNvtReplaceSet& files);
    /// Keeps the failure of a save, marks the project not saved; returns 0.
    int SaveFailed(const QString& sPath, const QString& sReason);
    /// Filters the automatic tie points of a project before version 101 (OpenProject).
    void MigrateTiePoints();
    int SaveTiePoints(int bManual);
    /// Removes the tie points left with fewer than two observations, with their entities.
    void DropUnderObservedTiePoints();

    bool m_bProjectCommandRunning = false; ///< New or Open is running (it pumps messages)
    /// For each image the point files on disk number: its index in m_images now, -1 when it
    /// was removed. Empty while the files and the image list agree.
    std::vector<int> m_pointFileImages;
    std::pair<QString, QString> m_saveFailure; ///< path and reason of the last failed save
    /// The tie points in memory are those of the tie-point files (LoadTiePointFiles ran with a
    /// coordinate system), so the files can be written from them.
    bool m_bTiePointFilesLoaded = false;
    /// LoadTiePointFiles ran without a coordinate system: the files on disk were not read, so
    /// memory must not be written over them; a system set later loads them.
    bool m_bTiePointFilesUnread = false;
    /// The ground points were converted to another coordinate system since GCP.col and CP.col
    /// were written: the next project save writes them with the project file.
    bool m_bGroundPointFilesPending = false;

    /// Forwards to m_pProgress and adds the abort flag to IsCanceled.
    class CFeedback final : public CProgressSink
    {
    public:
        explicit CFeedback(const CProjectState& state) : m_state(state) {}
        void SetRange(int nLower, int nUpper) override { m_state.m_pProgress->SetRange(nLower, nUpper); }
        void SetPos(int nPos) override { m_state.m_pProgress->SetPos(nPos); }
        void ResetTimer() override { m_state.m_pProgress->ResetTimer(); }
        void SetOperationText(const QString& s) override { m_state.m_pProgress->SetOperationText(s); }
        bool IsCanceled() const override { return m_state.m_bAbort != 0 || m_state.m_pProgress->IsCanceled(); }

    private:
        const CProjectState& m_state;
    };

    CNullProgressSink m_nullProgress;
    CProjectUi m_nullUi;
    CProjectUi* m_pUi = &m_nullUi;
    mutable CFeedback m_feedback{*this};
};
