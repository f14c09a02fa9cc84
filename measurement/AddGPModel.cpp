/*
 * Holds the state and rules behind adding a ground point: which images see it, how their chips are
 * stretched and placed, and when a point is accepted. It owns two CAD drawings, the left for the
 * chips and the right for the reference data, and works on the latter together with
 * CAddGPReference. FindCandidates supplies the images, nearest first, and LoadCurrentImage reads a
 * window from each and frames the same ground in the right drawing. SetPickedPoint stores a
 * position with a height from the pick or a DEM, and Accept validates the ID and then saves a
 * picture of the orthophoto around the point. A point must be picked before it can be accepted.
 */
#include "measurement/AddGPModel.h"

#include "measurement/CollimationModel.h"

#include "geometry/GeometryDefs.h"
#include "project/BandComposition.h"
#include "project/GroundPt.h"
#include "project/ImageReaders.h"
#include "project/LayerLevels.h"
#include "project/LogMessage.h"
#include "project/MakeValidFileName.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "ui/Beep.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimConstants.h>
#include <ossim/imaging/ossimImageGeometry.h>
#include <ossim/imaging/ossimImageHandlerRegistry.h>
#include <ossim/projection/ossimRpcModel.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
const QString kReferenceLayer = QStringLiteral("Reference Area");
const QString kPointLayer = QStringLiteral("Point");
constexpr unsigned kLineType = 0xEE6BA7FD;
// Image id of the first chip. CAddGPDlg::CadDrawImageProc subtracts the same 100 to get the chip
// index back, so both places must change together.
constexpr int kFirstChipId = 100;

/// The wait cursor while a handler works.
class CWaitCursor
{
public:
    // Override cursors form a stack in Qt, so each construction needs its matching restore; tying
    // it to a scope covers early returns as well.
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
};

/// The layer of that name, made with colour nColor when missing.
VHANDLE TakeLayer(VDWG hDrawing, const QString& sName, int nColor)
{
    if (VHANDLE h = CadGetLayerByName(hDrawing, sName))
        return h;
    return CadAddLayer(hDrawing, sName, nColor, kLineType, CAD_LWEIGHT_DEFAULT);
}

// Returns null when the file cannot be opened. The caller owns the dataset and has to release it
// with GDALClose.
GDALDataset* OpenReadOnly(const QString& sPath)
{
    GDALAllRegister();
    return GDALDataset::Open(sPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY);
}

/// Significant bits B and container bits W of a sample type; 0 and 0 when unknown.
void ChipBits(int nScalarType, int& nBits, int& nContainer)
{
    // The two numbers differ for 11-bit data, which occupies 11 bits of a 16-bit sample.
    // StretchChip takes zero bits as the sign that it must use statistics.
    switch (nScalarType)
    {
    case OSSIM_UINT8: nBits = 8; nContainer = 8; break;
    case OSSIM_UINT16: nBits = 16; nContainer = 16; break;
    case OSSIM_USHORT11: nBits = 11; nContainer = 16; break;
    default: nBits = 0; nContainer = 0; break;
    }
}

/// OpenCV depth of a chip read by band 1's data type; -1 when the type is not read.
int ChipDepth(GDALDataType eType)
{
    switch (eType)
    {
    case GDT_Byte: return CV_8U;
    case GDT_UInt16: return CV_16U;
    case GDT_Int16: return CV_16S;
    // UInt32 is read as float, which holds whole numbers exactly only up to 16777216; larger
    // samples are rounded.
    case GDT_UInt32:
    case GDT_Float32: return CV_32F;
    case GDT_Int32: return CV_32S;
    case GDT_Float64: return CV_64F;
    default: return -1;
    }
}

// Converts in place and reports success only for finite results. After a failure dX and dY may
// already be changed, so callers must not use them.
bool Transform(OGRCoordinateTransformation* pCt, double& dX, double& dY)
{
    return pCt && pCt->Transform(1, &dX, &dY) && std::isfinite(dX) && std::isfinite(dY);
}

