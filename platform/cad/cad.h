#pragma once

/// CAD engine: drawings of points, polylines, image placements and custom entities, a Qt view,
/// process-wide event callbacks, user commands with operator input, and the `.vec`, DXF and
/// DWG files.
///
/// Handles are integers. A handle that is 0, erased-and-purged, deleted or of the wrong kind is
/// refused: getters return 0 (or an empty value) and setters do nothing and return 0. No call
/// crashes on a stale handle.
///
/// Threads: every call belongs to the user-interface thread.
///
/// Colours are indexes into one process-wide palette (see CadGetColor); COLORREF values are
/// 0x00BBGGRR.

#include <QString>
#include <QtGlobal>

class QWidget;
class QPainter;
class QCursor;

using VDWG = quint64;    ///< drawing handle; 0 = none
using VHANDLE = quint64; ///< entity, layer or point-style handle; 0 = none
using VHWND = QWidget*;  ///< view window (owned by its host widget); nullptr = none

// ---------------------------------------------------------------------------------------------
// Constants

/// Entity types returned by CadEntityGetType.
enum : int
{
    CAD_ENT_POINT = 1,
    CAD_ENT_POLYLINE = 3,
    CAD_ENT_IMAGEPLACE = 10,
    CAD_ENT_CUSTOM = 77,
};

/// Built-in commands for CadExecute.
enum : int
{
    CAD_CMD_ZOOM_EXTENTS = 102,
    CAD_CMD_ZOOM_IN = 103,
    CAD_CMD_ZOOM_OUT = 104,
    CAD_CMD_LAYERS_DIALOG = 802,
    CAD_CMD_CANCEL = 911,
};

/// Results of CadCmdUserInput.
enum : int
{
    CAD_INPUT_POINT = 1,   ///< a point was entered (left click); CadCmdGetInputPoint gives it
    CAD_INPUT_RBUTTON = 2, ///< the right button ended the input
    CAD_INPUT_ESCAPE = 4,  ///< Escape, or the running command was cancelled (911, CadDelete)
};

/// Mouse buttons passed to the mouse callbacks.
enum : int
{
    CAD_MOUSE_LEFT = 1,
    CAD_MOUSE_RIGHT = 2,
    CAD_MOUSE_MIDDLE = 4
};

/// Key-state flags passed to the mouse and key callbacks.
enum : int
{
    CAD_KEY_SHIFT = 1,
    CAD_KEY_CONTROL = 2
};

/// Colour indexes with a fixed meaning (the palette is CadGetColor).
enum : int
{
    CAD_COLOR_BACKGROUND = 0, ///< background of every view
    CAD_COLOR_BYLAYER = 256,  ///< as an entity colour: the layer's colour; as a palette entry:
                              ///< the highlight colour of selected entities
};

/// Line weight meaning "the default" (one pixel); other values are hundredths of millimetres.
constexpr int CAD_LWEIGHT_DEFAULT = -3;

/// Default point display (CadPutPointMode): symbol codes as in DXF point display.
/// 0 dot, 1 nothing, 2 plus, 3 cross, 4 tick; +32 circle, +64 square around it.
enum : int
{
    CAD_PNT_DOT = 0,
    CAD_PNT_PLUS = 2,
    CAD_PNT_CROSS = 3,
    CAD_PNT_CIRCLE = 32
};

/// CadDrawSet codes.
enum : int
{
    CAD_DRAW_WIDTH = 1, ///< pen width in pixels
    CAD_DRAW_FILL = 2,  ///< 1: CadDrawPolyline fills the closed figure
    CAD_DRAW_COLOR = 3, ///< colour index
};

/// Load/save callback: mode and events.
enum : int
{
    CAD_LS_LOAD = 0,
    CAD_LS_SAVE = 1
};
enum : int
{
    CAD_LS_BEGIN = 0,
    CAD_LS_PROGRESS = 1,
    CAD_LS_END = 2
};

// ---------------------------------------------------------------------------------------------
// Callbacks. Each is process-wide: installing one replaces the previous; nullptr clears it.
// Before calling, the engine sets the answer to 0; the callback answers with CadSetReturnInt.

/// Fill of a filled polyline. Points are window pixels, one run of counts[i] points per polygon.
/// The painter's pen is the entity's colour and width. Answer 1: drawn (the engine draws nothing).
using CADPOLYFILLPROC = void (*)(VDWG hDrawing, VHANDLE hEntity, QPainter* pPainter, const double* pXY,
                                 const int* pCounts, int nPolygons, unsigned int crColor);
