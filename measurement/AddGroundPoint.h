#pragma once

// The overview command that adds a ground control point or check point: a click in the
// overview, the images that see it, the Add Ground Point dialog over them and the new point.

#include "measurement/AddGPModel.h"

#include <functional>

class COverviewDrawing;
class CProjectState;

/// Runs the Add Ground Point dialog over a prepared model (candidates, click, names) and returns
/// its end code (CAddGPModel::End*).
using AddGPDialogRunner = std::function<int(CAddGPModel& model)>;

/// Replaces the dialog (tests script the model and answer); an empty function restores
/// CAddGPDlg. Returns the runner installed before (empty for the default).
AddGPDialogRunner SetAddGPDialogRunner(AddGPDialogRunner runner);

/// The WGS84 ground position of an overview point: longitude and latitude through the project's
/// transformation, the height above the ellipsoid from the elevation sources. NaN in it when
/// there is no transformation or no elevation.
ossimGpt OverviewGroundPosition(const CProjectState& state, double dX, double dY);

/// The dialog passes for one click at (dX, dY, dZ) seen at ground: no candidate image, no
/// dialog; a dialog that ends with CAddGPModel::EndRestart is built and opened again; after
/// EndOk the point joins the map of its type, the point file is written and the overview shows
/// it. Returns the last end code (EndRefused without a candidate).
int RunAddGroundPointPass(CProjectState& state, double dX, double dY, double dZ, const ossimGpt& ground);

/// Adds the model's accepted point to the GCPs (type 0) or check points (1) with the next id of
/// that map, writes its point file and refreshes its entities. The new point, or null for
/// another type.
CGroundPt* AddAcceptedGroundPoint(CProjectState& state, const CAddGPModel& model);

/// Procedure of the overview's user command ADDGP: clicks until the right button or Escape.
/// A click without elevation beeps; others run a dialog pass.
void OnCmdAddGroundPoint(VDWG hDrawing);
