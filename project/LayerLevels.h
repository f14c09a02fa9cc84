#pragma once

// Moving one layer of a drawing to the top or the bottom of the drawing order, keeping the other
// layers in their order (the overview and the Add Ground Point reference view use them).

#include "cad/cad.h"

/// Renumbers the layers n x 10 ... 10 in their current order, gives the target level 1 (drawn on
/// top) and sorts. Nothing when the drawing or the layer is 0.
void MoveLayerToFirstLevel(VDWG hDrawing, VHANDLE hLayer);
/// The same renumbering; the target gets n x 10 + 1 (drawn at the bottom).
void MoveLayerToLastLevel(VDWG hDrawing, VHANDLE hLayer);