/// The cross-hair of a source picture around (512, 512): white arms with red centres, and a red
/// centre cross. Channel 2 is red (BGR).
void DrawCrossHair(cv::Mat& image)
{
    // The coordinates are fixed for the 1024 by 1024 picture of WriteSourcePicture, where the
    // point lies at pixel 512, 512. The arms stop at 488 and 538, which leaves the ground around
    // the point visible.
    const cv::Scalar white(255, 255, 255), red(0, 0, 255);
    const struct
    {
        cv::Point a, b, ra, rb;
    } arms[] = {
        {{410, 512}, {488, 512}, {411, 512}, {487, 512}},
        {{614, 512}, {538, 512}, {613, 512}, {537, 512}},
        {{512, 410}, {512, 488}, {512, 411}, {512, 487}},
        {{512, 614}, {512, 538}, {512, 613}, {512, 537}},
    };
    for (const auto& arm : arms)
        cv::line(image, arm.a, arm.b, white, 2, cv::LINE_8);
    // Drawn after all the white arms and one pixel shorter at each end, so that every red line
    // keeps a white border.
    for (const auto& arm : arms)
        cv::line(image, arm.ra, arm.rb, red, 1, cv::LINE_8);
    cv::line(image, {511, 512}, {513, 512}, red, 1, cv::LINE_8);
    cv::line(image, {512, 511}, {512, 513}, red, 1, cv::LINE_8);
}

} // namespace

// Gives -1 when a is nearer and 1 otherwise, equal distances included. Since it never returns 0,
// callers may only test for a negative result, as the sort in FindCandidates does.
int CompareCandidateDistance(const void* pA, const void* pB)
{
    const auto* a = static_cast<const GPImageCandidate*>(pA);
    const auto* b = static_cast<const GPImageCandidate*>(pB);
    return b->distance > a->distance ? -1 : 1;
}

// The reference data is built on m_hRight. Members are initialised in their declaration order, so
// m_hRight has to stay declared before m_pReference.
CAddGPModel::CAddGPModel()
    : m_hLeft(CadCreate()), m_hRight(CadCreate()), m_pReference(std::make_unique<CAddGPReference>(m_hRight))
{
}

CAddGPModel::~CAddGPModel()
{
    // The reference data erases its entities while its drawing still exists.
    m_pReference.reset();
    CadDelete(m_hLeft);
    CadDelete(m_hRight);
}

// ---- Rules ---------------------------------------------------------------------------------------

bool CAddGPModel::IsCandidatePosition(const ossimIrect& rect, double dX, double dY, double* pDistance)
{
    // The distance is measured to the centre of the rectangle and is set even when the answer is
    // false. For corners (0, 0) and (1000, 800) the centre is (500, 400), so a point at (530, 440)
    // has distance 50. The margin also admits points slightly outside the image, and both limits
    // are inclusive.
    const double dLeft = rect.ul().x, dTop = rect.ul().y, dRight = rect.lr().x, dBottom = rect.lr().y;
    if (pDistance)
        *pDistance = std::hypot(dX - (dLeft + dRight) * 0.5, dY - (dTop + dBottom) * 0.5);
    return dLeft - CandidateMargin <= dX && dX <= dRight + CandidateMargin && dTop - CandidateMargin <= dY &&
           dY <= dBottom + CandidateMargin;
}

std::vector<GPImageCandidate> CAddGPModel::FindCandidates(const CProjectState& state, const ossimGpt& ground)
{
    std::vector<GPImageCandidate> candidates;
    for (const CTRImage* pImage : state.m_images)
    {
        // Images without an RPC model cannot project the ground point and are left out.
        ossimRpcModel* pModel = pImage ? pImage->GetRpcModel() : nullptr;
        if (!pModel)
            continue;
        ossimDpt p;
        pModel->worldToLineSample(ground, p);
        GPImageCandidate c;
        // The NaN test comes first, because a projection without a result has no position to
        // compare. The distance stored here is the sort key below.
        if (p.hasNans() || !IsCandidatePosition(pImage->GetImageRect(), p.x, p.y, &c.distance))
            continue;
        c.path = pImage->GetPath();
        c.imagePoint = Wml::Point2<double>(p.x, p.y);
        c.scalarType = pImage->m_nScalarType;
        candidates.push_back(c);
    }
    // Not std::qsort: its byte-wise moves do not suit a QString, and it leaves images that see the
    // click at one distance (one geometry) in an order of its own; here they keep the project's.
    std::stable_sort(candidates.begin(), candidates.end(), [](const GPImageCandidate& a, const GPImageCandidate& b) {
        return CompareCandidateDistance(&a, &b) < 0;
    });
    return candidates;
}

