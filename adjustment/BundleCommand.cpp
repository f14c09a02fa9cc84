/*
 * Carries out an adjustment run on behalf of the window, reports how it ended, and finds or draws
 * results around it. RunBundle drives the main path: it checks that the project is ready, prepares
 * the window, hands the state to CTrovikSolver, then saves, mails, shows the report and restores
 * the controls. The abort flag in the project state links these steps, because SendBundleAlert
 * reads it to choose its text. The GCP lookup and the flight plan stand apart from the run; they
 * only read the project and use the same test for a used, observed GCP.
 */
#include "adjustment/BundleCommand.h"

#include "adjustment/TrovikSolver.h"
#include "nertools/nertools.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/LogMessage.h"
#include "project/PointFiles.h"
#include "project/OverviewDrawing.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "ui/MessageBox.h"
#include "cad/cad.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace
{
// A project without an overview, or with one that has no drawing, is passed over, so RunBundle can
// call this after either outcome.
void RegenOverview(const CProjectState& state)
{
    if (state.m_pOverview && state.m_pOverview->m_hDrawing)
        CadRegen(state.m_pOverview->m_hDrawing);
}
} // namespace

QString BundleReportPath(const CProjectState& state)
{
    return state.GetProjectFolder() + QStringLiteral("Bundle/") + state.GetProjectName() + QStringLiteral(".trvout");
}

QString FlightPlanPath(const CProjectState& state)
{
    return state.GetProjectFolder() + QStringLiteral("Bundle/FlightPlan.dxf");
}

void SendBundleAlert(const CProjectState& state, bool bSuccess)
{
    const CZelTrovikSettings& s = state.m_settings;
    if (!s.m_bSendEmail || s.m_strSmtpServer.isEmpty() || s.m_strRecipients.isEmpty())
        return;
    QString sSender;
    NVT_GetUserProfileString(QStringLiteral("Email"), QStringLiteral("Sender"), QStringLiteral("zeltrovik@localhost"),
                             sSender, 256);
    // Success is tested first, so the abort flag matters only for a failed run. The failure path
    // of RunBundle must not clear the flag before this call, or an abort would be mailed as an
    // error.
    const QString sBody = bSuccess        ? QStringLiteral("ZelTrovik process done!\n\n")
                          : state.m_bAbort ? QStringLiteral("ZelTrovik process aborted!\n\n")
                                           : QStringLiteral("ZelTrovik process error!\n\n");
    if (!NVT_SendEmail(s.m_strSmtpServer, s.m_strRecipients, sSender, s.m_strEmailSubject, sBody, QString(),
                       QString()))
        UiMessageBox(QStringLiteral("Unable to send the email.\nIs the bmail executable present?"), EMsgButtons::Ok,
                     EMsgIcon::Information);
}

int RunBundle(CProjectState& state, CProgressSink* pProgress)
{
    // Refused before anything is touched: the controls, the log clock and the abort flag stay as
    // they were, and no alert goes out.
    if (state.m_bImagesChanged)
    {
        UiMessageBox(QStringLiteral("Run tie points searching or add GCPs before!"), EMsgButtons::Ok,
                     EMsgIcon::Exclamation);
        return 0;
    }
    state.Ui()->SetViewReportEnabled(false);
    ResetLogClock();
    // The failure path below leaves the flag as it is, so a flag from an aborted run would
    // otherwise still be set when the solver starts.
    state.m_bAbort = 0;
    state.Ui()->DisableControlsForJob();

    CTrovikSolver solver(&state);
    if (solver.Run(pProgress))
    {
        // Each file on its own: a failure of one does not cost the other its points.
        if (!state.SaveAutomaticTiePoints())
            state.ReportSaveFailure();
        if (!state.SaveManualTiePoints())
            state.ReportSaveFailure();
        state.Ui()->SetViewReportEnabled(true);
        SendBundleAlert(state, true);
        // After the alert: a box saying no program opens the report must not hold the e-mail back.
        if (state.m_settings.m_bShowReport)
            ViewBundleReport(state);
        state.m_bAbort = 0;
        state.Ui()->RestoreControlsAfterJob();
        RegenOverview(state);
        return 1;
    }
    SendBundleAlert(state, false);
    state.Ui()->RestoreControlsAfterJob();
    // The report of the last good run stays: its refined models and check files are still the
    // project's, and a successful run writes its own over it.
    state.Ui()->SetViewReportEnabled(QFileInfo(BundleReportPath(state)).isFile());
    RegenOverview(state);
    return 0;
}

