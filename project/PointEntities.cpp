// The project state's point entities: creation, refresh and removal of the objects that draw the
// tie points, GCPs and check points in the overview.

#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/OverviewDrawing.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "project/MakeValidFileName.h"

#include <opencv2/imgcodecs.hpp>

#include <QFileInfo>

#include <ogr_spatialref.h>

#include <cmath>

namespace
{
// The CAD drawing of the overview, or 0 when the state has no overview; the code below tests this
// value before it adds entities or regenerates.
VHANDLE DrawingOf(const CProjectState& state)
{
    return state.m_pOverview ? state.m_pOverview->m_hDrawing : 0;
}

// Map units per picture pixel: 5 x the ground sample distance of the image of the point's first
// observation that names a project image, else 1.0.
double PictureScale(const CProjectState& state, const CTRPoint& point)
{
    // The first observation whose index names an existing image decides alone: if that image has
    // an unusable ground sample distance the answer is 1.0, and later observations are not tried.
    // A distance of 0.05 gives 0.25 map units per pixel.
    for (const CTRColl& coll : point.m_vecColl)
    {
        if (coll.m_nImage < 0 || coll.m_nImage >= int(state.m_images.size()) || !state.m_images[coll.m_nImage])
            continue;
        const double dScale = 5.0 * state.m_images[coll.m_nImage]->m_dGsd;
        return (std::isfinite(dScale) && dScale > 0.0) ? dScale : 1.0;
    }
    return 1.0;
}

// Brings the entities of one kind, GCPs or check points, in line with their ground points. Objects
// are reused by point id, so a repeated call updates position, colours and picture instead of
// adding a second entity. It also works without an overview: the objects are then filled but get
// no layer or picture placement.
template <class TEnt>
void RefreshGroundEntities(CProjectState& state, const std::map<QString, CGroundPt*>& points,
                           std::map<int, TEnt*>& ents, bool bCheck, int bRegen)
{
    COverviewDrawing* pOv = state.m_pOverview;
    const VDWG hDrawing = DrawingOf(state);
    const QString sLayer = bCheck ? QStringLiteral("CP") : QStringLiteral("GCP");
    const int nLayer = CadLayerGetID(CadGetLayerByName(hDrawing, sLayer));
    const int nImagesLayer = CadLayerGetID(CadGetLayerByName(hDrawing, sLayer + QStringLiteral("_Images")));
    const int nType = bCheck ? ENT_TYPE_CP : ENT_TYPE_GCP;

    CProgressSink* pProgress = state.Progress();
    pProgress->SetRange(0, int(points.size()));
    pProgress->ResetTimer();

    COverviewDrawing defaults;  // only its default thresholds and colours when there is no overview
    const COverviewDrawing& q = pOv ? *pOv : defaults;
    const double dHigh = q.m_dGcpHighThreshold, dMiddle = q.m_dGcpMiddleThreshold;
    const int colors[3] = {CadSeekColor(q.m_crGcpColors[0]), CadSeekColor(q.m_crGcpColors[1]),
                           CadSeekColor(q.m_crGcpColors[2])};
    const int nNoQuality = CadSeekColor(q.m_crNoQuality);

    int nOrdinal = 0;
    for (const auto& [sName, pPoint] : points)
    {
        pProgress->SetPos(nOrdinal++);
        if (!pPoint)
            continue;
        const int nId = pPoint->m_point.m_nId;
        // A reference into the map: a new id inserts a null slot, and the object created below is
        // stored through it, so the map owns it from the start.
        TEnt*& pEnt = ents[nId];
        if (!pEnt)
        {
            pEnt = new TEnt;
            pEnt->m_nId = nId;
        }
        // Separate from the creation above, because an object made while no drawing existed gets
        // its CAD entity on a later refresh. A nonzero hDrawing implies that pOv is not null.
        if (!pEnt->m_hEnt && hDrawing)
        {
            pEnt->m_hEnt = CadAddCustom(hDrawing, nType, pEnt, int(sizeof(TEnt)));
            // Decided at compile time, since each handle map accepts only its own entity type.
            // DisplayEntity depends on this entry to find the object by its handle.
            if constexpr (std::is_same_v<TEnt, CEntCP>)
                pOv->m_mapCpByHandle[pEnt->m_hEnt] = pEnt;
            else
                pOv->m_mapGcpByHandle[pEnt->m_hEnt] = pEnt;
            CadEntityPutLayerID(pEnt->m_hEnt, hDrawing, nLayer);
        }
        pEnt->m_dX = pPoint->m_dX;
        pEnt->m_dY = pPoint->m_dY;
        pEnt->m_dZ = pPoint->m_dZ;
        pEnt->m_pGroundPt = pPoint;
        pEnt->SetThresholds(dHigh, dMiddle);
        pEnt->SetColors(colors[0], colors[1], colors[2]);

        const bool bObserved = !pPoint->m_point.m_vecColl.empty();
        int nColor = nNoQuality;
        // A point that is unused or has no observations keeps the no-quality colour. Otherwise the
        // limits belong to the better class: with 2.0 and 4.0, a residual of 2.0 is high, 4.0 is
        // middle and 4.5 is low.
        if (pPoint->m_bUsed && bObserved)
        {
            const double r = pPoint->m_point.m_dStatus;
            nColor = r > dMiddle ? colors[2] : (r > dHigh ? colors[1] : colors[0]);
        }
        CadEntityPutColor(pEnt->m_hEnt, nColor);

        QString sPicture;
        // An observed GCP shows its picture even when unused; a check point must also be in use.
        if (bObserved && (!bCheck || pPoint->m_bUsed))
        {
            sPicture = state.m_strProjectFolder + sLayer + QLatin1Char('/')
                       + MakeValidFileName(QString::fromUtf8(pPoint->m_point.m_szName)) + QStringLiteral(".jpg");
            if (!QFileInfo(sPicture).isFile())
                sPicture.clear();
        }
        // The old placement and image go on each refresh, so a picture file that was changed or
        // deleted on disk cannot leave its former image behind.
        CadEntityErase(pEnt->m_hPictureEnt, 1);
        pEnt->m_hPictureEnt = 0;
        pEnt->m_pPicture.release();
        if (!sPicture.isEmpty())
            pEnt->m_pPicture = cv::imread(QFile::encodeName(sPicture).toStdString(), cv::IMREAD_COLOR);

        if (!hDrawing)
            continue;
        // The 400 x 400 size stands in when there is no picture file or imread could not decode it
        // (it then returns an empty matrix), so the point still gets a placement.
        const int w = pEnt->m_pPicture.empty() ? 400 : pEnt->m_pPicture.cols;
        const int h = pEnt->m_pPicture.empty() ? 400 : pEnt->m_pPicture.rows;
        const double dScale = PictureScale(state, pPoint->m_point);
        // Both kinds share one number range: GCP 7 stays 7 and check point 7 becomes -8. The extra
        // -1 keeps check point 0 apart from GCP 0. FindPictureOwner relies on this coding.
        const int nPlaceId = bCheck ? -1 - nId : nId;
        // The corner is set back by half the picture so that the point lies in its middle. With
        // 400 pixels at 0.25 units each, that is 50 units left and down; the last argument is the
        // inverse scale, here 4 pixels per unit.
        pEnt->m_hPictureEnt = CadAddImagePlace(hDrawing, nPlaceId, w, h, pPoint->m_dX - (w / 2) * dScale,
                                               pPoint->m_dY - (h / 2) * dScale, 0.0, 1.0 / dScale);
        CadEntityPutLayerID(pEnt->m_hPictureEnt, hDrawing, nImagesLayer);
    }
    pProgress->SetPos(0);
    if (bRegen && hDrawing)
        CadRegen(hDrawing);
}

// Frees the objects the map owns together with their CAD entities. The overview's handle maps are
// not touched, so the caller has to empty them as well.
template <class TEnt>
void DeleteGroundEntities(std::map<int, TEnt*>& ents)
{
    for (auto& [nId, pEnt] : ents)
    {
        if (!pEnt)
            continue;
        CadEntityErase(pEnt->m_hEnt, 1);
        CadEntityErase(pEnt->m_hPictureEnt, 1);
        delete pEnt;
    }
    ents.clear();
}
} // namespace

