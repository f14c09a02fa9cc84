/*
 * Opens satellite images through ossim, keeps a private copy of their RPC geometry and places a
 * small overview picture in project map coordinates. Open drives the work: it reads size and
 * bands, duplicates the geometry, then lets FindOverviewPicture and OpenOverview fill the
 * geotransform and corners that ThumbnailTransform later maps into a window. A null m_pGeometry
 * marks an image that is not usable. Serialize moves the project record in and out without opening
 * the geometry, so a record that was read needs Open before GetRpcModel can return a model. The
 * refined model lives in its own .geom file; the record holds just a flag for it.
 */
#include "project/TRImage.h"

#include "nertools/Files.h"
#include "project/LogMessage.h"

#include "project/ProjectState.h"
#include "project/Archive.h"
#include "project/BandComposition.h"

#include <ossim/base/ossimKeywordlist.h>
#include <ossim/imaging/ossimImageGeometry.h>
#include <ossim/imaging/ossimImageHandler.h>
#include <ossim/imaging/ossimImageHandlerRegistry.h>
#include <ossim/projection/ossimRpcModel.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPolygonF>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
ossimRefPtr<ossimImageHandler> OpenHandler(const QString& sPath)
{
    return ossimImageHandlerRegistry::instance()->open(ossimFilename(sPath.toStdString()), true, true);
}

/// The first file of the folder matching the wildcard pattern regardless of case, by name.
QString FirstMatch(const QString& sFolder, const QString& sPattern)
{
    QDir dir(sFolder);
    dir.setNameFilters({sPattern});
    // QDir name filters ignore case unless QDir::CaseSensitive is among the filter flags, so
    // "-BROWSE.jpg" also finds "-browse.JPG".
    dir.setFilter(QDir::Files | QDir::Readable);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    const QStringList names = dir.entryList();
    return names.isEmpty() ? QString() : dir.filePath(names.front());
}

/// Wildcard characters of a file title, taken literally in a name filter.
QString EscapeWildcards(const QString& s)
{
    QString out;
    for (QChar c : s)
    {
        // A one-character set matches just that character: the title "a*b" becomes "a[*]b" and no
        // longer matches "axxb".
        if (c == '*' || c == '?' || c == '[' || c == ']')
            out += QString('[') + c + ']';
        else
            out += c;
    }
    return out;
}
}

CTRImage::CTRImage(CProjectState* pOwner) : m_pOwner(pOwner) {}

// A constructor cannot hand back Open's result, so callers judge success by m_pGeometry, as Create
// does.
CTRImage::CTRImage(CProjectState* pOwner, const QString& sPath)
    : m_pOwner(pOwner), m_strPath(sPath), m_strName(QFileInfo(sPath).completeBaseName())
{
    Open();
}

void CFreeImageObject::operator()(ossimImageGeometry* p) const
{
    delete p;
}

void CFreeImageObject::operator()(ossimRpcModel* p) const
{
    delete p;
}

// Datasets come from GDALDataset::Open and are given back through GDALClose, not through delete as
// the ossim objects are.
void CFreeImageObject::operator()(GDALDataset* p) const
{
    GDALClose(p);
}

CTRImage::~CTRImage() = default;

CTRImage* CTRImage::Create(CProjectState* pOwner, const QString& sPath)
{
    auto image = std::make_unique<CTRImage>(pOwner, sPath);
    // When the geometry is null the unique_ptr still owns the image and deletes it on return;
    // release passes ownership to the caller.
    return image->m_pGeometry ? image.release() : nullptr;
}

void CTRImage::CloseOverview()
{
    m_pOverview = nullptr;
}

// The pointer belongs to m_pGeometry and ends with it, so fetch it again after a successful Open
// instead of keeping it.
ossimRpcModel* CTRImage::GetRpcModel() const
{
    return m_pGeometry ? dynamic_cast<ossimRpcModel*>(m_pGeometry->getProjection()) : nullptr;
}

void CTRImage::SetRefinedModel(const ossimProjection* pModel)
{
    // Clearing comes first, so a null pointer and a projection of another type both end with no
    // refined model.
    m_pRefinedModel = nullptr;
    if (const auto* rpc = dynamic_cast<const ossimRpcModel*>(pModel))
        m_pRefinedModel = rpc->dup();
}