bool CAddGPModel::PlanimetryInDegrees() const
{
    // Without a project state the coordinates count as projected, not as degrees.
    return m_pState && m_pState->IsGeographic();
}

int CAddGPModel::NextPointId(const std::map<QString, CGroundPt*>& map)
{
    // The start value is a floor: an empty map gives 100001, and so does one whose largest id is
    // 7, while a largest id of 100005 gives 100006. The numeric ids count here, not the names used
    // as keys.
    int nLargest = 100000;
    for (const auto& [sName, pPoint] : map)
        nLargest = std::max(nLargest, pPoint->m_point.m_nId);
    return nLargest + 1;
}

// Turns the raw window into 8 bits per channel. A low and a high end are chosen first, either
// fixed by the sample depth or taken from statistics, and then converted to one scale and shift
// for all channels.
cv::Mat CAddGPModel::StretchChip(const cv::Mat& window, int nScalarType, int bAuto, const cv::Mat& imageMask)
{
    int nBits = 0, nContainer = 0;
    ChipBits(nScalarType, nBits, nContainer);
    // The fixed range, which 8-bit samples keep whatever bAuto says: from 0 to 80 for them and
    // from 0 to 110 for 11-bit samples when bAuto is 0.
    int nLow = 0, nHigh = 10 * nBits;
    // Types of unknown depth have no range to show: their chips take the statistics, as the
    // measurement dialog's chips do.
    if ((nContainer != 8 && bAuto) || nBits == 0)
    {
        CCollimationModel::StretchFromStatistics(window, imageMask, nScalarType, nLow, nHigh);
        // Values above the significant bits clamp the high end below the low one.
        if (nLow > nHigh)
            std::swap(nLow, nHigh);
    }
    double dScale = 0.0, dShift = 0.0;
    CCollimationModel::StretchToScaleShift(nLow, nHigh, dScale, dShift);
    cv::Mat chip;
    // convertTo computes value * scale + shift and saturates, so samples beyond the range end at 0
    // or 255 instead of wrapping around.
    window.convertTo(chip, CV_MAKETYPE(CV_8U, window.channels()), dScale, dShift);
    return chip;
}

// ---- Reference data ------------------------------------------------------------------------------

void CAddGPModel::LoadSelection()
{
    {
        // The inner scope ends the wait cursor before a message box can open below.
        CWaitCursor wait;
        m_pReference->LoadSelection();
    }
    // A drawing is only listed when it is added: whether it can be read shows here.
    const QStringList& unread = m_pReference->UnreadDrawings();
    if (!unread.isEmpty())
        UiMessageBox(nullptr, QStringLiteral("Following drawings could not be read and are left out:\n") +
                                  unread.join(u'\n'),
                     EMsgButtons::Ok, EMsgIcon::Exclamation);
    // The drawing list is the operator's, not the project's: one made for another block, or in
    // another coordinate system, is listed here but nowhere to be seen near the block.
    if (!m_pState)
        return;
    // The footprints of the project's images stand for the extent of the block. Without an extent
    // there is nothing to compare with, and no drawing is reported.
    std::vector<VHANDLE> footprints;
    for (const CTRImage* pImage : m_pState->m_images)
        if (pImage && pImage->m_hFootprint)
            footprints.push_back(pImage->m_hFootprint);
    double l = 0, b = 0, r = 0, t = 0;
    if (!CAddGPReference::EntitiesExtent(footprints, l, b, r, t))
        return;
    for (const QString& sOutside : m_pReference->DrawingsOutside(l, b, r, t))
        LogMessage(QStringLiteral("Reference drawing outside the block (%1 .. %2 x %3 .. %4), nothing of it shows "
                                  "there: %5")
                       .arg(QString::number(l, 'f', 3), QString::number(r, 'f', 3), QString::number(b, 'f', 3),
                            QString::number(t, 'f', 3), sOutside));
}