/// Image placement. Clip rectangle = the window area being painted; the placement's window
/// rectangle is given by its left x, bottom y, width and height in pixels.
/// Answer 1: drawn; otherwise the engine draws the placement's frame.
using CADDRAWIMAGEPROC = void (*)(VDWG hDrawing, QPainter* pPainter, int nClipLeft, int nClipTop,
                                  int nClipRight, int nClipBottom, int nImageId, int nLeft, int nBottom,
                                  int nWidth, int nHeight);
/// Mouse down, up and move. Button: CAD_MOUSE_*; for a move, the buttons held (or-ed).
/// Flags: CAD_KEY_*. (xWin, yWin) window pixels; (x, y) the model point.
/// Answer 1 to a press: the engine does not handle it (no selection, no pan, no command input).
using CADMOUSEPROC = void (*)(VDWG hDrawing, int nButton, int nFlags, int nXWin, int nYWin, double dX,
                              double dY);
/// Mouse wheel; delta in eighths of a degree (120 a notch). Answer nonzero: no built-in zoom.
using CADMOUSEWHEELPROC = void (*)(VDWG hDrawing, int nFlags, int nDelta, int nXWin, int nYWin, double dX,
                                   double dY);
/// Key down with a Windows virtual-key code (VK_SPACE 0x20, VK_NUMPAD0 0x60, VK_ADD 0x6B, ...).
/// Answer 1: the engine does not handle the key itself (Escape during input).
using CADKEYDOWNPROC = void (*)(VDWG hDrawing, int nVirtKey, int nFlags);
/// Display of a custom entity: draw it with CadDrawSet / CadDrawPoint / CadDrawAddVertex /
/// CadDrawPolyline. pObject is the object given to CadAddCustom.
using CADCENTDISPLAYPROC = void (*)(VDWG hDrawing, VHANDLE hEntity, void* pObject);
/// The visible model rectangle changed.
using CADVIEWPROC = void (*)(VDWG hDrawing, double dLeft, double dBottom, double dRight, double dTop);
/// File progress: mode CAD_LS_LOAD/SAVE, event CAD_LS_BEGIN/PROGRESS/END, percent 0..100.
using CADLOADSAVEPROC = void (*)(VDWG hDrawing, int nMode, int nEvent, int nPercent);

/// User-command procedure, run inside CadExecute.
using CADCMDPROC = void (*)(VDWG hDrawing);
/// Rubber-band procedure of a user command: called on every repaint while the command waits for
/// input, with the cursor's model position; draws with the CadDraw* calls.
using CADCMDDRAWPROC = void (*)(VDWG hDrawing, double dX, double dY, double dZ);

/// nMode 0: called for filled polylines only (the only mode).
void CadOnEventPolyFill(CADPOLYFILLPROC proc, int nMode = 0);
void CadOnEventDrawImage(CADDRAWIMAGEPROC proc);
void CadOnEventMouseDown(CADMOUSEPROC proc);
void CadOnEventMouseUp(CADMOUSEPROC proc);
void CadOnEventMouseMove(CADMOUSEPROC proc);
void CadOnEventMouseWheel(CADMOUSEWHEELPROC proc);
void CadOnEventKeyDown(CADKEYDOWNPROC proc);
void CadOnEventCEntDisplay(CADCENTDISPLAYPROC proc);
void CadOnEventView(CADVIEWPROC proc);
void CadOnEventLoadSave(CADLOADSAVEPROC proc);
/// The answer of the callback that is running.
void CadSetReturnInt(int nValue);

// ---------------------------------------------------------------------------------------------
// Engine settings

/// Codes of CadSetParam / CadGetParam.
enum : int
{
    CAD_PARAM_ORIGIN_AXES = 1,     ///< dotted axes through the model origin (0/1, default 0)
    CAD_PARAM_PICK_TOLERANCE = 2,  ///< pick tolerance in pixels (default 5)
    CAD_PARAM_CLICK_SELECTS = 3,   ///< a left click with no command running selects (0/1, default 1)
    CAD_PARAM_KEEP_SELECTION = 12, ///< keep the selection when a command starts (default 0: deselect)
    CAD_PARAM_CURSOR_CROSS = 13,   ///< a small cross at the cursor (0/1, default 0)
    CAD_PARAM_READ_SECONDS = 20,   ///< time bound of reading a DXF or DWG drawing (default 120)
};