int CTRImage::Open()
{
    // The old thumbnail handle and overview are dropped even when the open below fails; the
    // geometry, by contrast, is replaced just before success.
    m_hThumbnail = 0;
    CloseOverview();
    std::fill(std::begin(m_adOverviewTransform), std::end(m_adOverviewTransform), 0.0);
    std::fill(std::begin(m_adOverviewCorners), std::end(m_adOverviewCorners), 0.0);

    ossimRefPtr<ossimImageHandler> handler = OpenHandler(m_strPath);
    if (!handler)
        return OpenNoFile;
    // The refined model beside the image is the adjustment's result, not the image's own model.
    handler->setUseGeomFile(false);

    m_rect = handler->getImageRectangle(0);
    // The rectangle's corners are inclusive, hence the + 1: columns 0 to 999 give a width of 1000.
    m_nWidth = std::abs(m_rect.lr().x - m_rect.ll().x) + 1;
    m_nHeight = std::abs(m_rect.ll().y - m_rect.ul().y) + 1;
    m_nBandCount = static_cast<int>(handler->getNumberOfInputBands());
    m_nScalarType = static_cast<int>(handler->getOutputScalarType());

    // Band names that Serialize restored win over those of the file; the composition texts are
    // filled together with the names or not at all.
    if (m_vecBandNames.empty())
        GetImageBandComposition(m_strPath, m_vecBandNames, m_strBandComposition, m_strMultiBandList);
    // An empty display list counts as "no choice made yet", and the matching bands are then set
    // along with it.
    if (m_vecDisplayBands.empty())
    {
        m_vecDisplayBands = StoredDisplayBands(m_vecBandNames);
        m_vecMatchingBands = m_vecDisplayBands;
    }

    // Size, rectangle and band data are already updated when this returns OpenNoRpc.
    ossimRefPtr<ossimImageGeometry> geometry = handler->getImageGeometry();
    if (!geometry || !dynamic_cast<const ossimRpcModel*>(geometry->getProjection()))
        return OpenNoRpc;
    // The duplicate is owned here and does not depend on the handler, which is released below. Its
    // projection is an RPC model by the test above, so GetRpcModel cannot be null on the next
    // line.
    m_pGeometry = geometry->dup();
    const ossimDpt gsd = GetRpcModel()->getMetersPerPixel();
    m_dGsd = (gsd.x + gsd.y) / 2.0;
    if (!std::isfinite(m_dGsd) || m_dGsd < 0.0)
        m_dGsd = 0.0; // unknown, as a record can hold it
    handler = nullptr;

    bool bTiled = false;
    const QString sPicture = FindOverviewPicture(bTiled);
    // Placing the picture needs the project's transformation from WGS84. Without an owner, a
    // transformation or a picture the image still opens with OpenOk and just has no overview.
    if (!sPicture.isEmpty() && m_pOwner && m_pOwner->m_pWgs84ToProject && QFileInfo::exists(sPicture))
        OpenOverview(sPicture, bTiled);
    return OpenOk;
}

QString CTRImage::FindOverviewPicture(bool& bTiled) const
{
    const QFileInfo info(m_strPath);
    const QString sFolder = info.path();
    const QString sTitle = info.completeBaseName();
    const QString sExt = info.suffix().toLower();
    QString sFound;
    bTiled = false;
    if (sExt == "til")
    {
        // For "scene.til" this looks for "scene-BROWSE.jpg". The tiled flag stays set even if the
        // picture is then found under the general name below.
        sFound = FirstMatch(sFolder, EscapeWildcards(sTitle) + "-BROWSE.jpg");
        bTiled = true;
    }
    else if (sExt == "xml")
    {
        // The first three characters of the title give way to "icon": "DIM_A1.xml" leads to
        // "icon_A1.jpg". The length test leaves at least one character after the cut.
        if (sTitle.size() >= 4)
            sFound = FirstMatch(sFolder, "icon" + EscapeWildcards(sTitle.mid(3)) + ".jpg");
    }
    else
        sFound = FirstMatch(sFolder, "*_rgb_*_ovr.jpg");
    // The general name is tried last for each file type: "scene.tif" leads to "scene_ovr.jpg".
    if (sFound.isEmpty())
        sFound = FirstMatch(sFolder, EscapeWildcards(sTitle) + "_ovr.jpg");
    return sFound;
}

