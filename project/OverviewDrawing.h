#pragma once

// The overview's drawing without its window: the CAD drawing, its layers, the quality thresholds
// and colours, the point entities by CAD handle, the command-active flags, and what the overview
// does on a click, a cursor move or the display of a custom entity. The window of app/ hosts the
// drawing's view and forwards the CAD callbacks here, so all of it runs and is tested headless.

#include "cad/cad.h"
#include "ui/ColorRef.h"

#include <QCursor>
#include <QString>

#include <map>
#include <memory>
#include <unordered_map>

class CEntBundlePt;
class CEntCP;
class CEntGCP;
class CEntGroundPt;
class CEntTP;
class CProjectState;
class QPainter;
class QTimer;

/// What the overview does for a click. The window carries it out: it arms the selection flash
/// (deselect everything 250 ms later) and hands a measurement to COverviewActions.
struct COverviewClick
{
    enum Action
    {
        None,          ///< nothing under the cursor (or the click is ignored): no flash
        Flash,         ///< only the selection flash
        CollimateGcp,  ///< measure m_pGcp, then flash
        CollimateCp,   ///< measure m_pCp, then flash
        CollimateTp,   ///< measure m_pTp with saving, then flash
    };
    Action m_action = None;
    CEntGCP* m_pGcp = nullptr;
    CEntCP* m_pCp = nullptr;
    CEntTP* m_pTp = nullptr;

    bool ArmsFlash() const { return m_action != None; }
};

/// The measurements the overview starts; the measurement launchers implement it (app/ installs
/// them with COverviewDrawing::SetActions). Each runs a modal dialog and returns when it closed.
class COverviewActions
{
public:
    virtual ~COverviewActions() = default;
    virtual void CollimateGcp(CEntGCP* pEnt) = 0;
    virtual void CollimateCp(CEntCP* pEnt) = 0;
    /// May free the entity (and set *ppEnt null) when the point loses its observations.
    virtual void CollimateTp(CEntTP** ppEnt, int bSave) = 0;
};

/// The one overview drawing of the program. Layers: "TP", "CP", "GCP", "CP_Images",
/// "GCP_Images" and the ten residual layers; levels as the layer-order functions give them.
/// Entity objects are owned by the project state's id maps; the handle maps here only find them.
/// User-interface thread only.
class COverviewDrawing
{
public:
    /// Ids of the overview's user commands.
    enum : int
    {
        CMD_COLLIMATEGCP = 11002,
        CMD_COLLIMATECP = 11003,
        CMD_ADDTP = 11004,
        CMD_REMOVETP = 11005,
        CMD_ADDGP = 11006,
    };
    /// Entity user data that marks an image footprint polyline (the fill callback paints it).
    static constexpr qint64 FootprintUserData = 10000;
    /// Image-placement ids from here on are thumbnails (m_mapThumbnailImages); below are pictures.
    static constexpr int FirstThumbnailId = 90000000;
    /// Names of the ten residual layers in member order (m_hResidualLayers).
    static const char* const ResidualLayerNames[10];

    COverviewDrawing();
    COverviewDrawing(const COverviewDrawing&) = delete;
    COverviewDrawing& operator=(const COverviewDrawing&) = delete;
    /// Destroys the drawing (DestroyDrawing).
    ~COverviewDrawing();

    /// The overview whose drawing exists (the last one created), or null; the command
    /// procedures and callbacks reach it through this.
    static COverviewDrawing* Current();
    /// Current() when hDrawing is its drawing, else null: callbacks ignore other drawings.
    static COverviewDrawing* FromDrawing(VDWG hDrawing);

    /// Builds the drawing: engine parameters, layers in their order, lineweight display, quality
    /// settings from the profile section "BundleQuality" (a value that does not parse keeps its
    /// default), the five user commands. Sets pOwner->m_pOverview to this. Returns 0 and changes
    /// nothing when a drawing exists already or pOwner is null. The view window is the caller's
    /// (CadWndCreate after this call).
    int CreateDrawing(CProjectState* pOwner);
    /// Cancels a running command, deletes the drawing (and its view), sets the handles to 0,
    /// empties the handle maps and detaches from the owner. Safe to call twice.
    void DestroyDrawing();

    /// Procedures of a user command (ids above). The measurement code installs them; a command
    /// without its procedure does nothing when started. Applies at once to an existing drawing.
    void SetCommand(int nId, CADCMDPROC proc, CADCMDDRAWPROC drawProc = nullptr);
    /// Cursors of ADDTP and ADDGP, and of REMOVETP (a cross until set). Applies to commands
    /// registered afterwards (set them before CreateDrawing).
    void SetCommandCursors(const QCursor& cursorCmd, const QCursor& cursorRemove);
    /// Where clicks on points send their measurement (not owned; null: none).
    void SetActions(COverviewActions* pActions) { m_pActions = pActions; }
    COverviewActions* GetActions() const { return m_pActions; }

    /// Cancels a running user command (CAD command 911); its input loop ends with code 4.
    void CancelCommand();

