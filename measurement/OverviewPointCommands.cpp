/*
 * Runs three operator-driven loops on the overview drawing and applies their results to the
 * project's points. Each loop blocks in a CAD input call and then looks the overview up again,
 * because the drawing may have gone during the wait. An ADDTP click passes from map coordinates to
 * longitude and latitude, through the CollimateTP measurement, and then into the tie-point list,
 * the drawing and the manual file, in that order. REMOVETP gathers vertices in a list it shares
 * with its rubber-band procedure and tests the entities against them in map coordinates.
 */
#include "measurement/OverviewPointCommands.h"

#include "geometry/Pgon.h"
#include "measurement/CollimationLaunchers.h"
#include "project/EntBundlePt.h"
#include "project/OverviewDrawing.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "ui/Beep.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/elevation/ossimElevManager.h>
#include <ossim/projection/ossimRpcModel.h>

#include <ogr_spatialref.h>


#include <algorithm>
#include <cmath>

namespace
{
// Kept at file level because the draw procedure is handed the cursor position but none of the
// command's state. OnCmdRemoveTP clears it at its start and after each polygon; the draw procedure
// only reads it.
std::vector<std::array<double, 3>> g_removeTpVertices;

// Rejects NaN as well as infinities, which matters for heights: ossim reports a place without
// elevation data as NaN.
bool Usable(double d)
{
    return std::isfinite(d) && std::abs(d) < 1e300; // GDAL marks a failed point with HUGE_VAL
}

/// Removes the point from the tie-point list (the last match) and frees it.
void DeleteTiePoint(CProjectState& state, CTRPoint* pPoint)
{
    std::vector<CTRPoint*>& tps = state.m_tiePoints;
    const auto it = std::find(tps.rbegin(), tps.rend(), pPoint);
    // A reverse iterator's base() lies one element after the one it refers to, so
    // std::next(it).base() is the match itself. In the list A, B, C with a match on C, it.base()
    // is end() while std::next(it).base() is C.
    if (it != tps.rend())
        tps.erase(std::next(it).base());
    // Freed even when the list did not hold it, so no caller may use the pointer afterwards.
    delete pPoint;
}

/// Mean of the ground points the observations' images give for them; false when none does.
bool MeanGroundPosition(const CProjectState& state, const CTRPoint& point, Wml::Point3<double>& mean)
{
    double dLon = 0.0, dLat = 0.0, dHgt = 0.0;
    int n = 0;
    for (const CTRColl& c : point.m_vecColl)
    {
        // An observation refers to its image by index, and that slot may be out of range or empty;
        // such observations are left out of the mean instead of failing it.
        if (c.m_nImage < 0 || c.m_nImage >= int(state.m_images.size()) || !state.m_images[size_t(c.m_nImage)])
            continue;
        const ossimRpcModel* pModel = state.m_images[size_t(c.m_nImage)]->GetRpcModel();
        if (!pModel)
            continue;
        ossimGpt g;
        pModel->lineSampleToWorld(ossimDpt(c.m_pt.X(), c.m_pt.Y()), g);
        if (!Usable(g.lat) || !Usable(g.lon) || !Usable(g.hgt))
            continue;
        dLon += g.lon;
        dLat += g.lat;
        dHgt += g.hgt;
        ++n;
    }
    // Guards the divisions below; mean stays untouched, so the caller keeps the position it had.
    if (n == 0)
        return false;
    mean = Wml::Point3<double>(dLon / n, dLat / n, dHgt / n);
    return true;
}

/// One ADDTP click at the map position (dX, dY).
void AddTiePointAt(CProjectState& state, double dX, double dY)
{
    // Transform works in place: the map x and y go in and longitude and latitude come out of the
    // same two variables.
    double dLon = dX, dLat = dY;
    const bool bOk = state.m_pProjectToWgs84->Transform(1, &dLon, &dLat) && Usable(dLon) && Usable(dLat);
    // ossimGpt takes latitude first. NAN stands in for the height when the transform failed, so no
    // elevation is looked up for a meaningless position.
    const double dHgt = bOk ? ossimElevManager::instance()->getHeightAboveEllipsoid(ossimGpt(dLat, dLon)) : NAN;
    if (!bOk || !Usable(dHgt))
    {
        Beep(200, 500);
        return;
    }
    // The largest id plus one: after a new search the list's last point need not hold it.
    int nId = 0;
    // Ids 3, 7 and 5 give 8; an empty list gives 0.
    for (const CTRPoint* p : state.m_tiePoints)
        nId = std::max(nId, p->m_nId + 1);
    auto* pPoint = new CTRPoint;
    pPoint->m_nId = nId;
    pPoint->SetName(QByteArray::number(nId).constData());
    pPoint->m_pos = Wml::Point3<double>(dLon, dLat, dHgt);
    // A temporary entity that only carries the point into CollimateTP; it is not entered in the
    // project's entity map.
    auto* pEnt = new CEntTP;
    pEnt->m_bManual = 1;
    pEnt->m_pPoint = pPoint;
    pEnt->m_nId = nId;
    // Back to map coordinates for the entity, while the point itself keeps longitude and latitude.
    // Without a back transform the entity keeps the degrees.
    double dMapX = dLon, dMapY = dLat;
    if (state.m_pWgs84ToProject)
        state.m_pWgs84ToProject->Transform(1, &dMapX, &dMapY);
    pEnt->m_dX = dMapX;
    pEnt->m_dY = dMapY;
    pEnt->m_dZ = dHgt;
    CollimateTP(&state, &pEnt, 0);
    if (!pEnt)
        return; // deleted there: fewer than two observations after OK
    // Only the measurement's observations count; the entity is made again where it belongs.
    const bool bKeep = pPoint->m_vecColl.size() >= 2;
    // Deleting the entity leaves the point alive; it is still needed below and must be freed
    // separately if it is not kept.
    delete pEnt;
    if (!bKeep)
    {
        delete pPoint;
        return;
    }
    Wml::Point3<double> mean;
    // The measured position replaces the clicked one; if no image gives a ground point, the
    // clicked position stays.
    if (MeanGroundPosition(state, *pPoint, mean))
        pPoint->m_pos = mean;
    // From here the list holds the point, and DeleteTiePoint is what takes it out again.
    state.m_tiePoints.push_back(pPoint);
    state.AddTiePointEntity(pPoint, 1);
    if (state.m_pOverview && state.m_pOverview->m_hDrawing)
        CadUpdate(state.m_pOverview->m_hDrawing);
    if (!state.SaveManualTiePoints())
        state.ReportSaveFailure();
}

/// Removes the tie points inside the polygon; true when any was removed.
bool RemoveTiePointsInside(CProjectState& state, const std::vector<std::array<double, 3>>& vertices)
{
    std::vector<Wml::Point2<double>> contour;
    for (const auto& v : vertices)
        contour.emplace_back(v[0], v[1]);
    CPgon polygon;
    polygon.AddContour(contour.data(), int(contour.size()));
    std::vector<int> ids;
    // Ids are collected first because RemoveTiePointEntity changes this map, which would upset a
    // loop still running over it. Entities without a drawing handle are passed over.
    for (const auto& [nId, pEnt] : state.m_mapTiePointEnts)
    {
        if (pEnt && pEnt->m_hEnt && polygon.PtInPolygon(pEnt->m_dX, pEnt->m_dY))
            ids.push_back(nId);
    }
    for (int nId : ids)
    {
        const auto it = state.m_mapTiePointEnts.find(nId);
        if (it == state.m_mapTiePointEnts.end() || !it->second)
            continue;
        // The point must be read before the entity is removed, since the iterator is no longer
        // usable after that.
        CTRPoint* pPoint = it->second->m_pPoint;
        state.RemoveTiePointEntity(nId);
        if (pPoint)
            DeleteTiePoint(state, pPoint);
    }
    if (ids.empty())
        return false;
    if (state.m_pOverview)
        CadUpdate(state.m_pOverview->m_hDrawing);
    // The removed points may be automatic or manual, so both files are written; one failing does
    // not stop the other.
    if (!state.SaveAutomaticTiePoints())
        state.ReportSaveFailure();
    if (!state.SaveManualTiePoints())
        state.ReportSaveFailure();
    return true;
}
} // namespace