// The pointer is borrowed from the reference data and must not be closed by the caller. Unknown
// ids give null, which the draw callback takes as nothing to paint.
GDALDataset* CAddGPModel::OrthoDataset(int nImageId) const
{
    const auto& orthos = m_pReference->Orthophotos();
    const auto it = orthos.find(nImageId);
    return it == orthos.end() ? nullptr : it->second.pDataset.get();
}

void CAddGPModel::ShowUnlistable(const QStringList& unlistable)
{
    if (unlistable.isEmpty())
        return;
    QString sText = QStringLiteral("Following files cannot be added, their paths hold ';':\n");
    for (const QString& sPath : unlistable)
        sText += sPath + "\n";
    UiMessageBox(nullptr, sText, EMsgButtons::Ok, EMsgIcon::Exclamation);
}

void CAddGPModel::ShowAlready(const QString& sHeader, const QStringList& already)
{
    if (already.isEmpty())
        return;
    QString sText = sHeader;
    for (const QString& sPath : already)
        sText += sPath + "\n";
    UiMessageBox(nullptr, sText, EMsgButtons::Ok, EMsgIcon::Information);
}

// Returns 0 in every case, so the dialog goes on: SetPickedPoint asks the reference data for its
// DEMs at each pick and finds new ones by itself.
int CAddGPModel::AddDems(const QStringList& files)
{
    if (files.isEmpty())
        return 0;
    QStringList unlistable;
    const QStringList already = m_pReference->AddDems(files, unlistable);
    ShowUnlistable(unlistable);
    ShowAlready(QStringLiteral("Following DEMs are already imported:\n"), already);
    return 0;
}

int CAddGPModel::AddOrthophotos(const QStringList& files)
{
    if (files.isEmpty())
        return 0;
    QStringList failed, unlistable;
    // Handed to the reference data, which thereby leaves the decision about building pyramid
    // levels to the operator. Only Yes counts as consent.
    const auto askBuild = [](const QString& sPath) {
        const QString sAsk = QString::asprintf("%s has not pyramidal levels. Do you want to build it?",
                                               sPath.toUtf8().constData());
        return UiMessageBox(nullptr, sAsk, EMsgButtons::YesNo, EMsgIcon::Question) == EMsgResult::Yes;
    };
    const QStringList already = m_pReference->AddOrthophotos(files, askBuild, failed, unlistable);
    // One message per failed build, once every file was handled.
    for (int i = 0; i < failed.size(); ++i)
        UiMessageBox(nullptr, "Unable to build overviews. Import skipped", EMsgButtons::Ok, EMsgIcon::Exclamation);
    ShowUnlistable(unlistable);
    ShowAlready(QStringLiteral("Following Orthophoto are already imported:\n"), already);
    UiMessageBox(nullptr, "Add Ground Point UI will be restarted..", EMsgButtons::Ok, EMsgIcon::Information);
    // Any non-empty list leads to a restart, whatever became of the single files.
    return EndRestart;
}

int CAddGPModel::AddDrawings(const QStringList& files)
{
    if (files.isEmpty())
        return 0;
    QStringList unlistable;
    // Whether a drawing can be read is not known yet at this point; LoadSelection reports it after
    // the restart.
    const QStringList already = m_pReference->AddDrawings(files, unlistable);
    ShowUnlistable(unlistable);
    ShowAlready(QStringLiteral("Following Drawings are already imported:\n"), already);
    UiMessageBox(nullptr, "Add Ground Point UI will be restarted..", EMsgButtons::Ok, EMsgIcon::Information);
    return EndRestart;
}

// ---- Chips ---------------------------------------------------------------------------------------

void CAddGPModel::ClearChipPlacements()
{
    // Erases what the last load placed in both drawings. The stored handles are dropped as well,
    // so that no later call works with an erased entity.
    for (VHANDLE h : m_chipPlaces)
        CadEntityErase(h, 1);
    m_chipPlaces.clear();
    CadEntityErase(m_hReferenceArea, 1);
    m_hReferenceArea = 0;
    CadPurge(m_hLeft, 3);
    CadPurge(m_hRight, 3);
}