int ViewBundleReport(const CProjectState& state)
{
    const QString sPath = BundleReportPath(state);
    if (!QFileInfo(sPath).isFile())
        return 0;
    if (NVT_ShellExecute(sPath, QStringLiteral("explorer"), QStringLiteral("open"), 1))
        return 1;
    // Without a program for the report the operator can still open the file by hand.
    UiMessageBox(QStringLiteral("No program could open the bundle report. The report is:\n%1").arg(sPath),
                 EMsgButtons::Ok, EMsgIcon::Information);
    return 0;
}

CGroundPt* FirstObservedUsedGcp(const CProjectState& state)
{
    for (const auto& [nId, pEnt] : state.m_mapGcpEnts)
    {
        // The map may hold a null entity, or an entity without a ground point; neither ends the
        // search.
        CGroundPt* p = pEnt ? pEnt->m_pGroundPt : nullptr;
        if (p && p->m_bUsed && !p->m_point.m_vecColl.empty())
            return p;
    }
    return nullptr;
}

void WriteFlightPlan(const CProjectState& state, const QString& sPath)
{
    {
        // Opening for writing tests the path, but it also creates or empties the file. The inner
        // scope closes it before the removal, which some platforms refuse for an open file. An
        // earlier plan is gone from here on, even when no image qualifies below.
        QFile probe(sPath);
        if (!probe.open(QIODevice::WriteOnly))
            return;
    }
    QFile::remove(sPath);
    const VDWG hDrawing = CadCreate();
    if (!hDrawing)
        return;
    constexpr unsigned int kLineType = 0xEE6BA7FD;
    double dArea = 0.0;
    int nCount = 0;
    for (const CTRImage* pImage : state.m_images)
    {
        if (!pImage || !pImage->m_pRefinedModel || !pImage->m_hFootprint)
            continue;
        const VHANDLE hLayer = CadAddLayer(hDrawing, pImage->GetName(), 7, kLineType, -3);
        if (!hLayer)
            continue;
        const int nLayer = CadLayerGetID(hLayer);
        // The vertex calls take no drawing handle, so the pending vertices are cleared before each
        // polyline; otherwise those of the previous outline could run on into this one.
        CadClearVertices();
        const int nVertices = CadPlineGetNumVers(pImage->m_hFootprint);
        for (int i = 0; i < nVertices; ++i)
        {
            double x = 0.0, y = 0.0, z = 0.0;
            if (CadPlineGetVer(pImage->m_hFootprint, i, &x, &y, &z))
                CadAddVertex(x, y, z);
        }
        const VHANDLE hLine = CadAddPolyline(hDrawing, 0, 1);
        CadEntityPutLayerID(hLine, hDrawing, nLayer);
        // Only a footprint that got its layer adds to the area and the count, so the mean below
        // covers exactly the outlines drawn.
        dArea += CadPlineGetArea(hLine);
        ++nCount;
    }
    // Also guards the division by nCount below.
    if (nCount == 0)
    {
        CadDelete(hDrawing);
        return;
    }
    // Footprints averaging 100,000,000 square units give a root of 10,000 and s = 500, so each
    // triangle is 1,000 units wide and 1,000 high, however many images there are.
    const double s = std::sqrt(dArea / nCount) / 20.0;
    for (const auto& [nId, pEnt] : state.m_mapGcpEnts)
    {
        const CGroundPt* p = pEnt ? pEnt->m_pGroundPt : nullptr;
        if (!p || !p->m_bUsed || p->m_point.m_vecColl.empty())
            continue;
        const VHANDLE hLayer = CadAddLayer(hDrawing, QStringLiteral("GCP_%1").arg(nId), 3, kLineType, -3);
        if (!hLayer)
            continue;
        const int nLayer = CadLayerGetID(hLayer);
        CadClearVertices();
        // The GCP lies halfway between the apex, s above it, and the base, s below it; the three
        // corners share its height.
        CadAddVertex(p->m_dX, p->m_dY + s, p->m_dZ);
        CadAddVertex(p->m_dX - s, p->m_dY - s, p->m_dZ);
        CadAddVertex(p->m_dX + s, p->m_dY - s, p->m_dZ);
        const VHANDLE hLine = CadAddPolyline(hDrawing, 0, 1);
        CadEntityPutLayerID(hLine, hDrawing, nLayer);
    }
    if (!CadFileSaveAs(hDrawing, 0, sPath))
        LogMessage(QStringLiteral("Unable to write the flight plan %1").arg(sPath));
    CadDelete(hDrawing);
}
