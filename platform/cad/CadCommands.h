#pragma once

// User commands in progress: the nested event loops of CadCmdUserInput / CadCmdUserSelect and
// how the view hands operator input to them.

#include "CadModel.h"

namespace cad
{

/// The innermost running command of the drawing that waits for input, or none.
struct Waiting
{
    bool active = false;
    bool select = false; // CadCmdUserSelect rather than CadCmdUserInput
    CADCMDDRAWPROC drawProc = nullptr;
    const QCursor* cursor = nullptr;
};
Waiting WaitingIn(VDWG hDrawing);

/// Operator input from a view: a click at a model point (left), the right button or Escape.
/// Returns true when a waiting command took it.
bool DeliverPoint(VDWG hDrawing, const Vec3& p);
bool DeliverEnd(VDWG hDrawing, int code); // CAD_INPUT_RBUTTON or CAD_INPUT_ESCAPE
/// A pick for CadCmdUserSelect: the entity under the click (0: nothing pickable).
bool DeliverPick(VDWG hDrawing, VHANDLE hEntity);

/// Cancels every running command of the drawing (command 911, CadDelete).
void CancelCommands(VDWG hDrawing);

} // namespace cad