/// Engine parameters, process-wide, by the codes above. The command line under a view does not
/// depend on a parameter: it shows whenever the drawing has user commands. Unknown codes are
/// stored and read back. Returns 1.
int CadSetParam(int nCode, int nValue);
int CadGetParam(int nCode);
/// Menus of the views: 3 is the right-click menu (zoom, layers, the user commands).
/// CadMenuClear(3) removes it from every view, so the right button is left to the callbacks;
/// other menu numbers are accepted and mean nothing. Returns 1.
int CadMenuClear(int nMenu);

/// Palette of 257 entries: 1..255 the drawing colours (1 red, 2 yellow, 3 green, 4 cyan, 5 blue,
/// 6 magenta, 7 white, 8 and 9 greys, 10..249 24 hues in 10 shades, 250..255 greys),
/// 0 the background, 256 the selection highlight. Settable at any time; views repaint.
int CadSetColor(int nIndex, unsigned int crColor); ///< 0 when the index is out of 0..256
unsigned int CadGetColor(int nIndex);              ///< 0 for an index out of 0..256
/// Nearest drawing colour (1..255, RGB distance; the lowest index on ties).
int CadSeekColor(unsigned int crColor);

// ---------------------------------------------------------------------------------------------
// Drawings

VDWG CadCreate();
/// Frees the drawing, its entities, layers, styles and its view window. A command running in
/// the drawing is cancelled first. Called from a save's progress callback, the save still
/// completes and the memory goes when it ends.
int CadDelete(VDWG hDrawing);

/// Default point symbol (CAD_PNT_*) and size of points without a style; a negative size is a
/// percentage of the view height, a positive one model units.
int CadPutPointMode(VDWG hDrawing, int nMode);
int CadGetPointMode(VDWG hDrawing);
int CadPutPointSize(VDWG hDrawing, double dSize);
double CadGetPointSize(VDWG hDrawing);
/// Read-only drawings take no paste.
int CadPutReadOnly(VDWG hDrawing, int bReadOnly);
/// Line weights drawn in their width (1) or every line one pixel wide (0).
int CadPutLwDisplay(VDWG hDrawing, int bOn);
/// Snapping of entered points: mode 2 snaps to the nearest vertex or point within the pick
/// tolerance (its z included); other modes snap to nothing. Applies when the snap is on.
int CadPutSnapMode(VDWG hDrawing, int nMode);
int CadPutSnap(VDWG hDrawing, int bOn);

/// Recomputes the extents and the custom entities' figures, then repaints the view.
int CadRegen(VDWG hDrawing);
/// Repaints the view (no recomputation of custom entities).
int CadUpdate(VDWG hDrawing);
/// Bits 1 and 2 (so 3 too): removes erased entities for good; their handles become invalid.
/// Refused (0) inside a display callback and while a file is written (its progress callback),
/// as are CadLayerDelete and CadFileOpen.
int CadPurge(VDWG hDrawing, int nWhat);

/// Extents of all visible entities; 0 when the drawing has none.
int CadGetExtents(VDWG hDrawing, double* pLeft, double* pBottom, double* pRight, double* pTop);

// ---------------------------------------------------------------------------------------------
// Layers. Every drawing has layer "0" (id 0). Ids are unique in a drawing and never reused.
// Entities of later layers are drawn on top. CadSortLayers orders the layers by level, level 1
// the top: the highest level comes first (drawn first, at the bottom), the lowest last.