void CTRImage::OpenOverview(const QString& sPicture, bool bTiled)
{
    {
        // GDAL's messages are silenced for this block only; a picture that cannot be read is an
        // ordinary case and leaves m_pOverview null.
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        m_pOverview = GDALDataset::Open(sPicture.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY);
    }
    if (!m_pOverview)
        return;

    // Starting from the rectangle's own corner makes the shift of the origin below zero for images
    // that are not tiled.
    int c0 = m_rect.ul().x;
    int r0 = m_rect.ul().y;
    if (bTiled)
    {
        // The tiles' offsets in the TIL file: the smallest upper-left offset is the image's origin.
        int minCol = INT_MAX, minRow = INT_MAX;
        QFile til(m_strPath);
        if (til.open(QIODevice::ReadOnly | QIODevice::Text))
        {
            while (!til.atEnd())
            {
                const QByteArray line = til.readLine(1024);
                int v = 0;
                // Searching for the key first lets indented lines match, and sscanf then starts at
                // the key. The spaces around "=" are part of the searched text.
                const int col = line.indexOf("ULColOffset = ");
                if (col >= 0 && std::sscanf(line.constData() + col, "ULColOffset = %d;", &v) == 1)
                    minCol = std::min(minCol, v);
                const int row = line.indexOf("ULRowOffset = ");
                if (row >= 0 && std::sscanf(line.constData() + row, "ULRowOffset = %d;", &v) == 1)
                    minRow = std::min(minRow, v);
            }
        }
        // A TIL without offsets keeps the rectangle's corner rather than a meaningless origin.
        if (minCol != INT_MAX)
            c0 = minCol;
        if (minRow != INT_MAX)
            r0 = minRow;
    }

    // Open calls this after setting m_pGeometry and checking owner and transformation, so none of
    // them is tested for null here.
    const ossimRpcModel* rpc = GetRpcModel();
    const ossimIpt ul = m_rect.ul(), lr = m_rect.lr();
    // Upper left, upper right, lower right, lower left: m_adOverviewCorners keeps this order and
    // ThumbnailTransform relies on it.
    const ossimDpt corners[4] = {{double(ul.x), double(ul.y)}, {double(lr.x), double(ul.y)},
                                 {double(lr.x), double(lr.y)}, {double(ul.x), double(lr.y)}};
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    double groundCorners[8] = {};
    bool bPlaced = true;
    for (int i = 0; i < 4; ++i)
    {
        const ossimDpt& corner = corners[i];
        ossimGpt g;
        rpc->lineSampleToWorldOrTerrain(corner, 0.0, g);
        // The project transformations take longitude, latitude (GIS axis order).
        double x = g.lond(), y = g.latd();
        // Transform works in place: x and y go in as degrees and come out as map coordinates. A
        // single corner that fails discards the whole picture, since the bounding box would be
        // incomplete.
        if (g.isLatNan() || g.isLonNan() || !m_pOwner->m_pWgs84ToProject->Transform(1, &x, &y))
        {
            bPlaced = false;
            break;
        }
        groundCorners[2 * i] = x;
        groundCorners[2 * i + 1] = y;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }

    const ossimDpt mpp = m_pGeometry->getMetersPerPixel();
    const double dOriginX = minX - (ul.x - c0) * mpp.x;
    const double dOriginY = maxY - (ul.y - r0) * mpp.y;
    // An origin of exactly 0 is what a failed placement gives: the picture is not used.
    if (!bPlaced || dOriginX == 0.0)
    {
        CloseOverview();
        return;
    }
    // GDAL's geotransform order, with both rotation terms zero: the picture is stretched upright
    // over the bounding box of the four corners. A box 10000 wide and 500 picture columns give a
    // pixel width of 20.
    m_adOverviewTransform[0] = dOriginX;
    m_adOverviewTransform[1] = (maxX - minX) / m_pOverview->GetRasterXSize();
    m_adOverviewTransform[2] = 0.0;
    m_adOverviewTransform[3] = dOriginY;
    m_adOverviewTransform[4] = 0.0;
    // Negative because picture rows run downwards while map y grows upwards; ThumbnailTransform
    // tests for this sign.
    m_adOverviewTransform[5] = -(maxY - minY) / m_pOverview->GetRasterYSize();
    // The corners move with the origin (a tiled image's overview starts at its first tile).
    for (int i = 0; i < 4; ++i)
    {
        m_adOverviewCorners[2 * i] = groundCorners[2 * i] + dOriginX - minX;
        m_adOverviewCorners[2 * i + 1] = groundCorners[2 * i + 1] + dOriginY - maxY;
    }
}

