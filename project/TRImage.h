#pragma once

// One satellite image of the project: its file, RPC geometry, refined model, bands and overview
// picture.

#include "cad/cad.h"
#include "project/OwnedPtr.h"

#include <ossim/base/ossimIrect.h>

#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>
#include <utility>
#include <vector>

class CArchive;
class CProjectState;
class GDALDataset;
class ossimImageGeometry;
class ossimProjection;
class ossimRpcModel;

/// Frees what an image record owns: its models (delete) and its overview picture (GDALClose).
struct CFreeImageObject
{
    void operator()(ossimImageGeometry* p) const;
    void operator()(ossimRpcModel* p) const;
    void operator()(GDALDataset* p) const;
};

/// One image of the project. Opens the file through the image handler registry with the RPC
/// model delivered with the image (a refined model in `<title>.geom` beside it is read only as
/// m_pRefinedModel), and writes and reads its record of the project file.
class CTRImage
{
public:
    /// Open results.
    enum
    {
        OpenOk = 0,
        OpenNoFile = 1, ///< no image handler can open the file
        OpenNoRpc = 2   ///< the file has no RPC geometry
    };

    /// Stores the owner (may be null) and the path as given, then opens the image; an image
    /// that cannot be used has a null m_pGeometry.
    CTRImage(CProjectState* pOwner, const QString& sPath);
    /// An empty image for Serialize, then Open.
    explicit CTRImage(CProjectState* pOwner);
    CTRImage(const CTRImage&) = delete;
    CTRImage& operator=(const CTRImage&) = delete;
    /// The geometry, the refined model and the overview picture go with it. The CAD entities
    /// are left to whoever removes the image.
    virtual ~CTRImage();

    /// A usable image, or null (nothing kept) when it cannot be opened or has no RPC model.
    static CTRImage* Create(CProjectState* pOwner, const QString& sPath);

    /// (Re)opens the image: OpenOk, OpenNoFile or OpenNoRpc. Keeps band lists already filled;
    /// replaces the geometry only on success.
    int Open();

    /// Writes or reads the image record of a project file of version 100 to 105. A failed read,
    /// a record whose sizes, pixel rectangle or GSD no writer gives (negative or beyond 2^30
    /// pixels, corners out of order, a negative or non-finite GSD), or a version outside that
    /// range, leaves the archive failed.
    virtual void Serialize(CArchive& ar, int nVersion);

    /// The RPC model of m_pGeometry, or null.
    ossimRpcModel* GetRpcModel() const;
    /// Replaces the refined model by a copy of pModel (none when null).
    void SetRefinedModel(const ossimProjection* pModel);

    /// `<folder>/<title>.geom` of the image: where its refined model is kept.
    QString GetRefinedModelPath() const { return RefinedModelPathOf(m_strPath); }
    static QString RefinedModelPathOf(const QString& sImagePath);
    /// Reads a refined-model file: an RPC model state without prefix, or under "projection." (a
    /// whole image geometry). Null when the file is missing or holds no readable RPC model; the
    /// reason (the keyword list's or the model's error text) then goes to pReason when given.
    static std::unique_ptr<ossimRpcModel> LoadRefinedModelFile(const QString& sGeomPath, QString* pReason = nullptr);
    /// Writes the model's state without prefix, through a temporary file renamed over the
    /// target once complete. False when the model is not an RPC model or the file cannot be
    /// written; an existing file is then left as it was.
    static bool SaveRefinedModelFile(const ossimProjection& model, const QString& sGeomPath);
    /// The bytes SaveRefinedModelFile writes; false when the model is not an RPC model.
    static bool RefinedModelFileBytes(const ossimProjection& model, QByteArray& bytes);

    QString GetPath() const { return m_strPath; }
    QString GetName() const { return m_strName; }
    ossimIrect GetImageRect() const { return m_rect; }
    std::pair<int, int> GetSize() const { return {m_nWidth, m_nHeight}; }
    std::vector<QString> GetBandNames() const { return m_vecBandNames; }
    std::vector<QString> GetDisplayBands() const { return m_vecDisplayBands; }
    std::vector<QString> GetMatchingBands() const { return m_vecMatchingBands; }
    QString GetBandComposition() const { return m_strBandComposition; }
    QString GetMultiBandList() const { return m_strMultiBandList; }

    CProjectState* m_pOwner = nullptr;           ///< the project holding the image (not owned)
    QString m_strPath;                           ///< full path of the image file, case kept
    QString m_strName;                           ///< file title (no folder, no extension)
    COwnedPtr<ossimImageGeometry, CFreeImageObject> m_pGeometry; ///< owned; its projection is an RPC model; null: unusable
    COwnedPtr<ossimRpcModel, CFreeImageObject> m_pRefinedModel;  ///< owned refined model; null when none
    int m_bUse = 1;                              ///< takes part in the search and the adjustment
    VHANDLE m_hFootprint = 0;                    ///< footprint polyline in the overview drawing
    VHANDLE m_hLayer = 0;                        ///< the image's layer in the overview drawing
    int m_nWidth = 0;
    int m_nHeight = 0;
    ossimIrect m_rect{0, 0, 0, 0};               ///< pixel rectangle of the image (inclusive corners)
    int m_nBandCount = 0;                        ///< handler's band count
    int m_nScalarType = 0;                       ///< handler's scalar type (ossimScalarType)
    QString m_strBandComposition;                ///< "PAN", "RGB", ..., "MULTI", "UNDEF" or band names
    QString m_strMultiBandList;                  ///< band names of a MULTI image joined with "-"
    std::vector<QString> m_vecBandNames;
    std::vector<QString> m_vecDisplayBands;      ///< up to three bands shown on screen
    std::vector<QString> m_vecMatchingBands;     ///< bands read for matching and measuring chips
    double m_dGsd = 0.0;                         ///< ground sample distance (m)
    VHANDLE m_hThumbnail = 0;                    ///< thumbnail image-place entity in the overview
    COwnedPtr<GDALDataset, CFreeImageObject> m_pOverview;        ///< owned overview picture; null when none
    double m_adOverviewTransform[6] = {};        ///< its geotransform in project map coordinates
    /// The overview's corners (upper left, upper right, lower right, lower left; x, y) in project
    /// map coordinates: the geotransform spans their bounding box.
    double m_adOverviewCorners[8] = {};

    /// Maps the window rectangle of the thumbnail's placement (the bounding box of the corners,
    /// over which the overview is drawn upright) onto the corners in that window: the footprint of a
    /// rotated image is no rectangle of the map's axes. The identity without an overview.
    QTransform ThumbnailTransform(const QRectF& place) const;

private:
    void CloseOverview();
    /// The overview picture of the image, empty when none; bTiled set for a TIL image.
    QString FindOverviewPicture(bool& bTiled) const;
    /// Opens the overview picture and places it in project coordinates.
    void OpenOverview(const QString& sPicture, bool bTiled);
};