/// 0 when the name is empty or a layer of that name (case-insensitive) exists, or when the
/// drawing has used its last layer id (2^31 - 2).
VHANDLE CadAddLayer(VDWG hDrawing, const QString& sName, int nColor, unsigned int nLineType, int nLineWeight);
VHANDLE CadGetLayerByName(VDWG hDrawing, const QString& sName); ///< case-insensitive
VHANDLE CadGetLayerByID(VDWG hDrawing, int nId);
int CadCountLayers(VDWG hDrawing);
VHANDLE CadGetFirstLayer(VDWG hDrawing);
VHANDLE CadGetNextLayer(VDWG hDrawing, VHANDLE hLayer);
/// Layer 0 cannot be deleted. The layer's entities are erased.
int CadLayerDelete(VHANDLE hLayer);
int CadLayerGetID(VHANDLE hLayer); ///< -1 for a bad handle
QString CadLayerGetName(VHANDLE hLayer);
int CadLayerPutColor(VHANDLE hLayer, int nColor);
int CadLayerGetColor(VHANDLE hLayer);
/// Line-type value: stored and saved; every value draws continuous lines.
int CadLayerPutLineType(VHANDLE hLayer, unsigned int nLineType);
unsigned int CadLayerGetLineType(VHANDLE hLayer);
int CadLayerPutLineWeight(VHANDLE hLayer, int nLineWeight);
int CadLayerGetLineWeight(VHANDLE hLayer);
/// Entities of a locked layer are drawn but cannot be picked or selected by the operator.
int CadLayerPutLock(VHANDLE hLayer, int bLock);
int CadLayerGetLock(VHANDLE hLayer);
int CadLayerPutVisible(VHANDLE hLayer, int bVisible);
int CadLayerGetVisible(VHANDLE hLayer);
int CadLayerPutLevel(VHANDLE hLayer, int nLevel);
int CadLayerGetLevel(VHANDLE hLayer);
/// Orders the layers by falling level, so the lowest level is drawn on top (stable for equal
/// levels). Renumbering the layers n x 10 ... 10 in their current order keeps that order; a
/// layer then given level 1 goes on top, one given n x 10 + 1 to the bottom.
int CadSortLayers(VDWG hDrawing);
/// Entities on the layer that are not erased.
int CadLayerCountEntities(VHANDLE hLayer);

// ---------------------------------------------------------------------------------------------
// Point styles: the symbol and the text of points that take them.

/// mode: the symbol (CAD_PNT_*); size: as CadPutPointSize; text height in model units (negative:
/// pixels), width factor. 0 when the name exists or the last style id (2^31 - 2) is used.
VHANDLE CadAddPntStyle(VDWG hDrawing, const QString& sName, int nMode, double dSize, const QString& sFont,
                       double dTextHeight, double dTextWidth);
VHANDLE CadGetPntStyleByName(VDWG hDrawing, const QString& sName);
int CadPntStyleGetID(VHANDLE hStyle); ///< -1 for a bad handle

// ---------------------------------------------------------------------------------------------
// Entities. New entities go on layer 0 with colour CAD_COLOR_BYLAYER, visible, not filled,
// user data 0. Ids start at 1 and grow by one with each entity added to the drawing; once the
// last id (2^31 - 1) is used, adding gives 0.

VHANDLE CadAddPoint(VDWG hDrawing, double dX, double dY, double dZ);
/// Process-wide vertex buffer for CadAddPolyline.
void CadClearVertices();
void CadAddVertex(double dX, double dY, double dZ);
/// Polyline from the vertex buffer (which is left as it is); nFit is 0 (straight segments).
/// 0 when the buffer holds no vertex.
VHANDLE CadAddPolyline(VDWG hDrawing, int nFit, int bClosed);
/// Image placement of nWidth x nHeight pixels, lower-left corner (x, y, z), dPixelsPerUnit image
/// pixels per model unit; its pixels come from the draw-image callback. 0 for a size or scale
/// that is not positive.
VHANDLE CadAddImagePlace(VDWG hDrawing, int nImageId, int nWidth, int nHeight, double dX, double dY,
                         double dZ, double dPixelsPerUnit);
/// Custom entity of a type 1..4 drawn by the display callback. The object stays the caller's;
/// the engine keeps its address (and, in files and the clipboard, a copy of its nSize bytes).
VHANDLE CadAddCustom(VDWG hDrawing, int nType, void* pObject, int nSize);

int CadCountEntities(VDWG hDrawing);      ///< not erased
VHANDLE CadGetFirstEntity(VDWG hDrawing); ///< in order of addition, erased ones skipped
VHANDLE CadGetNextEntity(VDWG hDrawing, VHANDLE hEntity);
VHANDLE CadGetEntityByID(VDWG hDrawing, unsigned int nId);