void OnCmdCollimateGCP(VDWG hDrawing)
{
    COverviewDrawing* pOv = COverviewDrawing::FromDrawing(hDrawing);
    if (!pOv || !pOv->GetOwner() || CadLayerCountEntities(pOv->m_hLayerGcp) == 0)
        return;
    CProjectState* pState = pOv->GetOwner();
    const COverviewActionsPause pause(*pOv);
    CadSetParam(12, 0);
    CadSelectEntity(hDrawing, 0, 0);
    CadUpdate(hDrawing);
    for (;;)
    {
        // The GCP layer can be picked only while the engine waits for a pick.
        CadLayerPutLock(pOv->m_hLayerGcp, 0);
        CadUpdate(hDrawing);
        const int nPick = CadCmdUserSelect();
        // The wait can outlast the overview, so the old pointer must not be used until this lookup
        // has confirmed it.
        pOv = COverviewDrawing::FromDrawing(hDrawing);
        if (!pOv)
            return; // the overview went while the engine waited
        CadLayerPutLock(pOv->m_hLayerGcp, 1);
        CadUpdate(hDrawing);
        // -1 ends the command, while 0 means that nothing was picked and the operator is asked
        // again.
        if (nPick == -1)
            break;
        if (nPick == 0)
            continue;
        const VHANDLE hEnt = CadGetEntityByPtr(CadSelGetFirstPtr(hDrawing));
        CadSelectEntity(hDrawing, 0, 0);
        CadUpdate(hDrawing);
        // A picked entity that is not in the GCP handle index is ignored and the loop goes on.
        const auto it = pOv->m_mapGcpByHandle.find(hEnt);
        if (it != pOv->m_mapGcpByHandle.end())
            CollimateGCP(pState, it->second);
    }
    CadSelectEntity(hDrawing, 0, 0);
    CadUpdate(hDrawing);
}