    /// Decides what a mouse press in the drawing does (the entity under window pixel
    /// (nXWin, nYWin), the button CAD_MOUSE_*). While the owner runs a job, presses that would
    /// measure or change points are ignored: None, and nothing else happens.
    COverviewClick DecideMouseDown(VDWG hDrawing, int nButton, int nXWin, int nYWin) const;
    /// DecideMouseDown, then the measurement through the actions. Returns the decision (the
    /// caller arms the selection flash when it ArmsFlash()).
    COverviewClick OnMouseDown(VDWG hDrawing, int nButton, int nXWin, int nYWin);
    /// The cursor read-out: "%.3f, %.3f" of the model position (map units).
    static QString CursorPositionText(double dX, double dY);
    /// The display callback: the point entity of that handle draws itself, else the owner's
    /// highlight circle when it is that entity. Returns true when something drew.
    bool DisplayEntity(VDWG hDrawing, VHANDLE hEntity);
    /// The GCP (nId >= 0) or check point (nId = -1 - point id) entity of a picture placement id.
    CEntGroundPt* FindPictureOwner(int nId) const;
    /// The name of a picture's point, at most 127 characters; empty without the point.
    static QString PictureLabel(const CEntGroundPt* pEnt);

    /// Colour mode of every tie-point, GCP and check-point entity (the Quality Colors toggle:
    /// 1 checked, 0 not), then regenerates the drawing.
    void ApplyColorMode(int nMode);
    /// The thresholds and colours of the members applied to every point entity, then a
    /// regeneration (after the thresholds dialog).
    void ApplyQualitySettings();
    /// Footprint and thumbnail visibility of every image (the Foot Prints and Image Preview
    /// toggles); a thumbnail shows only for an image used in the adjustment. Updates the view.
    void ShowFootprints(int bShow);
    void ShowImagePreviews(int bShow);
    /// Deselects every entity and updates the view (end of the selection flash).
    void DeselectAll();
    /// Arms the one-shot selection flash: DeselectAll 250 ms later (re-arming restarts it).
    void ArmFlash();
    bool IsFlashArmed() const;

    /// Installs the overview's CAD event callbacks (polygon fill, mouse down, mouse move,
    /// custom-entity display, view, draw image). The callbacks are process-wide: a dialog with a
    /// CAD view of its own replaces them, and its caller installs these again afterwards.
    static void InstallCallbacks();
    /// The fill callback's painting of a footprint: each polygon (its own run of pCounts[i]
    /// window points in pXY) filled in the colour at alpha 40 (even-odd), then every outline in
    /// the painter's pen.
    static void PaintFootprint(QPainter* pPainter, const double* pXY, const int* pCounts, int nPolygons,
                               UiColorRef crColor);

    CProjectState* GetOwner() const { return m_pOwner; }

    VDWG m_hDrawing = 0;
    VHANDLE m_hLayerGcp = 0;        ///< "GCP"
    VHANDLE m_hLayerCp = 0;         ///< "CP"
    VHANDLE m_hLayerTp = 0;         ///< "TP"
    VHANDLE m_hLayerGcpImages = 0;  ///< "GCP_Images"
    VHANDLE m_hLayerCpImages = 0;   ///< "CP_Images"
    double m_dTpHighThreshold = 2.0;    ///< tie-point residual limit high/middle quality (pixels)
    double m_dTpMiddleThreshold = 4.0;  ///< middle/low (pixels)
    UiColorRef m_crTpColors[3] = {0x00BE00, 0x00DCDC, 0x0000BE};  ///< high, middle, low
    double m_dGcpHighThreshold = 2.0;   ///< the same for GCPs and check points (drawing units)
    double m_dGcpMiddleThreshold = 4.0;
    UiColorRef m_crGcpColors[3] = {0x00BE00, 0x00DCDC, 0x0000BE};
    UiColorRef m_crNoQuality = 0x808080; ///< a ground point without residual
    std::unordered_map<VHANDLE, CEntTP*> m_mapTpByHandle;    ///< not owning (looked up on every display)
    std::unordered_map<VHANDLE, CEntGCP*> m_mapGcpByHandle;  ///< not owning
    std::unordered_map<VHANDLE, CEntCP*> m_mapCpByHandle;    ///< not owning
    VHANDLE m_hResidualLayers[10] = {};
    int m_bAddTpActive = 0;     ///< ADDTP is in its input loop
    int m_bRemoveTpActive = 0;  ///< REMOVETP is in its input loop
    int m_bAddGpActive = 0;     ///< ADDGP is running

private:
    struct CCommand
    {
        CADCMDPROC proc = nullptr;
        CADCMDDRAWPROC drawProc = nullptr;
    };
    void ReadQualitySettings();
    void RegisterCommands();

    CProjectState* m_pOwner = nullptr;
    COverviewActions* m_pActions = nullptr;
    std::map<int, CCommand> m_commands;
    std::unique_ptr<QTimer> m_pFlashTimer;
    QCursor m_hCursorCmd{Qt::CrossCursor};
    QCursor m_hCursorRemove{Qt::CrossCursor};
};

/// While a command takes the operator's clicks, a click on a point must not also measure it
/// through the overview's own mouse handling: the overview's actions rest until the command ends.
/// The actions come back only while the overview still exists.
class COverviewActionsPause
{
public:
    explicit COverviewActionsPause(COverviewDrawing& ov) : m_hDrawing(ov.m_hDrawing), m_pActions(ov.GetActions())
    {
        ov.SetActions(nullptr);
    }
    ~COverviewActionsPause()
    {
        if (COverviewDrawing* pOv = COverviewDrawing::FromDrawing(m_hDrawing))
            pOv->SetActions(m_pActions);
    }
    COverviewActionsPause(const COverviewActionsPause&) = delete;
    COverviewActionsPause& operator=(const COverviewActionsPause&) = delete;

private:
    VDWG m_hDrawing;
    COverviewActions* m_pActions;
};
