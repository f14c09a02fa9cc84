#pragma once

// The reference data of the Add Ground Point view, without its window: the operator's DEMs (for
// heights), orthophotos and drawings, remembered in the per-user profile ("GPSelection") and
// shown in the reference drawing.

#include "cad/cad.h"
#include "geometry/DemUtils.h"

#include <QString>
#include <QStringList>

#include <gdal_priv.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

/// One orthophoto of the reference view.
struct COrthoImage
{
    VHANDLE hPlace = 0;        ///< its image placement
    VHANDLE hLayer = 0;        ///< its own locked layer
    GDALDatasetUniquePtr pDataset;
    QString sPath;
};

class CAddGPReference
{
public:
    /// Profile keys of the three lists.
    static const char* const kDemKey;
    static const char* const kOrthoKey;
    static const char* const kDrawingKey;
    /// First image-placement id of the orthophotos.
    static constexpr int kFirstOrthoId = 200;

    /// hDrawing: the reference drawing (not owned).
    explicit CAddGPReference(VDWG hDrawing);
    ~CAddGPReference();
    CAddGPReference(const CAddGPReference&) = delete;
    CAddGPReference& operator=(const CAddGPReference&) = delete;

    /// A list of the profile, split at ';' (empty parts dropped).
    static QStringList ReadPaths(const char* pszKey);
    /// Writes the list joined by ';'.
    static void WritePaths(const char* pszKey, const QStringList& paths);
    /// Paths holding ';' cannot be kept in the ';'-joined lists: they are taken out of paths and
    /// returned, for the caller to tell the operator.
    static QStringList TakeUnlistablePaths(QStringList& paths);

    /// Overview levels an orthophoto without overviews gets: the halvings of the larger side
    /// whose result is still above 512 (2000 gives 1, 1026 gives 1, 1025 gives 0).
    static int OverviewLevels(int nWidth, int nHeight);
    /// Builds nLevels overviews (factors 2, 4, ..., nearest neighbour, all bands). False when
    /// GDAL fails.
    static bool BuildOverviews(GDALDataset& dataset, int nLevels);

    /// Rebuilds everything from the profile: DEMs that open, orthophotos that open with a
    /// geotransform (overviews built without asking where band 1 has none; a failed build drops
    /// the orthophoto, placed nowhere) and drawings that import; each list written back with
    /// what was kept. Then the "Reference Area" and "Point" layers go on top.
    void LoadSelection();
    /// The drawings the last LoadSelection could not import ("<path>: <why>"); they are no
    /// longer listed.
    const QStringList& UnreadDrawings() const { return m_unreadDrawings; }
    /// The imported drawings whose extent does not meet the rectangle (model units, left <=
    /// right, bottom <= top), each as "<path>: <its extent>": a drawing of another block, or one
    /// in another coordinate system, shows nothing where the points are measured. A drawing with
    /// no entity is not listed.
    QStringList DrawingsOutside(double dLeft, double dBottom, double dRight, double dTop) const;
    /// The extent of the entities (model units); false when there is none.
    static bool EntitiesExtent(const std::vector<VHANDLE>& entities, double& dLeft, double& dBottom, double& dRight,
                               double& dTop);

    /// The three Add functions leave out the files whose path holds ';' (TakeUnlistablePaths)
    /// and return them in unlistable.
    /// Paths are compared as they are spelled: two names that differ in case are two files.
    /// "Add DEM": files not yet listed that open are appended;
    /// the listed ones are returned; "DEMPaths" is written.
    QStringList AddDems(QStringList files, QStringList& unlistable);
    /// "Add Orthophoto": files not yet shown that open with a geotransform are placed and
    /// listed. One without overviews on band 1 that needs some is placed only when
    /// askBuild(path) agrees and the build succeeds; a failed build adds its path to
    /// failedBuilds. Returns the files already shown; "OrthoPaths" is written.
    QStringList AddOrthophotos(QStringList files, const std::function<bool(const QString&)>& askBuild,
                               QStringList& failedBuilds, QStringList& unlistable);
    /// "Add Drawing": files not yet imported are appended to "DrawingPaths" (the next opening
    /// imports them); returns the ones already imported. Paths keep their case.
    QStringList AddDrawings(QStringList files, QStringList& unlistable);
    /// "Edit Selection" with the paths kept: everything else is
    /// closed, erased and dropped from the profile; the drawing is purged and regenerated.
    void ApplySelection(const QStringList& dems, const QStringList& orthos, const QStringList& drawings);

    /// Creates the locked "Reference Area" layer when missing and moves it, then "Point", on top.
    void EnsureReferenceLayers();

    const QStringList& DemPaths() const { return m_demPaths; }
    CDemUtils* DemSampler(int i) const { return m_demSamplers[static_cast<size_t>(i)].get(); }
    const std::map<int, COrthoImage>& Orthophotos() const { return m_orthos; }
    QStringList OrthoPaths() const;
    const std::map<QString, std::vector<VHANDLE>>& Drawings() const { return m_drawings; }
    QStringList DrawingPaths() const;

private:
    void Clear();
    bool OpenDem(const QString& sPath);
    /// Opens an orthophoto with a geotransform; null otherwise.
    static GDALDatasetUniquePtr OpenOrtho(const QString& sPath);
    void PlaceOrtho(GDALDatasetUniquePtr pDataset, const QString& sPath);
    void WriteOrthoPaths() const;

    VDWG m_hDrawing = 0;
    QStringList m_demPaths;
    std::vector<GDALDatasetUniquePtr> m_demDatasets;
    std::vector<std::unique_ptr<CDemUtils>> m_demSamplers;
    std::map<int, COrthoImage> m_orthos;
    int m_nOrthoCounter = 0;
    std::map<QString, std::vector<VHANDLE>> m_drawings;
    QStringList m_unreadDrawings; ///< drawings the last LoadSelection could not import
};