// The flag is set before the running command is cancelled, so presses are already being ignored
// when the command's input loop ends.
void CProjectState::SetJobRunning(int bRunning)
{
    m_bJobRunning = bRunning ? 1 : 0;
    if (m_bJobRunning && m_pOverview)
        m_pOverview->CancelCommand();
}

// Creates the entity of a tie point and returns it; the state's id map owns it. Null comes back
// only for a null point.
CEntTP* CProjectState::AddTiePointEntity(CTRPoint* pPoint, int bManual)
{
    if (!pPoint)
        return nullptr;
    // An entity with the same id goes first; overwriting its map slot would leak the object and
    // leave its handle entry behind.
    RemoveTiePointEntity(pPoint->m_nId);
    auto* pEnt = new CEntTP;
    pEnt->m_nId = pPoint->m_nId;
    pEnt->m_bManual = bManual ? 1 : 0;
    pEnt->m_pPoint = pPoint;
    // X and Y are transformed in place when a transformation is set; the height is taken over
    // unchanged.
    double dX = pPoint->m_pos.X(), dY = pPoint->m_pos.Y();
    if (m_pWgs84ToProject)
        m_pWgs84ToProject->Transform(1, &dX, &dY);
    pEnt->m_dX = dX;
    pEnt->m_dY = dY;
    pEnt->m_dZ = pPoint->m_pos.Z();
    m_mapTiePointEnts[pEnt->m_nId] = pEnt;
    if (!m_pOverview)
        return pEnt;
    const COverviewDrawing& ov = *m_pOverview;
    pEnt->SetThresholds(ov.m_dTpHighThreshold, ov.m_dTpMiddleThreshold);
    pEnt->SetColors(CadSeekColor(ov.m_crTpColors[0]), CadSeekColor(ov.m_crTpColors[1]),
                    CadSeekColor(ov.m_crTpColors[2]));
    if (const VDWG hDrawing = ov.m_hDrawing)
    {
        pEnt->m_hEnt = CadAddCustom(hDrawing, ENT_TYPE_TP, pEnt, int(sizeof(CEntTP)));
        m_pOverview->m_mapTpByHandle[pEnt->m_hEnt] = pEnt;
        CadEntityPutLayerID(pEnt->m_hEnt, hDrawing, CadLayerGetID(ov.m_hLayerTp));
        CadEntityPutColor(pEnt->m_hEnt, pEnt->m_nColors[0]);
    }
    return pEnt;
}

