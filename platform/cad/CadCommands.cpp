/*
 * Runs user commands as plain procedures that block while the operator works. CadExecute puts a
 * record on a shared stack and calls the procedure, which asks for input through CadCmdUserInput
 * or CadCmdUserSelect and waits there in a nested event loop. The view hands clicks and keys to
 * the Deliver functions, which store a result in the waiting record and end its loop. A drawing
 * runs one registered command at a time, but commands of different drawings may nest.
 */
#include "CadCommands.h"

#include "CadLayersDialog.h"
#include "CadView.h"

#include <QEventLoop>

#include <algorithm>

using namespace cad;

namespace
{

/// One user command between the start and the end of its procedure.
struct Running
{
    // A handle rather than a pointer, since the drawing can be deleted while the command waits.
    VDWG drawing = 0;
    int id = 0;
    CADCMDDRAWPROC drawProc = nullptr;
    std::optional<QCursor> cursor;
    // Never reset, so each later wait of this command returns at once and its procedure can run to
    // its end.
    bool cancelled = false;
    QEventLoop* loop = nullptr; // set while it waits for input
    bool select = false;
    int result = 0;
    Vec3 point;
};

// Holds plain pointers to records living in CadExecute's frames, so each must be taken out before
// its CadExecute returns.
std::vector<Running*>& Stack()
{
    static std::vector<Running*> s;
    return s;
}

Running* Innermost(VDWG hDrawing)
{
    auto& s = Stack();
    for (auto it = s.rbegin(); it != s.rend(); ++it)
        if ((*it)->drawing == hDrawing)
            return *it;
    return nullptr;
}

// A command that is running but not waiting gives null, so input arriving meanwhile is not taken.
Running* WaitingCommand(VDWG hDrawing)
{
    Running* r = Innermost(hDrawing);
    return (r && r->loop) ? r : nullptr;
}

void Finish(Running* r, int result)
{
    r->result = result;
    if (r->loop)
        r->loop->quit();
}

/// Runs the nested loop of the innermost command; returns its result, or cancelResult.
int Wait(bool select, int cancelResult)
{
    if (Stack().empty())
        return cancelResult;
    // The top of the stack belongs to the procedure now executing, whichever drawing that is for.
    Running* r = Stack().back();
    if (r->cancelled)
        return cancelResult;
    QEventLoop loop;
    r->loop = &loop;
    r->select = select;
    // Preset, so a loop that ends without Finish still reports a cancel.
    r->result = cancelResult;
    if (Drawing* d = FindDrawing(r->drawing); d && d->view)
    {
        if (r->cursor)
            d->view->setCursor(*r->cursor);
        d->view->update();
    }
    loop.exec();
    // The loop is a local, so the pointer must not outlive it; null also marks the command as no
    // longer waiting.
    r->loop = nullptr;
    if (Drawing* d = FindDrawing(r->drawing); d && d->view)
        d->view->update(); // the rubber band goes
    return r->cancelled ? cancelResult : r->result;
}

} // namespace

namespace cad
{

Waiting WaitingIn(VDWG hDrawing)
{
    Waiting w;
    if (Running* r = WaitingCommand(hDrawing))
    {
        w.active = true;
        w.select = r->select;
        w.drawProc = r->drawProc;
        w.cursor = r->cursor ? &*r->cursor : nullptr;
    }
    return w;
}

bool DeliverPoint(VDWG hDrawing, const Vec3& p)
{
    Running* r = WaitingCommand(hDrawing);
    if (!r || r->select)
        return false;
    r->point = p;
    Finish(r, CAD_INPUT_POINT);
    return true;
}

bool DeliverEnd(VDWG hDrawing, int code)
{
    Running* r = WaitingCommand(hDrawing);
    if (!r)
        return false;
    // A selection wait reports -1 for the right button and Escape alike.
    Finish(r, r->select ? -1 : code);
    return true;
}

bool DeliverPick(VDWG hDrawing, VHANDLE hEntity)
{
    Running* r = WaitingCommand(hDrawing);
    if (!r || !r->select)
        return false;
    if (hEntity)
    {
        // Selects before the loop ends, so the procedure finds the entity selected when its wait
        // returns.
        CadSelectEntity(hDrawing, hEntity, 1);
        Finish(r, 1);
    }
    else
    {
        Finish(r, 0);
    }
    return true;
}

void CancelCommands(VDWG hDrawing)
{
    for (Running* r : Stack())
        if (r->drawing == hDrawing)
        {
            r->cancelled = true;
            if (r->loop)
                r->loop->quit();
        }
}

} // namespace cad