QTransform CTRImage::ThumbnailTransform(const QRectF& place) const
{
    const double* gt = m_adOverviewTransform;
    // The negated comparisons also reject NaN, and a transform still at zero fails them, so the
    // scale below never divides by zero.
    if (!m_pOverview || !(gt[1] > 0.0) || !(gt[5] < 0.0) || place.isEmpty())
        return {};
    // The placement's window scale is one for both axes, anchored at its lower left corner.
    const double dScale = place.width() / (m_pOverview->GetRasterXSize() * gt[1]);
    // The height term is negative, so adding all rows leads down to the bottom edge: 9000 + 400 *
    // -20 = 1000.
    const double dLeft = gt[0], dBottom = gt[3] + m_pOverview->GetRasterYSize() * gt[5];
    QPolygonF to;
    // Window y grows downwards, so the height above the map's bottom edge is subtracted from
    // place.bottom(). At a scale of 0.01 a corner 2000 above that edge lands 20 above the bottom
    // of the rectangle.
    for (int i = 0; i < 4; ++i)
        to << QPointF(place.left() + (m_adOverviewCorners[2 * i] - dLeft) * dScale,
                      place.bottom() - (m_adOverviewCorners[2 * i + 1] - dBottom) * dScale);
    // The same corner order as in the stored corners; another order would turn or mirror the
    // thumbnail.
    const QPolygonF from({place.topLeft(), place.topRight(), place.bottomRight(), place.bottomLeft()});
    QTransform t;
    // quadToQuad fails when no such mapping exists, for example for collapsed corners; the
    // identity then leaves the picture upright.
    return QTransform::quadToQuad(from, to, t) ? t : QTransform();
}

QString CTRImage::RefinedModelPathOf(const QString& sImagePath)
{
    const QFileInfo info(sImagePath);
    // Only the last extension is replaced: "a.b.tif" gives "a.b.geom". Images in one folder that
    // differ only in extension share this file.
    return QDir(info.path()).filePath(info.completeBaseName() + ".geom");
}

std::unique_ptr<ossimRpcModel> CTRImage::LoadRefinedModelFile(const QString& sGeomPath, QString* pReason)
{
    // Returns a null pointer besides storing the reason, so each failing exit is a single return
    // statement.
    auto fail = [pReason](const QString& sWhy) {
        if (pReason)
            *pReason = sWhy;
        return nullptr;
    };
    if (!QFileInfo(sGeomPath).isFile())
        return fail(QStringLiteral("the file does not exist"));
    const ossimKeywordlist kwl(ossimFilename(sGeomPath.toStdString()), ':');
    if (kwl.getErrorStatus())
        return fail(QString::fromStdString(kwl.getErrorMessage()));
    auto model = std::make_unique<ossimRpcModel>();
    // Stays the reason when neither prefix leads to an RPC type; a state that is found but does
    // not load replaces it with the model's own error.
    QString sWhy = QStringLiteral("it holds no RPC model (type ossimRpcModel)");
    for (const char* prefix : {static_cast<const char*>(nullptr), "projection."})
    {
        const char* type = kwl.find(prefix, "type");
        if (!type || !ossimRpcModel::isRpcModelType(type))
            continue;
        if (model->loadState(kwl, prefix))
            return model;
        sWhy = QString::fromStdString(model->getErrorMessage());
    }
    return fail(sWhy);
}

bool CTRImage::RefinedModelFileBytes(const ossimProjection& model, QByteArray& bytes)
{
    const auto* rpc = dynamic_cast<const ossimRpcModel*>(&model);
    if (!rpc)
        return false;
    // The separator and the missing prefix must match what LoadRefinedModelFile reads, which tries
    // the state without prefix first.
    ossimKeywordlist kwl(':');
    if (!rpc->saveState(kwl))
        return false;
    bytes = QByteArray::fromStdString(kwl.toString());
    return true;
}

bool CTRImage::SaveRefinedModelFile(const ossimProjection& model, const QString& sGeomPath)
{
    QByteArray bytes;
    // The bytes are complete before the target is touched, so a model that cannot be written never
    // reaches the file.
    return RefinedModelFileBytes(model, bytes) && NvtWriteFileReplacing(sGeomPath, bytes);
}

