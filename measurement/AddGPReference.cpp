/*
 * Keeps the reference rasters and drawings of one CAD drawing in step with path lists stored in
 * the user profile. Loading starts from an empty state, opens or imports each stored path, places
 * orthophotos and drawing entities, and writes back only the paths that succeeded. DEMs and
 * orthophotos are added at once, whereas added drawings are merely written to the profile and
 * imported by the next load. Removal goes through the selection the operator keeps, which erases
 * everything not named in it. The profile lists are joined with semicolons, so paths containing
 * one are taken out before anything is added.
 */
#include "measurement/AddGPReference.h"

#include "nertools/nertools.h"
#include "project/DrawingImport.h"
#include "project/LayerLevels.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace
{
const QString kSection = QStringLiteral("GPSelection");
constexpr int kListChars = 64000;
constexpr int kLayerColor = 7;
constexpr unsigned int kLayerLineType = 0xEE6BA7FD;
constexpr int kOverviewSide = 512;

// Returns null when GDAL cannot open the file as a raster. Registering the drivers on each call is
// harmless, as GDAL ignores repeats, and it spares callers any set-up order.
GDALDatasetUniquePtr OpenReadOnly(const QString& sPath)
{
    GDALAllRegister();
    return GDALDatasetUniquePtr(
        GDALDataset::Open(QFile::encodeName(sPath).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
}
} // namespace

const char* const CAddGPReference::kDemKey = "DEMPaths";
const char* const CAddGPReference::kOrthoKey = "OrthoPaths";
const char* const CAddGPReference::kDrawingKey = "DrawingPaths";

CAddGPReference::CAddGPReference(VDWG hDrawing) : m_hDrawing(hDrawing)
{
}

CAddGPReference::~CAddGPReference()
{
    Clear();
}

// An unset or empty value gives an empty list, because empty parts are skipped; "a.tif;;b.tif"
// gives two paths.
QStringList CAddGPReference::ReadPaths(const char* pszKey)
{
    QString sValue;
    NVT_GetUserProfileString(kSection, QString::fromLatin1(pszKey), QString(), sValue, kListChars);
    return sValue.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void CAddGPReference::WritePaths(const char* pszKey, const QStringList& paths)
{
    NVT_WriteUserProfileString(kSection, QString::fromLatin1(pszKey), paths.join(QLatin1Char(';')));
}

// Removes from the list the paths that the profile could not give back whole: "D:/a;b.tif" would
// be read again as "D:/a" and "b.tif". The caller's list keeps the rest in order, and the removed
// ones are returned for a message.
QStringList CAddGPReference::TakeUnlistablePaths(QStringList& paths)
{
    QStringList refused;
    for (auto it = paths.begin(); it != paths.end();)
    {
        if (it->contains(QLatin1Char(';')))
        {
            refused << *it;
            it = paths.erase(it);
        }
        else
            ++it;
    }
    return refused;
}

// Counts how often the longer side can be halved and still exceed kOverviewSide. A side of 10000
// goes 5000, 2500, 1250, 625, 312 and gives 4; a side of 1000 drops to 500 at once and gives 0, so
// no overviews are asked for.
int CAddGPReference::OverviewLevels(int nWidth, int nHeight)
{
    int nSide = std::max(nWidth, nHeight);
    int nLevels = 0;
    while (nSide > kOverviewSide)
    {
        nSide /= 2;
        if (nSide > kOverviewSide)
            ++nLevels;
    }
    return nLevels;
}

// Zero levels count as success, so a small image passes without any work.
bool CAddGPReference::BuildOverviews(GDALDataset& dataset, int nLevels)
{
    if (nLevels <= 0)
        return true;
    // Each level doubles the reduction: 4 levels give the factors 2, 4, 8 and 16.
    std::vector<int> factors;
    for (int i = 1; i <= nLevels; ++i)
        factors.push_back(1 << i);
    // The build below blocks the thread, so pending events are handled first. Their handlers
    // therefore run inside this call.
    QCoreApplication::processEvents();
    // Mutes GDAL's error output until the function returns; failure is reported by the return
    // value alone.
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    // A band count of 0 with a null band list means all bands.
    return dataset.BuildOverviews("NEAREST", nLevels, factors.data(), 0, nullptr, nullptr, nullptr) == CE_None;
}

// Also run by the destructor, so the drawing must still exist when this object is destroyed.
void CAddGPReference::Clear()
{
    // The samplers go before the datasets, since each was built on a raw pointer to its dataset.
    m_demSamplers.clear();
    m_demDatasets.clear();
    m_demPaths.clear();
    for (auto& [nId, ortho] : m_orthos)
    {
        CadEntityErase(ortho.hPlace, 1);
        CadLayerDelete(ortho.hLayer);
    }
    m_orthos.clear();
    for (auto& [sPath, entities] : m_drawings)
    {
        for (VHANDLE h : entities)
            CadEntityErase(h, 1);
    }
    m_drawings.clear();
}

// Samplers, datasets and paths are parallel lists: index i means the same DEM in all three, so
// they must grow and shrink together. Nothing is appended when the file does not open.
bool CAddGPReference::OpenDem(const QString& sPath)
{
    GDALDatasetUniquePtr pDataset = OpenReadOnly(sPath);
    if (!pDataset)
        return false;
    // The raw pointer stays valid after the move below, which transfers ownership but does not
    // relocate the dataset.
    m_demSamplers.push_back(std::make_unique<CDemUtils>(pDataset.get()));
    m_demDatasets.push_back(std::move(pDataset));
    m_demPaths << sPath;
    return true;
}

// Accepts only a raster with at least one band and a geotransform. Callers rely on this when they
// use band 1, and PlaceOrtho when it reads the geotransform without checking the result.
GDALDatasetUniquePtr CAddGPReference::OpenOrtho(const QString& sPath)
{
    GDALDatasetUniquePtr pDataset = OpenReadOnly(sPath);
    double adGeoTransform[6];
    if (!pDataset || pDataset->GetRasterCount() < 1 || pDataset->GetGeoTransform(adGeoTransform) != CE_None)
        return nullptr;
    return pDataset;
}

void CAddGPReference::PlaceOrtho(GDALDatasetUniquePtr pDataset, const QString& sPath)
{
    double gt[6];
    pDataset->GetGeoTransform(gt);
    const int nWidth = pDataset->GetRasterXSize(), nHeight = pDataset->GetRasterYSize();
    // Each orthophoto has a layer of its own: two with one file title must not share one, or
    // removing one would delete the other's.
    const QString sTitle = QFileInfo(sPath).completeBaseName();
    QString sLayer = sTitle;
    // Tries "plan", "plan (2)", "plan (3)" and so on until the drawing has no layer of that name.
    for (int n = 2; CadGetLayerByName(m_hDrawing, sLayer); ++n)
        sLayer = QStringLiteral("%1 (%2)").arg(sTitle).arg(n);
    COrthoImage ortho;
    ortho.hLayer = CadAddLayer(m_hDrawing, sLayer, kLayerColor, kLayerLineType, CAD_LWEIGHT_DEFAULT);
    CadLayerPutLock(ortho.hLayer, 1);
    // The counter is not reset by Clear, so an id is not used twice during this object's life.
    const int nId = kFirstOrthoId + m_nOrthoCounter++;
    // The geotransform gives the top left corner, while the placement takes the bottom one: with
    // gt[3] = 5000, 2000 rows and gt[5] = -0.5 the bottom is 4000. The last argument is pixels per
    // ground unit, so a 0.5 pixel size gives 2.
    ortho.hPlace = CadAddImagePlace(m_hDrawing, nId, nWidth, nHeight, gt[0], gt[3] + nHeight * gt[5], 0.0, 1.0 / gt[1]);
    CadEntityPutLayerID(ortho.hPlace, m_hDrawing, CadLayerGetID(ortho.hLayer));
    ortho.pDataset = std::move(pDataset);
    ortho.sPath = sPath;
    m_orthos.emplace(nId, std::move(ortho));
}

QStringList CAddGPReference::OrthoPaths() const
{
    QStringList paths;
    for (const auto& [nId, ortho] : m_orthos)
        paths << ortho.sPath;
    return paths;
}

QStringList CAddGPReference::DrawingPaths() const
{
    QStringList paths;
    for (const auto& [sPath, entities] : m_drawings)
        paths << sPath;
    return paths;
}

void CAddGPReference::WriteOrthoPaths() const
{
    WritePaths(kOrthoKey, OrthoPaths());
}

// Rebuilds everything from the profile. Each list is written back after its loop, so a path that
// failed to load is forgotten and not tried again next time.
void CAddGPReference::LoadSelection()
{
    Clear();
    for (const QString& sPath : ReadPaths(kDemKey))
        OpenDem(sPath);
    WritePaths(kDemKey, m_demPaths);

    for (const QString& sPath : ReadPaths(kOrthoKey))
    {
        GDALDatasetUniquePtr pDataset = OpenOrtho(sPath);
        if (!pDataset)
            continue;
        // Overviews are built here without asking, and only when band 1 has none.
        if (pDataset->GetRasterBand(1)->GetOverviewCount() == 0
            && !BuildOverviews(*pDataset, OverviewLevels(pDataset->GetRasterXSize(), pDataset->GetRasterYSize())))
            continue;   // dropped: its dataset is closed and it is placed nowhere
        PlaceOrtho(std::move(pDataset), sPath);
    }
    WriteOrthoPaths();

    QStringList drawings;
    // Unlike DEMs and orthophotos, drawings that fail are remembered with a reason, for the caller
    // to show.
    m_unreadDrawings.clear();
    for (const QString& sPath : ReadPaths(kDrawingKey))
    {
        std::vector<VHANDLE> entities;
        if (ImportDrawingFile(m_hDrawing, sPath, &entities))
        {
            m_drawings[sPath] = std::move(entities);
            drawings << sPath;
        }
        else
            m_unreadDrawings << QStringLiteral("%1: %2").arg(
                sPath, QFileInfo::exists(sPath) ? QStringLiteral("no drawing could be read from it (a DXF, DWG or SHP "
                                                                 "drawing with points or lines)")
                                                : QStringLiteral("the file does not exist"));
    }
    WritePaths(kDrawingKey, drawings);
    EnsureReferenceLayers();
    CadRegen(m_hDrawing);
}

// The extent starts inverted, so the first entity sets all four sides. With no entities it stays
// inverted and the result is false.
bool CAddGPReference::EntitiesExtent(const std::vector<VHANDLE>& entities, double& dLeft, double& dBottom,
                                     double& dRight, double& dTop)
{
    dLeft = dBottom = HUGE_VAL;
    dRight = dTop = -HUGE_VAL;
    for (VHANDLE h : entities)
    {
        dLeft = std::min(dLeft, CadEntityGetLeft(h));
        dBottom = std::min(dBottom, CadEntityGetBottom(h));
        dRight = std::max(dRight, CadEntityGetRight(h));
        dTop = std::max(dTop, CadEntityGetTop(h));
    }
    return dLeft <= dRight && dBottom <= dTop;
}

// Lists the drawings that lie wholly outside the rectangle, with their extents. Touching counts as
// inside: for an area from 0 to 100, a drawing from 100 to 150 is not listed, one from 101 to 150
// is. Drawings without an extent are skipped.
QStringList CAddGPReference::DrawingsOutside(double dLeft, double dBottom, double dRight, double dTop) const
{
    QStringList outside;
    for (const auto& [sPath, entities] : m_drawings)
    {
        double l = 0, b = 0, r = 0, t = 0;
        if (!EntitiesExtent(entities, l, b, r, t))
            continue;
        if (r < dLeft || l > dRight || t < dBottom || b > dTop)
            outside << QStringLiteral("%1: %2 .. %3 x %4 .. %5")
                           .arg(sPath, QString::number(l, 'f', 3), QString::number(r, 'f', 3),
                                QString::number(b, 'f', 3), QString::number(t, 'f', 3));
    }
    return outside;
}

QStringList CAddGPReference::AddDems(QStringList files, QStringList& unlistable)
{
    unlistable = TakeUnlistablePaths(files);
    QStringList already;
    for (const QString& sPath : files)
    {
        // The list grows as files open, so a path given twice in one call is reported as already
        // present the second time.
        if (m_demPaths.contains(sPath))
            already << sPath;
        else
            OpenDem(sPath);
    }
    WritePaths(kDemKey, m_demPaths);
    return already;
}

QStringList CAddGPReference::AddOrthophotos(QStringList files, const std::function<bool(const QString&)>& askBuild,
                                            QStringList& failedBuilds, QStringList& unlistable)
{
    unlistable = TakeUnlistablePaths(files);
    QStringList already;
    for (const QString& sPath : files)
    {
        if (OrthoPaths().contains(sPath))
        {
            already << sPath;
            continue;
        }
        GDALDatasetUniquePtr pDataset = OpenOrtho(sPath);
        if (!pDataset)
            continue;
        const int nLevels = OverviewLevels(pDataset->GetRasterXSize(), pDataset->GetRasterYSize());
        if (pDataset->GetRasterBand(1)->GetOverviewCount() == 0 && nLevels > 0)
        {
            // Without a callback the answer counts as no. A declined image is neither placed nor
            // stored, and is not reported as a failed build.
            if (!askBuild || !askBuild(sPath))
                continue;
            if (!BuildOverviews(*pDataset, nLevels))
            {
                failedBuilds << sPath;
                continue;
            }
        }
        PlaceOrtho(std::move(pDataset), sPath);
    }
    WriteOrthoPaths();
    EnsureReferenceLayers();
    return already;
}

// Imports nothing: the new paths wait in the profile for LoadSelection. A path that is already
// waiting there but not yet imported is neither added again nor reported.
QStringList CAddGPReference::AddDrawings(QStringList files, QStringList& unlistable)
{
    unlistable = TakeUnlistablePaths(files);
    QStringList listed = ReadPaths(kDrawingKey);
    QStringList already;
    for (const QString& sPath : files)
    {
        const QStringList imported = DrawingPaths();
        if (imported.contains(sPath))
            already << sPath;
        else if (!listed.contains(sPath))
            listed << sPath;
    }
    WritePaths(kDrawingKey, listed);
    return already;
}

// The three lists name what stays; whatever is loaded but not listed is removed. Paths that are
// not loaded are ignored, so this cannot add anything.
void CAddGPReference::ApplySelection(const QStringList& dems, const QStringList& orthos,
                                     const QStringList& drawings)
{
    // Runs from the last index down, so that an erase does not shift the entries still to be
    // visited. The test precedes the decrement, which lets the unsigned index stop after 0.
    for (size_t i = m_demPaths.size(); i-- > 0;)
    {
        if (dems.contains(m_demPaths[static_cast<qsizetype>(i)]))
            continue;
        m_demSamplers.erase(m_demSamplers.begin() + static_cast<std::ptrdiff_t>(i));
        m_demDatasets.erase(m_demDatasets.begin() + static_cast<std::ptrdiff_t>(i));
        m_demPaths.removeAt(static_cast<qsizetype>(i));
    }
    WritePaths(kDemKey, m_demPaths);
    for (auto it = m_orthos.begin(); it != m_orthos.end();)
    {
        if (orthos.contains(it->second.sPath))
        {
            ++it;
            continue;
        }
        CadEntityErase(it->second.hPlace, 1);
        CadLayerDelete(it->second.hLayer);
        it = m_orthos.erase(it);
    }
    WriteOrthoPaths();
    for (auto it = m_drawings.begin(); it != m_drawings.end();)
    {
        if (drawings.contains(it->first))
        {
            ++it;
            continue;
        }
        for (VHANDLE h : it->second)
            CadEntityErase(h, 1);
        it = m_drawings.erase(it);
    }
    WritePaths(kDrawingKey, DrawingPaths());
    CadPurge(m_hDrawing, 3);
    CadRegen(m_hDrawing);
}

// Called again after orthophotos are added, because each brings a new layer. The area layer is
// created when absent, whereas the "Point" layer is moved only if it already exists.
void CAddGPReference::EnsureReferenceLayers()
{
    VHANDLE hArea = CadGetLayerByName(m_hDrawing, QStringLiteral("Reference Area"));
    if (!hArea)
    {
        hArea = CadAddLayer(m_hDrawing, QStringLiteral("Reference Area"), kLayerColor, kLayerLineType,
                            CAD_LWEIGHT_DEFAULT);
        CadLayerPutLock(hArea, 1);
    }
    MoveLayerToFirstLevel(m_hDrawing, hArea);
    if (const VHANDLE hPoint = CadGetLayerByName(m_hDrawing, QStringLiteral("Point")))
        MoveLayerToFirstLevel(m_hDrawing, hPoint);
}
