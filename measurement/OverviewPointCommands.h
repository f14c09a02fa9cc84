#pragma once

// Three commands of the overview drawing that work on points: COLLIMATEGCP measures the GCPs
// picked one after another, ADDTP makes a manual tie point at every click, REMOVETP deletes the
// tie points inside the polygons the operator draws. Each runs inside the CAD engine's command
// (CadExecute) and loops on the operator's input until the command ends; each does nothing
// unless the drawing is the overview's (COverviewDrawing::FromDrawing) with a project state.

#include "cad/cad.h"

#include <array>
#include <vector>

class COverviewDrawing;

void OnCmdCollimateGCP(VDWG hDrawing);
/// New tie points take the largest id of m_tiePoints plus 1 (0 for the first), so an id is never
/// given twice. A click without elevation, or whose position cannot be transformed, beeps.
void OnCmdAddTP(VDWG hDrawing);
void OnCmdRemoveTP(VDWG hDrawing);
/// Rubber band of REMOVETP: the polygon so far, the cursor and (from 2 vertices) back to the start.
void OnCmdRemoveTPDraw(VDWG hDrawing, double dX, double dY, double dZ);
/// The REMOVETP polygon entered so far (x, y, z per vertex).
const std::vector<std::array<double, 3>>& RemoveTpVertices();

/// Registers the three procedures with the overview (SetCommand).
void InstallOverviewPointCommands(COverviewDrawing& overview);