// For each candidate it reads a window around the projected point, stretches it, works out its
// ground size and places it in the left drawing. Candidates that fail at any reading step are
// skipped and the rest still load. Afterwards the right drawing gets a frame around the chips. The
// result is 1 in every case.
int CAddGPModel::LoadCurrentImage(int bAuto)
{
    CWaitCursor wait;
    // Chips run parallel to the candidates, and the index also forms the image id. A skipped
    // candidate therefore keeps its slot instead of moving the later ones up.
    if (m_chips.size() != m_candidates.size())
        m_chips.assign(m_candidates.size(), cv::Mat());
    // A new load replaces the placements of the one before rather than stacking copies.
    ClearChipPlacements();
    // Stays 0 until a chip is placed, which is how the end of the method knows whether there is
    // anything to frame. The minima start at the largest double so that the first chip replaces
    // them.
    double dLargestPs = 0.0;
    double dMinX = std::numeric_limits<double>::max(), dMinY = std::numeric_limits<double>::max();
    for (size_t i = 0; i < m_candidates.size(); ++i)
    {
        const GPImageCandidate& c = m_candidates[i];
        std::vector<QString> bandNames, displayBands;
        QString sComposition, sMulti;
        GetImageBandComposition(c.path, bandNames, sComposition, sMulti);
        if (bandNames.empty())
            continue;
        ChooseDisplayBands(bandNames, displayBands);
        GDALDataset* pDataset = OpenReadOnly(c.path);
        if (!pDataset)
            continue;
        const int nDepth = pDataset->GetRasterCount() > 0 ? ChipDepth(pDataset->GetRasterBand(1)->GetRasterDataType()) : -1;
        // The origin puts the rounded image point at the middle of the window. It can be negative
        // or reach past the far edge, since candidates may lie near or slightly outside the
        // border.
        const int x0 = int(std::lround(c.imagePoint.X())) - ChipSize / 2;
        const int y0 = int(std::lround(c.imagePoint.Y())) - ChipSize / 2;
        const cv::Rect window(x0, y0, ChipSize, ChipSize);
        cv::Mat raw;
        if (nDepth >= 0)
            raw = cv::Mat(ChipSize, ChipSize, CV_MAKETYPE(nDepth, 3), cv::Scalar::all(0));
        // The raw matrix starts as zeros and is created only for a known sample type, so the depth
        // test has to come before the read.
        if (nDepth < 0 || !LoadDatasetImage(pDataset, raw, &window, -1.0, bandNames, displayBands))
        {
            GDALClose(pDataset);
            continue;
        }
        // Relates the window to the raster's real size for the statistics in StretchChip, as parts
        // of the window may have no image under them.
        const cv::Mat imageMask =
            CCollimationModel::WindowImageMask(window, {0, 0, pDataset->GetRasterXSize(), pDataset->GetRasterYSize()});
        m_chips[i] = StretchChip(raw, c.scalarType, bAuto, imageMask);

        // ps is the ground size of one pixel. These starting values hold for an image that offers
        // neither a geotransform nor a usable projection.
        double ps = 1.0, dLeft = 0.0, dBottom = 0.0;
        double gt[6] = {};
        if (pDataset->GetGeoTransform(gt) == CE_None)
        {
            // A georeferenced image gives its pixel size directly, and the chip is centred on the
            // model's current X and Y. With a pixel of 0.5 the left edge is m_dX - 0.25 *
            // ChipSize. The absolute values matter because gt[5] is negative in north-up images.
            ps = gt[1];
            dLeft = m_dX - std::abs(gt[1]) * ChipSize / 2;
            dBottom = m_dY - std::abs(gt[5]) * ChipSize / 2;
        }
        else if (m_pState && m_pState->m_pWgs84ToProject && !m_groundPos.hasNans())
        {
            // Without a geotransform the size has to come from the sensor geometry: two opposite
            // corners of the window are projected to the ground at the point's height and
            // converted to project coordinates.
            ossimRefPtr<ossimImageHandler> handler =
                ossimImageHandlerRegistry::instance()->open(ossimFilename(c.path.toStdString()), true, true);
            ossimRefPtr<ossimImageGeometry> geometry = handler ? handler->getImageGeometry() : nullptr;
            const ossimProjection* pProj = geometry ? geometry->getProjection() : nullptr;
            if (pProj)
            {
                ossimGpt a, b;
                pProj->lineSampleHeightToWorld(ossimDpt(x0, y0), m_groundPos.hgt, a);
                pProj->lineSampleHeightToWorld(ossimDpt(x0 + ChipSize, y0 + ChipSize), m_groundPos.hgt, b);
                // Longitude goes in as x and latitude as y, the order the project transformation
                // is given here.
                double ax = a.lon, ay = a.lat, bx = b.lon, by = b.lat;
                double gx = m_groundPos.lon, gy = m_groundPos.lat;
                OGRCoordinateTransformation* pCt = m_pState->m_pWgs84ToProject;
                if (Transform(pCt, ax, ay) && Transform(pCt, bx, by) && Transform(pCt, gx, gy))
                {
                    // One pixel size must serve both directions, so the two are averaged: 0.5
                    // across and 0.6 down give 0.55. The corners only determine the size; the
                    // position comes from the converted ground point.
                    ps = (std::abs(ay - by) / ChipSize + std::abs(bx - ax) / ChipSize) * 0.5;
                    dLeft = gx - ChipSize / 2 * ps;
                    dBottom = gy - ChipSize / 2 * ps;
                }
            }
        }
        GDALClose(pDataset);
        // Written as a negation so that NaN is caught along with zero and negative sizes. The
        // value is a divisor in the placement below.
        if (!(ps > 0.0))
            ps = 1.0;
        dLargestPs = std::max(dLargestPs, ps);
        dMinX = std::min(dMinX, dLeft);
        dMinY = std::min(dMinY, dBottom);

        // Each chip gets a layer named after its file without folder and extension. Files with
        // equal names from different folders share one layer.
        const VHANDLE hLayer = TakeLayer(m_hLeft, QFileInfo(c.path).completeBaseName(), 7);
        CadLayerPutLock(hLayer, 1);
        // The drawing stores only the placement; the pixels are supplied through the draw callback
        // under this id. The last argument is pixels per ground unit, so a ps of 0.5 gives 2.
        const VHANDLE hPlace =
            CadAddImagePlace(m_hLeft, kFirstChipId + int(i), ChipSize, ChipSize, dLeft, dBottom, 0.0, 1.0 / ps);
        CadEntityPutLayerID(hPlace, m_hLeft, CadLayerGetID(hLayer));
        m_chipPlaces.push_back(hPlace);
    }
    if (dLargestPs > 0.0)
    {
        const VHANDLE hArea = TakeLayer(m_hRight, kReferenceLayer, 7);
        CadLayerPutLock(hArea, 1);
        // The square uses the coarsest pixel size and starts at the smallest left and bottom
        // values. With chips of 0.5 and 2.0 per pixel the side is 2 * ChipSize, enough for the
        // larger one.
        const double dSide = dLargestPs * ChipSize;
        CadClearVertices();
        CadAddVertex(dMinX, dMinY, 0.0);
        CadAddVertex(dMinX + dSide, dMinY, 0.0);
        CadAddVertex(dMinX + dSide, dMinY + dSide, 0.0);
        CadAddVertex(dMinX, dMinY + dSide, 0.0);
        m_hReferenceArea = CadAddPolyline(m_hRight, 0, 1);
        CadEntityPutColor(m_hReferenceArea, 1);
        CadEntityPutLayerID(m_hReferenceArea, m_hRight, CadLayerGetID(hArea));
        m_pReference->EnsureReferenceLayers();
        // The rectangle is passed as left, top, right, bottom, and top is the larger Y. Without an
        // open window only the drawing is prepared.
        if (VHWND hWnd = CadGetWindow(m_hRight))
            CadViewRect(m_hRight, hWnd, dMinX, dMinY + dSide, dMinX + dSide, dMinY);
    }
    CadRegen(m_hLeft);
    if (VHWND hWnd = CadGetWindow(m_hLeft))
        CadExecute(m_hLeft, hWnd, CAD_CMD_ZOOM_EXTENTS);
    return 1;
}

