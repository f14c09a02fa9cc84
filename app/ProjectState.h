#pragma once

// The state of the open project, apart from the main window's widgets: the records, the image
// format, the coordinate system, the project's folder and file. The main window derives from it;
// records and project code take a CProjectState*.

#include "app/ProgressSink.h"
#include "geometry/EPSGDatum.h"

#include <QString>

#include <map>
#include <vector>

class CGroundPt;
class CTRImage;
class CTRPoint;
class OGRCoordinateTransformation;

/// Project state of the main window. At most one project is open; none while m_strProjectFolder
/// is empty. Every image, tie point and ground point belongs to exactly one container here and
/// is deleted by whoever removes it from there. One user-interface thread; nothing is locked.
///
/// Still to come with the parts of the main window that own their types:
/// - `m_settings` (CZelTrovikSettings): processing settings of the open project;
/// - `m_pImagePreviewDlg` (CImagePreviewDlg*) and `m_pImagesManagerDlg` (CImagesManagerDlg*):
///   the modeless image preview and Images Manager;
/// - `m_mapTiePointEnts`, `m_mapGcpEnts`, `m_mapCheckPointEnts` (std::map<int, CEntTP*>,
///   <int, CEntGCP*>, <int, CEntCP*>, keyed by point id, owned): the overview's point entities;
/// - `m_highlightCircle` (CEntPointHightlightCircle): the circle around the selected point;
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

    /// Where project jobs report progress; never null (a sink that reports nowhere by default).
    CProgressSink* Progress() const { return m_pProgress; }
    /// Installs a sink (not owned; it must outlive its use here); null restores the default.
    void SetProgressSink(CProgressSink* pSink) { m_pProgress = pSink ? pSink : &m_nullProgress; }

    /// WGS84 (longitude, latitude) to the project system; null while it is undefined. Owned:
    /// whoever rebuilds it destroys the old one (OGRCoordinateTransformation::DestroyCT).
    OGRCoordinateTransformation* m_pWgs84ToProject = nullptr;
    OGRCoordinateTransformation* m_pProjectToWgs84 = nullptr; ///< the inverse, owned alike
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

    CProgressSink* m_pProgress;        ///< see Progress(); never null

private:
    CNullProgressSink m_nullProgress;
};