// Returns 1 when the id had an entry, else 0. The handle entry is taken out before the object is
// deleted, so a display callback cannot find a freed entity.
int CProjectState::RemoveTiePointEntity(int nPointId)
{
    const auto it = m_mapTiePointEnts.find(nPointId);
    if (it == m_mapTiePointEnts.end())
        return 0;
    CEntTP* pEnt = it->second;
    m_mapTiePointEnts.erase(it);
    if (pEnt)
    {
        if (m_pOverview && pEnt->m_hEnt)
            m_pOverview->m_mapTpByHandle.erase(pEnt->m_hEnt);
        CadEntityErase(pEnt->m_hEnt, 1);
        delete pEnt;
    }
    return 1;
}

void CProjectState::ClearTiePointEntities()
{
    // Each call erases the entry it is given, so the loop takes the new first one until the map is
    // empty; no iterator is held across the erasure.
    while (!m_mapTiePointEnts.empty())
        RemoveTiePointEntity(m_mapTiePointEnts.begin()->first);
    if (m_pOverview)
    {
        m_pOverview->m_mapTpByHandle.clear();
        CadUpdate(m_pOverview->m_hDrawing);
    }
}

// Removes the entities only; the ground points themselves stay. The handle maps must be emptied
// too, since they would still name deleted objects.
void CProjectState::DeletePointEntities()
{
    ClearTiePointEntities();
    DeleteGroundEntities(m_mapGcpEnts);
    DeleteGroundEntities(m_mapCheckPointEnts);
    if (m_pOverview)
    {
        m_pOverview->m_mapGcpByHandle.clear();
        m_pOverview->m_mapCpByHandle.clear();
    }
}

void CProjectState::RefreshGcpEntities(int bRegen)
{
    RefreshGroundEntities(*this, m_mapGcp, m_mapGcpEnts, false, bRegen);
}

void CProjectState::RefreshCheckPointEntities(int bRegen)
{
    RefreshGroundEntities(*this, m_mapCheckPoints, m_mapCheckPointEnts, true, bRegen);
}
