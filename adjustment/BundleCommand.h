#pragma once

// The main window's Run Bundle, View Report and flight-plan logic, without its widgets: the
// window's handlers call these and keep only their buttons and dialogs.

#include <QString>

class CGroundPt;
class CProgressSink;
class CProjectState;

/// `<project folder>Bundle/<project name>.trvout`.
QString BundleReportPath(const CProjectState& state);
/// `<project folder>Bundle/FlightPlan.dxf`: the drawing format the CAD layer can write.
QString FlightPlanPath(const CProjectState& state);

/// Runs the adjustment as the Run Bundle command does: refuses while images changed since the
/// last tie-point search ("Run tie points searching or add GCPs before!"); otherwise disables
/// View Report, restarts the log clock, clears the abort flag and brackets the run with the
/// window's job hooks. The previous report stays until a successful run writes its own. After a success it saves both tie-point files,
/// enables View Report, sends the success e-mail when configured, opens the report as View
/// Report does when the settings ask for it and clears the abort flag; after a failure it sends
/// the error (or aborted) e-mail when configured and enables View Report again when the
/// previous report exists. Returns 1 when the adjustment succeeded.
/// pProgress may be null.
int RunBundle(CProjectState& state, CProgressSink* pProgress);

/// The alert e-mail at the end of a run through NVT_SendEmail (no login), when "Send alert email"
/// is set and both the SMTP server and the recipients are given; a refused e-mail shows the
/// information box "Unable to send the email.\nIs the bmail executable present?". The sender
/// address is the per-user setting [Email] Sender ("zeltrovik@localhost" by default).
void SendBundleAlert(const CProjectState& state, bool bSuccess);

/// Opens the report with the desktop's handler when it exists; 0 when there is none. When no
/// handler opens it, a box gives the report's path (0 as well).
int ViewBundleReport(const CProjectState& state);

/// The points manager opens once after a successful run for the first GCP entity, in map order,
/// whose point is used and has an observation; null when there is none.
CGroundPt* FirstObservedUsedGcp(const CProjectState& state);

/// The flight plan: a layer per image with a refined model and a footprint (colour 7) holding a
/// copy of the footprint, and a layer "GCP_<id>" per used, observed GCP of the overview
/// (colour 3) holding a triangle of size sqrt(mean footprint area) / 20 around it. Nothing is
/// written when the path cannot be written or no image has a refined model and a footprint.
void WriteFlightPlan(const CProjectState& state, const QString& sPath);