void OnCmdAddTP(VDWG hDrawing)
{
    COverviewDrawing* pOv = COverviewDrawing::FromDrawing(hDrawing);
    CProjectState* pState = pOv ? pOv->GetOwner() : nullptr;
    // The active flag keeps a second ADDTP from starting inside the first, and the loop below also
    // ends when the flag is cleared.
    if (!pState || pOv->m_bAddTpActive || !pState->m_pProjectToWgs84)
        return;
    const COverviewActionsPause pause(*pOv);
    pOv->m_bAddTpActive = 1;
    while (pOv->m_bAddTpActive)
    {
        const int nCode = CadCmdUserInput();
        if (COverviewDrawing::FromDrawing(hDrawing) != pOv)
            return; // the overview went while the engine waited
        if (nCode == CAD_INPUT_POINT)
        {
            double dX = 0.0, dY = 0.0, dZ = 0.0;
            CadCmdGetInputPoint(&dX, &dY, &dZ);
            // Tested again because the transform may have been dropped during the wait, and
            // AddTiePointAt dereferences it.
            if (pState->m_pProjectToWgs84)
                AddTiePointAt(*pState, dX, dY);
        }
        else if (nCode == CAD_INPUT_RBUTTON || nCode == CAD_INPUT_ESCAPE)
        {
            pOv->m_bAddTpActive = 0;
        }
    }
    pOv->m_bAddTpActive = 0;
}

void OnCmdRemoveTP(VDWG hDrawing)
{
    COverviewDrawing* pOv = COverviewDrawing::FromDrawing(hDrawing);
    CProjectState* pState = pOv ? pOv->GetOwner() : nullptr;
    if (!pState || pOv->m_bRemoveTpActive)
        return;
    if (!CadLayerGetVisible(pOv->m_hLayerTp))
        pState->Ui()->ApplyTiePointsView();
    g_removeTpVertices.clear();
    bool bRemoved = false;
    const COverviewActionsPause pause(*pOv);
    pOv->m_bRemoveTpActive = 1;
    while (pOv->m_bRemoveTpActive)
    {
        const int nCode = CadCmdUserInput();
        if (COverviewDrawing::FromDrawing(hDrawing) != pOv)
        {
            g_removeTpVertices.clear();
            return;
        }
        if (nCode == CAD_INPUT_POINT)
        {
            std::array<double, 3> v{};
            CadCmdGetInputPoint(&v[0], &v[1], &v[2]);
            g_removeTpVertices.push_back(v);
        }
        else if (nCode == CAD_INPUT_RBUTTON || nCode == CAD_INPUT_ESCAPE)
        {
            // A right click or Escape closes a polygon of three or more vertices and leaves the
            // command running for the next one; with fewer it drops the vertices and ends. Four
            // clicks and a right click remove the points inside, and a second right click ends the
            // command.
            if (g_removeTpVertices.size() >= 3)
            {
                // The call stands left of || so that it runs for every polygon, even after an
                // earlier one has removed points.
                bRemoved = RemoveTiePointsInside(*pState, g_removeTpVertices) || bRemoved;
                g_removeTpVertices.clear();
            }
            else
            {
                g_removeTpVertices.clear();
                pOv->m_bRemoveTpActive = 0;
            }
        }
    }
    if (bRemoved)
        CadPurge(hDrawing, 3);
    pOv->m_bRemoveTpActive = 0;
}

void OnCmdRemoveTPDraw(VDWG, double dX, double dY, double dZ)
{
    if (g_removeTpVertices.empty())
        return;
    for (const auto& v : g_removeTpVertices)
        CadDrawAddVertex(v[0], v[1], v[2]);
    CadDrawAddVertex(dX, dY, dZ);
    // One vertex gives just a line to the cursor; with A and B entered and the cursor at C the
    // outline is A, B, C, A.
    if (g_removeTpVertices.size() >= 2)
    {
        const auto& v = g_removeTpVertices.front();
        CadDrawAddVertex(v[0], v[1], v[2]);
    }
    CadDrawPolyline();
}

// Refers to the live list, so its contents change as the command runs; copy it to keep a polygon.
const std::vector<std::array<double, 3>>& RemoveTpVertices()
{
    return g_removeTpVertices;
}

void InstallOverviewPointCommands(COverviewDrawing& overview)
{
    overview.SetCommand(COverviewDrawing::CMD_COLLIMATEGCP, &OnCmdCollimateGCP);
    overview.SetCommand(COverviewDrawing::CMD_ADDTP, &OnCmdAddTP);
    // Only REMOVETP passes a draw procedure, as it alone has a shape to show between clicks.
    overview.SetCommand(COverviewDrawing::CMD_REMOVETP, &OnCmdRemoveTP, &OnCmdRemoveTPDraw);
}