// ---- Pick and acceptance -------------------------------------------------------------------------

bool CAddGPModel::SetPickedPoint(double dX, double dY, double dZ)
{
    // Takes the pick's own height if it has one and otherwise searches the DEMs. Every refusal
    // returns before the marker or the stored point changes, so an earlier pick stays valid.
    double dH = dZ;
    if (IsNoPickHeight(dZ))
    {
        if (m_pReference->DemPaths().isEmpty())
        {
            UiMessageBox(nullptr, "Add a DEM to selection", EMsgButtons::Ok, EMsgIcon::Information);
            return false;
        }
        dH = NO_HEIGHT;
        // The DEMs are tried in list order and the first one with a height at this position wins,
        // even if a later one covers it too.
        for (int i = 0; i < int(m_pReference->DemPaths().size()); ++i)
        {
            dH = m_pReference->DemSampler(i)->GetHeight(Wml::Point2<double>(dX, dY));
            if (dH != NO_HEIGHT)
                break;
        }
        if (dH == NO_HEIGHT)
        {
            Beep(300, 50);
            UiMessageBox(nullptr, "Out of DEM area!", EMsgButtons::Ok, EMsgIcon::Exclamation);
            return false;
        }
    }
    const VHANDLE hLayer = TakeLayer(m_hRight, kPointLayer, 3);
    // There is one marker for the life of the model: the first pick creates it and later picks
    // move it. It is drawn at height 0, and the real height is kept only in m_dZ.
    if (!m_hPointMarker)
    {
        VHANDLE hStyle = CadGetPntStyleByName(m_hRight, "PT");
        if (!hStyle)
            hStyle = CadAddPntStyle(m_hRight, "PT", CAD_PNT_CROSS, -3.0, "Courier New", 50.0, 1.0);
        m_hPointMarker = CadAddPoint(m_hRight, dX, dY, 0.0);
        CadPointPutStyleID(m_hPointMarker, CadPntStyleGetID(hStyle));
        CadEntityPutLayerID(m_hPointMarker, m_hRight, CadLayerGetID(hLayer));
    }
    else
    {
        CadPointPutCoord(m_hPointMarker, dX, dY, 0.0);
    }
    // Repeated at each pick, because the order of the layers can change between picks through the
    // layer dialog.
    MoveLayerToFirstLevel(m_hRight, hLayer);
    CadUpdate(m_hRight);
    // Validate refuses every ID until this is set.
    m_bPicked = 1;
    m_dX = dX;
    m_dY = dY;
    m_dZ = dH;
    return true;
}