int CadEntityGetType(VHANDLE hEntity); ///< CAD_ENT_*, 0 for a bad handle
unsigned int CadEntityGetID(VHANDLE hEntity);
/// 1: erase (hidden, skipped, until purged or unerased), 0: unerase.
int CadEntityErase(VHANDLE hEntity, int bErase);
int CadEntityIsErased(VHANDLE hEntity);
/// Puts the entity on the layer of that id in its drawing (hDrawing may be 0).
int CadEntityPutLayerID(VHANDLE hEntity, VDWG hDrawing, int nLayerId);
int CadEntityGetLayerID(VHANDLE hEntity);
int CadEntityPutColor(VHANDLE hEntity, int nColor);
int CadEntityGetColor(VHANDLE hEntity);
int CadEntityPutFilled(VHANDLE hEntity, int bFilled);
int CadEntityGetFilled(VHANDLE hEntity);
int CadEntityPutVisible(VHANDLE hEntity, int bVisible);
int CadEntityGetVisible(VHANDLE hEntity);
int CadEntityPutUserData(VHANDLE hEntity, qint64 nData);
qint64 CadEntityGetUserData(VHANDLE hEntity);
/// Model extents (y upwards: top >= bottom). A custom entity's extents are those of what its
/// display callback drew at the last regeneration or repaint.
double CadEntityGetLeft(VHANDLE hEntity);
double CadEntityGetRight(VHANDLE hEntity);
double CadEntityGetTop(VHANDLE hEntity);
double CadEntityGetBottom(VHANDLE hEntity);

int CadPointGetCoord(VHANDLE hPoint, double* pX, double* pY, double* pZ);
int CadPointPutCoord(VHANDLE hPoint, double dX, double dY, double dZ);
int CadPointPutStyleID(VHANDLE hPoint, int nStyleId); ///< -1: no style
int CadPointGetStyleID(VHANDLE hPoint);
int CadPointPutText(VHANDLE hPoint, const QString& sText);
QString CadPointGetText(VHANDLE hPoint);

int CadPlineGetNumVers(VHANDLE hPolyline);
int CadPlineGetVer(VHANDLE hPolyline, int nIndex, double* pX, double* pY, double* pZ);
int CadPlineGetClosed(VHANDLE hPolyline);
/// Area of a closed polyline (absolute shoelace, model units squared); 0 for an open one.
double CadPlineGetArea(VHANDLE hPolyline);

int CadImagePlaceGetID(VHANDLE hPlace);
int CadImagePlaceGetSize(VHANDLE hPlace, int* pWidth, int* pHeight);
double CadImagePlaceGetPixelsPerUnit(VHANDLE hPlace);

int CadCustomGetType(VHANDLE hCustom);
void* CadCustomGetObject(VHANDLE hCustom);
int CadCustomGetSize(VHANDLE hCustom);

// ---------------------------------------------------------------------------------------------
// Selection

/// hEntity 0: every entity of the drawing. bSelect 1 selects, 0 deselects.
int CadSelectEntity(VDWG hDrawing, VHANDLE hEntity, int bSelect);
int CadEntityIsSelected(VHANDLE hEntity);
int CadSelCount(VDWG hDrawing);
/// Selected entities in drawing order, as selection pointers (CadGetEntityByPtr gives the entity).
quint64 CadSelGetFirstPtr(VDWG hDrawing);
quint64 CadSelGetNextPtr(VDWG hDrawing, quint64 nPtr);
VHANDLE CadGetEntityByPtr(quint64 nPtr);
/// Topmost visible entity within the pick tolerance of a window pixel (locked layers included).
VHANDLE CadPickEntity(VDWG hDrawing, int nXWin, int nYWin);

// ---------------------------------------------------------------------------------------------
// Clipboard (the engine's own, process-wide)

/// Copies the selected entities of the drawing, with their layers and colours. hWnd may be
/// nullptr. Returns the number copied (0: nothing selected).
int CadCbCopy(VDWG hDrawing, VHWND hWnd);
/// Pastes the clipboard moved by (x, y, z). Layers missing in the target are created; pasted
/// entities get new ids above the target's largest. Returns the number pasted (0: empty
/// clipboard, read-only drawing); pasting stops when no entity or layer id is left.
int CadCbPaste(VDWG hDrawing, VHWND hWnd, double dX = 0.0, double dY = 0.0, double dZ = 0.0);

// ---------------------------------------------------------------------------------------------
// Drawing inside a display or rubber-band callback (no effect elsewhere; return 0 there).
// Coordinates are model coordinates.

