/*
 * Turns clicks in the overview into new ground control points or check points. The command loop
 * waits for engine input, converts each click to a WGS84 position and hands it to a pass that
 * finds the images, runs the dialog and stores the accepted point. The project state carries the
 * point maps and the transformation, while the overview's active flag keeps the loop running and
 * blocks a second start. The dialog goes through a replaceable runner, so the same pass works
 * without a window.
 */
#include "measurement/AddGroundPoint.h"

#include "measurement/AddGPDlg.h"

#include "project/GroundPt.h"
#include "project/OverviewDrawing.h"
#include "project/PointFiles.h"
#include "project/ProjectState.h"
#include "ui/Beep.h"

#include <ossim/elevation/ossimElevManager.h>

#include <ogr_spatialref.h>

#include <QApplication>

#include <cmath>
#include <limits>

namespace
{
// A function-local static is built on first use, so a runner can be installed even while other
// statics are still being initialised.
AddGPDialogRunner& Runner()
{
    static AddGPDialogRunner s_runner;
    return s_runner;
}

int RunDialog(CAddGPModel& model)
{
    if (Runner())
        return Runner()(model);
    CAddGPDlg dlg(model, QApplication::activeWindow());
    return dlg.exec();
}
} // namespace

AddGPDialogRunner SetAddGPDialogRunner(AddGPDialogRunner runner)
{
    AddGPDialogRunner previous = Runner();
    Runner() = std::move(runner);
    return previous;
}

ossimGpt OverviewGroundPosition(const CProjectState& state, double dX, double dY)
{
    const double dNan = std::numeric_limits<double>::quiet_NaN();
    // Transform works in place: the drawing's x and y go in, longitude and latitude come out.
    double dLon = dX, dLat = dY;
    OGRCoordinateTransformation* pCt = state.m_pProjectToWgs84;
    if (!pCt || !pCt->Transform(1, &dLon, &dLat) || !std::isfinite(dLon) || !std::isfinite(dLat))
        return ossimGpt(dNan, dNan, dNan);
    // ossimGpt takes latitude first, the reverse of the transform's order. A NaN height stays in
    // the result, and the command tests it with hasNans.
    const double dH = ossimElevManager::instance()->getHeightAboveEllipsoid(ossimGpt(dLat, dLon));
    return ossimGpt(dLat, dLon, dH);
}

CGroundPt* AddAcceptedGroundPoint(CProjectState& state, const CAddGPModel& model)
{
    // Checked before anything is allocated or saved, so another type leaves the state untouched.
    if (model.m_nPointType != 0 && model.m_nPointType != 1)
        return nullptr;
    const bool bGcp = model.m_nPointType == 0;
    std::map<QString, CGroundPt*>& map = bGcp ? state.m_mapGcp : state.m_mapCheckPoints;
    auto* pPoint = new CGroundPt;
    // Taken before the insertion below, so the new point does not count towards its own id.
    pPoint->m_point.m_nId = CAddGPModel::NextPointId(map);
    pPoint->m_point.SetName(model.m_strPointId.toUtf8().constData());
    pPoint->m_dX = model.m_dX;
    pPoint->m_dY = model.m_dY;
    pPoint->m_dZ = model.m_dZ;
    pPoint->m_bUsed = 0;
    // The name was checked against the map ignoring case, so nothing is replaced here.
    map[model.m_strPointId] = pPoint;
    // A failed save is only reported: the point stays in the map and is still drawn.
    if (!state.SaveGroundPointFile(bGcp ? 0 : 1))
        state.ReportSaveFailure();
    if (bGcp)
        state.RefreshGcpEntities(1);
    else
        state.RefreshCheckPointEntities(1);
    return pPoint;
}

int RunAddGroundPointPass(CProjectState& state, double dX, double dY, double dZ, const ossimGpt& ground)
{
    for (;;)
    {
        // Built anew on each pass, so a restarted dialog starts from the current names and
        // candidates and keeps nothing of the previous answers.
        CAddGPModel model;
        model.m_pState = &state;
        model.m_dX = dX;
        model.m_dY = dY;
        model.m_dZ = dZ;
        for (const auto& [sName, pPoint] : state.m_mapGcp)
            model.m_gcpNames << sName;
        for (const auto& [sName, pPoint] : state.m_mapCheckPoints)
            model.m_cpNames << sName;
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            model.m_candidates = CAddGPModel::FindCandidates(state, ground);
            QApplication::restoreOverrideCursor();
        }
        model.m_groundPos = ground;
        if (model.m_candidates.empty())
            return CAddGPModel::EndRefused;
        const int nEnd = RunDialog(model);
        if (nEnd == CAddGPModel::EndRestart)
            continue;
        // The dialog's views replaced the process-wide CAD callbacks.
        COverviewDrawing::InstallCallbacks();
        // Only OK makes a point: a dialog that failed to start or was closed otherwise does not.
        if (nEnd == CAddGPModel::EndOk)
            AddAcceptedGroundPoint(state, model);
        return nEnd;
    }
}

void OnCmdAddGroundPoint(VDWG hDrawing)
{
    COverviewDrawing* pOverview = COverviewDrawing::FromDrawing(hDrawing);
    CProjectState* pState = pOverview ? pOverview->GetOwner() : nullptr;
    if (!pState || !pState->m_pProjectToWgs84 || pOverview->m_bAddGpActive)
        return;
    const COverviewActionsPause pause(*pOverview);
    pOverview->m_bAddGpActive = 1;
    while (pOverview->m_bAddGpActive)
    {
        const int nCode = CadCmdUserInput();
        // The lookup by drawing handle comes before any use of pOverview or pState, since waiting
        // runs events that may destroy the overview.
        if (COverviewDrawing::FromDrawing(hDrawing) != pOverview)
            return; // the overview went while the engine waited
        if (nCode == CAD_INPUT_POINT)
        {
            double dX = 0.0, dY = 0.0, dZ = 0.0;
            CadCmdGetInputPoint(&dX, &dY, &dZ);
            const ossimGpt ground = OverviewGroundPosition(*pState, dX, dY);
            if (ground.hasNans())
            {
                Beep(200, 500);
                // The flag is still set, so the operator can click elsewhere at once.
                continue;
            }
            RunAddGroundPointPass(*pState, dX, dY, dZ, ground);
            if (COverviewDrawing::FromDrawing(hDrawing) != pOverview)
                return; // the dialog's events closed the overview
        }
        else if (nCode == CAD_INPUT_RBUTTON || nCode == CAD_INPUT_ESCAPE)
        {
            pOverview->m_bAddGpActive = 0;
        }
    }
    pOverview->m_bAddGpActive = 0;
}