QString CAddGPModel::Validate(const QString& sId, int nType)
{
    QString sMessage;
    // The checks stop at the first failure, so the operator sees one message at a time. The length
    // is counted in UTF-8 bytes: 128 letters of two bytes each make 256 and are refused. Names are
    // compared without regard to case and only within the chosen type, so "p1" collides with "P1"
    // among the GCPs, but a CP may bear the same name.
    if (sId.isEmpty())
        sMessage = QStringLiteral("Please insert a Point ID");
    else if (sId.toUtf8().size() > 255)
        // A point name holds 255 bytes: a longer ID would be cut and could meet another name.
        sMessage = QStringLiteral("The Point ID is longer than 255 characters");
    else if (!m_bPicked)
        sMessage = QStringLiteral("Please click the point");
    else if ((nType == 0 ? m_gcpNames : m_cpNames).contains(sId, Qt::CaseInsensitive))
        sMessage = QStringLiteral("Selected ID is already present");
    if (!sMessage.isEmpty())
    {
        UiMessageBox(nullptr, sMessage, EMsgButtons::Ok, EMsgIcon::Exclamation);
        return sMessage;
    }
    // Stored only after all checks have passed, so a refused ID never replaces an accepted one.
    m_strPointId = sId;
    m_nPointType = nType;
    return QString();
}

bool CAddGPModel::Accept(const QString& sId, int nType)
{
    // Must come before the picture, whose folder and file name are made from the type and ID that
    // Validate stores.
    if (!Validate(sId, nType).isEmpty())
        return false;
    // A window that cannot be read leaves the point without a picture; it is still created.
    if (m_pState && !m_pState->m_strProjectFolder.isEmpty())
        WriteSourcePicture(m_pState->m_strProjectFolder);
    return true;
}