int CadDrawSet(int nWhat, int nValue);
/// Point symbol nStyle (DXF point display: 3 cross, 32 circle, 66 square with plus, 68 square
/// with tick), size as CadPutPointSize.
int CadDrawPoint(double dX, double dY, double dZ, int nStyle, double dSize);
int CadDrawAddVertex(double dX, double dY, double dZ);
/// Draws and empties the drawing-vertex buffer as one polyline.
int CadDrawPolyline();

// ---------------------------------------------------------------------------------------------
// View window (one per drawing)

/// A view of the drawing as a child of hHost at (x, y), w x h pixels. nStyle is 0. Returns the
/// existing window when the drawing has one, nullptr for a bad drawing or host.
VHWND CadWndCreate(VDWG hDrawing, QWidget* pHost, int nStyle, int nX, int nY, int nWidth, int nHeight);
VHWND CadGetWindow(VDWG hDrawing);
VDWG CadWndGetDrawing(VHWND hWnd);
int CadWndDestroy(VHWND hWnd);
int CadWndResize(VHWND hWnd, int nX, int nY, int nWidth, int nHeight);
int CadWndRedraw(VHWND hWnd);
int CadWndSetFocus(VHWND hWnd);
/// Shows the model rectangle (corners in any order) whole, centred, at one scale for x and y.
int CadViewRect(VDWG hDrawing, VHWND hWnd, double dLeft, double dTop, double dRight, double dBottom);
/// The model rectangle the window shows.
int CadGetWinRect(VDWG hDrawing, double* pLeft, double* pTop, double* pRight, double* pBottom);
/// Window pixels (y downwards) to model (y upwards) and back; 0 without a window.
int CadCoordWinToModel(VDWG hDrawing, int nXWin, int nYWin, double* pX, double* pY);
int CadCoordModelToWin(VDWG hDrawing, double dX, double dY, int* pXWin, int* pYWin);

// ---------------------------------------------------------------------------------------------
// Commands

/// Registers a user command of the drawing (id above 1000; name and alias are typed on the
/// command line, case-insensitive). pCursor (may be nullptr) is copied. Replaces a command of
/// the same id. Returns 1; 0 for a bad drawing, an id of 1000 or less or no procedure.
int CadAddCommand(VDWG hDrawing, int nId, const QString& sName, const QString& sAlias, const QCursor* pCursor,
                  CADCMDPROC proc, CADCMDDRAWPROC drawProc);
/// Runs a built-in command (CAD_CMD_*) or a user command, which returns when its procedure
/// returns. Returns 1 when run, 0 for an unknown id or bad handle; a user command of a drawing
/// whose command is already running is refused (0).
int CadExecute(VDWG hDrawing, VHWND hWnd, int nId);
/// Inside a user command: waits for the operator (CAD_INPUT_*). Outside any command: 4.
int CadCmdUserInput();
int CadCmdGetInputPoint(double* pX, double* pY, double* pZ);
/// Inside a user command: waits for a pick. -1 ended (right button, Escape, cancel); 0 nothing
/// pickable under the click; 1 an entity was picked and is now selected.
int CadCmdUserSelect();
/// 1 while a user command of the drawing waits in CadCmdUserInput or CadCmdUserSelect, else 0.
int CadCmdIsWaiting(VDWG hDrawing);

// ---------------------------------------------------------------------------------------------
// Files

/// Opens ".vec", ".dxf" or ".dwg" (by extension, any case) into the drawing, replacing its
/// content only on success. Returns 1 on success, 0 otherwise (the drawing is unchanged).
/// DXF and DWG are read by GDAL, whose DXF reader can loop for ever on some malformed files:
/// they are read in a child process, which a drawing that takes longer than
/// CAD_PARAM_READ_SECONDS fails; the call then blocks for that long (the progress callback
/// still runs).
int CadFileOpen(VDWG hDrawing, int nFlags, const QString& sPath);
/// Writes ".vec" or ".dxf"; ".dwg" cannot be written (0). The file is written beside the target
/// and renamed over it, so a failure leaves no partial file.
int CadFileSaveAs(VDWG hDrawing, int nFlags, const QString& sPath);
/// Reason for the last failed CadFileOpen / CadFileSaveAs.
QString CadGetLastError();

// ---------------------------------------------------------------------------------------------

/// Rotates (x, y) in place about (cx, cy) by dAngle radians, counter-clockwise with y upwards.
void vuRotatePoint(double* pX, double* pY, double dCx, double dCy, double dAngle);