int CadAddCommand(VDWG hDrawing, int nId, const QString& sName, const QString& sAlias, const QCursor* pCursor,
                  CADCMDPROC proc, CADCMDDRAWPROC drawProc)
{
    Drawing* d = FindDrawing(hDrawing);
    // Ids up to 1000 are refused, so a registered command cannot take 911, the cancel command. An
    // id already registered is replaced below.
    if (!d || nId <= 1000 || !proc)
        return 0;
    Command c;
    c.id = nId;
    c.name = sName;
    c.alias = sAlias;
    if (pCursor)
        c.cursor = *pCursor;
    c.proc = proc;
    c.drawProc = drawProc;
    auto it =
        std::find_if(d->commands.begin(), d->commands.end(), [&](const Command& x) { return x.id == nId; });
    if (it != d->commands.end())
        *it = std::move(c);
    else
        d->commands.push_back(std::move(c));
    if (d->view)
        d->view->UpdateCommandLine();
    return 1;
}

int CadExecute(VDWG hDrawing, VHWND hWnd, int nId)
{
    Drawing* d = FindDrawing(hDrawing);
    if (!d)
        return 0;
    switch (nId)
    {
    case CAD_CMD_ZOOM_EXTENTS:
    case CAD_CMD_ZOOM_IN:
    case CAD_CMD_ZOOM_OUT: ZoomViewOf(hDrawing, hWnd, nId); return 1;
    case CAD_CMD_LAYERS_DIALOG: {
        CCadLayersDialog dlg(hDrawing, d->view ? d->view.data() : hWnd);
        dlg.exec();
        return 1;
    }
    case CAD_CMD_CANCEL: CancelCommands(hDrawing); return 1;
    default: break;
    }
    const Command* c = d->FindCommand(nId);
    // Refuses a second registered command in the same drawing; the built-in ones above still work
    // while one runs.
    if (!c || Innermost(hDrawing))
        return 0;
    Running r;
    r.drawing = hDrawing;
    r.id = nId;
    r.drawProc = c->drawProc;
    r.cursor = c->cursor;
    // Copied out like the fields above, because the procedure may call CadAddCommand and so move
    // or replace what c points to.
    const CADCMDPROC proc = c->proc;
    if (!Param(CAD_PARAM_KEEP_SELECTION, 0))
        CadSelectEntity(hDrawing, 0, 0);
    Stack().push_back(&r);
    proc(hDrawing);
    auto& s = Stack();
    s.erase(std::remove(s.begin(), s.end(), &r), s.end());
    if (Drawing* still = FindDrawing(hDrawing); still && still->view)
    {
        still->view->unsetCursor();
        still->view->update();
    }
    return 1;
}

int CadCmdUserInput()
{
    return Wait(false, CAD_INPUT_ESCAPE);
}

int CadCmdGetInputPoint(double* pX, double* pY, double* pZ)
{
    if (Stack().empty())
        return 0;
    const Vec3& p = Stack().back()->point;
    if (pX)
        *pX = p.x;
    if (pY)
        *pY = p.y;
    if (pZ)
        *pZ = p.z;
    return 1;
}

int CadCmdUserSelect()
{
    return Wait(true, -1);
}

int CadCmdIsWaiting(VDWG hDrawing)
{
    return cad::WaitingIn(hDrawing).active ? 1 : 0;
}