const COrthoImage* CAddGPModel::OrthoUnder(double dX, double dY) const
{
    // Layers come bottom first: the last orthophoto found under the point is the one on top.
    const COrthoImage* pTop = nullptr;
    // Walks the layers rather than the orthophoto map, since the map is ordered by id and says
    // nothing about which image covers another.
    for (VHANDLE hLayer = CadGetFirstLayer(m_hRight); hLayer; hLayer = CadGetNextLayer(m_hRight, hLayer))
    {
        for (const auto& [nId, ortho] : m_pReference->Orthophotos())
        {
            double gt[6] = {};
            // A zero pixel size would divide by zero below, so such an image is passed over along
            // with those that have no geotransform.
            if (ortho.hLayer != hLayer || ortho.pDataset->GetGeoTransform(gt) != CE_None || gt[1] == 0.0 ||
                gt[5] == 0.0)
                continue;
            // Only origin and pixel size are used, not the rotation terms. With an origin of 1000
            // and a pixel of 0.5, X 1010.3 gives 20.6 and so column 21. The values stay doubles
            // until the range is checked, because a distant point could exceed an int.
            const double dCol = std::round((dX - gt[0]) / gt[1]);
            const double dRow = std::round((dY - gt[3]) / gt[5]);
            if (dCol >= 0 && dCol < ortho.pDataset->GetRasterXSize() && dRow >= 0 &&
                dRow < ortho.pDataset->GetRasterYSize())
                pTop = &ortho;
        }
    }
    return pTop;
}

QString CAddGPModel::SourcePictureName(const QString& sId)
{
    return MakeValidFileName(sId) + "_SOURCE.jpg";
}

QString CAddGPModel::WriteSourcePicture(const QString& sProjectFolder) const
{
    // Returns the path of the written picture, or an empty string when no orthophoto lies under
    // the point or a step fails.
    const COrthoImage* pOrtho = OrthoUnder(m_dX, m_dY);
    if (!pOrtho)
        return QString();
    double gt[6] = {};
    pOrtho->pDataset->GetGeoTransform(gt);
    // The same rounding as in OrthoUnder, so the pixel is known to lie inside the raster and to
    // fit an int.
    const int nCol = int(std::round((m_dX - gt[0]) / gt[1]));
    const int nRow = int(std::round((m_dY - gt[3]) / gt[5]));
    cv::Mat image(1024, 1024, CV_8UC3, cv::Scalar::all(0));
    // For column 2000 the window covers 1488 to 2511, which puts the point at picture column 512,
    // where DrawCrossHair expects it.
    const cv::Rect window(nCol - 512, nRow - 512, 1024, 1024);
    if (!ReadDatasetWindow(pOrtho->pDataset.get(), image, &window, -2.0))
        return QString();
    DrawCrossHair(image);
    // The subfolder name is appended directly, so sProjectFolder has to end with a separator.
    const QString sFolder = sProjectFolder + (m_nPointType == 0 ? "GCP" : "CP");
    if (!QDir().mkpath(sFolder))
        return QString();
    const QString sPath = sFolder + "/" + SourcePictureName(m_strPointId);
    // Written beside the target and renamed over it, so a failed write leaves no partial file.
    const QString sTemp = sFolder + "/.writing_" + SourcePictureName(m_strPointId);
    try
    {
        // imwrite chooses the format by the file extension, which is why the temporary name has a
        // prefix and still ends in .jpg. It can report a failure by its result or by an exception,
        // and both are handled.
        if (!cv::imwrite(sTemp.toStdString(), image))
            return QString();
    }
    catch (const cv::Exception&)
    {
        QFile::remove(sTemp);
        return QString();
    }
    // QFile::rename does not replace an existing file, so a picture from an earlier point of this
    // name has to be removed first.
    QFile::remove(sPath);
    if (!QFile::rename(sTemp, sPath))
    {
        QFile::remove(sTemp);
        return QString();
    }
    return sPath;
}