void CTRImage::Serialize(CArchive& ar, int nVersion)
{
    if (nVersion < 100 || nVersion > 105)
    {
        ar.SetFailed();
        return;
    }
    if (ar.IsStoring())
    {
        // The order and the 32-bit widths are the file format and must mirror the reading half
        // below. Fields of later versions follow behind version tests, so older layouts stay
        // readable and writable.
        ar << m_strPath << std::int32_t(m_bUse) << std::int32_t(m_nWidth) << std::int32_t(m_nHeight)
           << std::int32_t(m_nBandCount) << std::int32_t(m_nScalarType) << m_strBandComposition << m_dGsd
           << std::int32_t(m_pRefinedModel ? 1 : 0);
        if (nVersion >= 102)
        {
            ar << m_strMultiBandList;
            ar.WriteList(m_vecBandNames);
        }
        if (nVersion >= 103)
            ar << std::int32_t(m_rect.ul().x) << std::int32_t(m_rect.ul().y) << std::int32_t(m_rect.lr().x)
               << std::int32_t(m_rect.lr().y);
        if (nVersion >= 105)
        {
            ar.WriteList(m_vecDisplayBands);
            ar.WriteList(m_vecMatchingBands);
        }
        return;
    }

    // Older versions do not store all of these lists; without clearing, an object read a second
    // time would keep its former bands.
    m_vecBandNames.clear();
    m_vecDisplayBands.clear();
    m_vecMatchingBands.clear();
    SetRefinedModel(nullptr);
    std::int32_t bUse = 0, nWidth = 0, nHeight = 0, nBands = 0, nScalar = 0, bRefined = 0;
    ar >> m_strPath >> bUse >> nWidth >> nHeight >> nBands >> nScalar >> m_strBandComposition >> m_dGsd >>
        bRefined;
    // Paths stored by the Windows build separate folders with backslashes; a drive letter then
    // names no folder here, and the image counts as moved.
    m_strPath.replace('\\', '/');
    m_bUse = bUse;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nBandCount = nBands;
    m_nScalarType = nScalar;
    if (nVersion >= 102)
    {
        ar >> m_strMultiBandList;
        ar.ReadList(m_vecBandNames);
    }
    if (nVersion >= 103)
    {
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ar >> x0 >> y0 >> x1 >> y1;
        m_rect = ossimIrect(x0, y0, x1, y1);
    }
    if (nVersion >= 105)
    {
        ar.ReadList(m_vecDisplayBands);
        ar.ReadList(m_vecMatchingBands);
    }
    // Values a writer of this system can give; anything else is a corrupt record, refused
    // before a size or a corner enters arithmetic.
    constexpr std::int32_t kMaxPixels = 1 << 30;
    // The range tests run before the corner comparison below, so adding 1 to a corner cannot
    // overflow there. An image of size 0 has the corners (0, 0) and (-1, -1), which pass because 0
    // is not greater than -1 + 1; a lower right of -2 is refused.
    auto inPixels = [](std::int32_t v) { return v >= -kMaxPixels && v <= kMaxPixels; };
    if (nWidth < 0 || nWidth > kMaxPixels || nHeight < 0 || nHeight > kMaxPixels || nBands < 0
        || !std::isfinite(m_dGsd) || m_dGsd < 0.0)
        ar.SetFailed();
    // An empty rectangle (lower right one before upper left) is what an earlier file's image of
    // size 0 is given below, and this system writes it so.
    if (nVersion >= 103
        && (!inPixels(m_rect.ul().x) || !inPixels(m_rect.ul().y) || !inPixels(m_rect.lr().x)
            || !inPixels(m_rect.lr().y) || m_rect.ul().x > m_rect.lr().x + 1
            || m_rect.ul().y > m_rect.lr().y + 1))
        ar.SetFailed();
    // Leaves before any other file is opened on behalf of a corrupt record. The members already
    // hold the values read, so a caller must not use the image once the archive has failed.
    if (ar.IsFailed())
        return;

    if (bRefined)
    {
        QString sReason;
        // A missing or unreadable model does not fail the archive: the image loads without a
        // refined model and the reason is logged.
        m_pRefinedModel = LoadRefinedModelFile(GetRefinedModelPath(), &sReason).release();
        if (!m_pRefinedModel)
            LogMessage(QStringLiteral("Refined model %1 not loaded: %2").arg(GetRefinedModelPath(), sReason));
    }
    // Versions before 103 store no rectangle. It is taken from the image file, or, when that
    // cannot be opened, from the size: a width of 1000 gives columns 0 to 999.
    if (nVersion < 103)
    {
        ossimRefPtr<ossimImageHandler> handler = OpenHandler(m_strPath);
        m_rect = handler ? handler->getImageRectangle(0) : ossimIrect(0, 0, m_nWidth - 1, m_nHeight - 1);
    }
    // Before version 105 the band choice belonged to the project, so the owner's lists must be
    // filled before its image records are read.
    if (nVersion < 105 && m_pOwner)
    {
        m_vecDisplayBands = m_pOwner->m_vecDisplayBands;
        m_vecMatchingBands = m_pOwner->m_vecSelectedBands;
    }
    // The name is not stored; it is derived after the backslashes are replaced, so that the folder
    // part is recognised.
    m_strName = QFileInfo(m_strPath).completeBaseName();
}
