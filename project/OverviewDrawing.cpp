/*
 * Runs the overview drawing of a project: it creates the CAD drawing with its layers and commands,
 * paints thumbnails, point pictures and footprints, and turns clicks into measurements. The CAD
 * callbacks are free functions that get a drawing handle; they reach the object through
 * FromDrawing, so events of a drawing that is not the current one are ignored. A click is
 * classified by DecideMouseDown, carried out by OnMouseDown through m_pActions, and may arm a
 * timer that clears the selection shortly after. Points and images belong to the CProjectState
 * owner and are used here by pointer. CreateDrawing has to come before drawing work, and
 * DestroyDrawing resets the object so that it can be called again.
 */
#include "project/OverviewDrawing.h"

#include "nertools/nertools.h"
#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/ImageReaders.h"
#include "project/LayerLevels.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"

#include <opencv2/imgproc.hpp>

#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTimer>
#include <QWidget>

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>

namespace
{
// The one object that receives callbacks, not owned here. CreateDrawing sets it as its last step
// and DestroyDrawing clears it, so a later overview takes the callbacks over from an earlier one.
COverviewDrawing* g_pCurrent = nullptr;

constexpr unsigned int kLayerLineType = 0xEE6BA7FD;
constexpr int kLayerColor = 7;
constexpr int kFlashMs = 250;
const char* const kProfileSection = "BundleQuality";

// Stands in for a command that has no procedure yet, so that CadAddCommand gets a real function
// and not a null pointer.
void NoCommand(VDWG) {}

// The label font of the point pictures: a bold monospace face of 22 pixels.
const QFont& LabelFont()
{
    // Built at the first call and then shared. It must not become a namespace-level object: the
    // font database needs the application object, which does not exist yet during static
    // initialisation.
    static const QFont font = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(22);
        f.setBold(true);
        f.setStyleStrategy(QFont::PreferAntialias);
        return f;
    }();
    return font;
}

void OnOverviewPolyFill(VDWG hDrawing, VHANDLE hEntity, QPainter* pPainter, const double* pXY,
                        const int* pCounts, int nPolygons, unsigned int crColor)
{
    if (!COverviewDrawing::FromDrawing(hDrawing) || !pPainter)
        return;
    // Both tests are needed, because other polylines do not carry the footprint mark. For them the
    // function returns before it sets a return value or paints.
    if (CadEntityGetType(hEntity) != CAD_ENT_POLYLINE
        || CadEntityGetUserData(hEntity) != COverviewDrawing::FootprintUserData)
        return;
    CadSetReturnInt(1);
    COverviewDrawing::PaintFootprint(pPainter, pXY, pCounts, nPolygons, crColor);
}

// A thumbnail: the visible part of the placement from the matching window of the overview
// dataset.
int DrawThumbnail(CTRImage* pImage, QPainter* pPainter, const QRect& clip, const QRect& place)
{
    // The placement is the footprint's upright bounding box: the overview is drawn into it
    // through the mapping that puts its corners on the footprint's.
    const QTransform toFootprint = pImage->ThumbnailTransform(QRectF(place));
    // A footprint squeezed to a line or a point has no inverse mapping, so the clip could not be
    // carried back. The overview is then drawn straight into the upright box.
    bool bInvertible = false;
    const QTransform back = toFootprint.inverted(&bInvertible);
    if (!bInvertible)
        return DrawDatasetInPlacement(pImage->m_pOverview, pPainter, clip, place);
    pPainter->save();
    pPainter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The true argument combines the mapping with the painter's present transform instead of
    // replacing it.
    pPainter->setTransform(toFootprint, true);
    // The painter now works in placement coordinates, so the clip has to be mapped back into them
    // too. toAlignedRect rounds outwards, which keeps partly covered pixels at the edge.
    const int nDrawn =
        DrawDatasetInPlacement(pImage->m_pOverview, pPainter, back.mapRect(QRectF(clip)).toAlignedRect(), place);
    pPainter->restore();
    return nDrawn;
}

// Paints the visible part of a point's picture and then its name. The label does not depend on the
// picture: it is drawn even when the picture is empty or lies outside the clip.
void DrawPicture(const COverviewDrawing& ov, CEntGroundPt* pEnt, QPainter* pPainter,
                 const QRect& clip, const QRect& place)
{
    const QRect vis = clip.intersected(place);
    const cv::Mat& pic = pEnt->m_pPicture;
    if (!pic.empty() && !vis.isEmpty() && place.width() > 0 && place.height() > 0)
    {
        // Picture pixels per screen pixel. With a picture 100 wide in a placement 200 wide at left
        // 0, sx is 0.5; a visible span of 50 to 149 gives x0 = 25 and x1 = ceil(150 * 0.5) = 75,
        // so 50 columns are stretched over 100 screen pixels.
        const double sx = double(pic.cols) / place.width(), sy = double(pic.rows) / place.height();
        const int x0 = std::clamp(int((vis.left() - place.left()) * sx), 0, pic.cols);
        const int y0 = std::clamp(int((vis.top() - place.top()) * sy), 0, pic.rows);
        // The + 1 is there because QRect::right() is the last pixel inside, not the one after it.
        // Rounding up and clamping to the picture size keep the last column without reading past
        // the matrix.
        const int x1 = std::clamp(int(std::ceil((vis.right() + 1 - place.left()) * sx)), 0, pic.cols);
        const int y1 = std::clamp(int(std::ceil((vis.bottom() + 1 - place.top()) * sy)), 0, pic.rows);
        if (x1 - x0 > 1 && y1 - y0 > 1)
        {
            cv::Mat part;
            cv::resize(pic(cv::Rect(x0, y0, x1 - x0, y1 - y0)), part, cv::Size(vis.width(), vis.height()),
                       0, 0, cv::INTER_LINEAR);
            // The QImage borrows the pixels of part and copies nothing, so part must live until
            // drawImage returns. The format expects three bytes per pixel in OpenCV's blue, green,
            // red order, and the row step is passed because rows may be padded.
            const QImage img(part.data, part.cols, part.rows, int(part.step), QImage::Format_BGR888);
            pPainter->drawImage(vis.topLeft(), img);
        }
    }
    const QString sLabel = COverviewDrawing::PictureLabel(pEnt);
    double dX = pEnt->m_dX, dY = pEnt->m_dY;
    if (pEnt->m_pGroundPt)
    {
        dX = pEnt->m_pGroundPt->m_dX;
        dY = pEnt->m_pGroundPt->m_dY;
    }
    int nXWin = 0, nYWin = 0;
    if (!sLabel.isEmpty() && CadCoordModelToWin(ov.m_hDrawing, dX, dY, &nXWin, &nYWin))
    {
        pPainter->setFont(LabelFont());
        pPainter->setPen(UiColorFromRef(CadGetColor(CadEntityGetColor(pEnt->m_hEnt))));
        const int nWidth = pPainter->fontMetrics().horizontalAdvance(sLabel);
        // Centres the text 20 pixels right of the point with its baseline 13 pixels above it. A
        // label 60 wide starts at nXWin - 10 and ends at nXWin + 50.
        pPainter->drawText(QPoint(nXWin + 20 - nWidth / 2, nYWin - 13), sLabel);
    }
}

// Splits image requests by id: from FirstThumbnailId upwards they are image thumbnails, below it
// they are pictures of ground points. An id without an owner leaves the return value unset.
void OnOverviewDrawImage(VDWG hDrawing, QPainter* pPainter, int nClipLeft, int nClipTop, int nClipRight,
                         int nClipBottom, int nImageId, int nLeft, int nBottom, int nWidth, int nHeight)
{
    COverviewDrawing* pOv = COverviewDrawing::FromDrawing(hDrawing);
    if (!pOv || !pOv->GetOwner() || !pPainter)
        return;
    // The clip's right and bottom edges are exclusive, while a QRect made from two points includes
    // both. A clip of 0 to 100 becomes 0 to 99, which is again 100 pixels wide.
    const QRect clip(QPoint(nClipLeft, nClipTop), QPoint(nClipRight - 1, nClipBottom - 1));
    // The placement arrives by its bottom edge, and QRect wants the top: bottom 300 with height
    // 100 gives top 200.
    const QRect place(nLeft, nBottom - nHeight, nWidth, nHeight);
    if (nImageId >= COverviewDrawing::FirstThumbnailId)
    {
        const auto& thumbs = pOv->GetOwner()->m_mapThumbnailImages;
        const auto it = thumbs.find(nImageId);
        if (it != thumbs.end() && it->second && it->second->m_pOverview)
            CadSetReturnInt(DrawThumbnail(it->second, pPainter, clip, place));
        return;
    }
    if (CEntGroundPt* pEnt = pOv->FindPictureOwner(nImageId))
    {
        DrawPicture(*pOv, pEnt, pPainter, clip, place);
        CadSetReturnInt(1);
    }
}

void OnOverviewMouseDown(VDWG hDrawing, int nButton, int, int nXWin, int nYWin, double, double)
{
    if (COverviewDrawing* pOv = COverviewDrawing::FromDrawing(hDrawing))
        if (pOv->OnMouseDown(hDrawing, nButton, nXWin, nYWin).ArmsFlash())
            pOv->ArmFlash();
}

void OnOverviewMouseMove(VDWG hDrawing, int, int, int, int, double dX, double dY)
{
    COverviewDrawing* pOv = COverviewDrawing::FromDrawing(hDrawing);
    if (!pOv)
        return;
    // Gives the drawing window the keyboard focus as soon as the mouse moves over it, and only
    // when it lacks it, so that the focus is not set again at every move.
    if (VHWND hWnd = CadGetWindow(hDrawing); hWnd && !hWnd->hasFocus())
        CadWndSetFocus(hWnd);
    if (pOv->GetOwner())
        pOv->GetOwner()->Ui()->ShowCursorPosition(COverviewDrawing::CursorPositionText(dX, dY));
}

void OnOverviewEntDisplay(VDWG hDrawing, VHANDLE hEntity, void*)
{
    if (COverviewDrawing* pOv = COverviewDrawing::FromDrawing(hDrawing))
        pOv->DisplayEntity(hDrawing, hEntity);
}

void OnOverviewView(VDWG, double, double, double, double) {}
} // namespace

// The index of a name is also the index of its layer in m_hResidualLayers, so reordering this list
// changes which handle belongs to which layer.
const char* const COverviewDrawing::ResidualLayerNames[10] = {
    "TPResXYEllipse", "TPResXYVector",  "GCPResXYEllipse", "GCPResZCircle",  "GCPResXYVector",
    "GCPResZVector",  "CPResXYEllipse", "CPResZCircle",    "CPResXYVector", "CPResZVector",
};

COverviewDrawing::COverviewDrawing() : m_pFlashTimer(std::make_unique<QTimer>())
{
    m_pFlashTimer->setSingleShot(true);
    m_pFlashTimer->setInterval(kFlashMs);
    // Capturing this is sound because the timer is a member and is destroyed together with the
    // object.
    m_pFlashTimer->callOnTimeout([this] { DeselectAll(); });
}

COverviewDrawing::~COverviewDrawing()
{
    DestroyDrawing();
}

COverviewDrawing* COverviewDrawing::Current()
{
    return g_pCurrent;
}

COverviewDrawing* COverviewDrawing::FromDrawing(VDWG hDrawing)
{
    // The test for a non-zero handle keeps a callback with handle 0 from matching an object whose
    // drawing has not been created or is already deleted.
    return (g_pCurrent && hDrawing && g_pCurrent->m_hDrawing == hDrawing) ? g_pCurrent : nullptr;
}

// Returns 0 and changes nothing when a drawing already exists or the owner is null, otherwise 1.
// The settings and commands come after the layers, and RegisterCommands needs m_hDrawing to be
// set.
int COverviewDrawing::CreateDrawing(CProjectState* pOwner)
{
    if (m_hDrawing || !pOwner)
        return 0;
    m_pOwner = pOwner;
    m_hDrawing = CadCreate();
    CadMenuClear(3);
    CadSetParam(1, 0);
    CadSetParam(3, 1);
    CadSetParam(2, 5);
    CadSetParam(13, 1);
    CadSetParam(12, 0);

    auto add = [this](const char* szName, int nWeight) {
        return CadAddLayer(m_hDrawing, QString::fromLatin1(szName), kLayerColor, kLayerLineType, nWeight);
    };
    m_hLayerTp = add("TP", CAD_LWEIGHT_DEFAULT);
    m_hLayerCp = add("CP", 30);
    m_hLayerGcp = add("GCP", 30);
    m_hLayerCpImages = add("CP_Images", 30);
    m_hLayerGcpImages = add("GCP_Images", 30);
    MoveLayerToLastLevel(m_hDrawing, m_hLayerGcpImages);
    MoveLayerToLastLevel(m_hDrawing, m_hLayerCpImages);
    // Added in the order of the creation, kept in member order.
    static const int kAddOrder[10] = {0, 1, 6, 7, 8, 9, 2, 3, 4, 5};
    // The order of adding differs from the order of the names: tie point layers (0, 1), then check
    // point layers (6 to 9), then GCP layers (2 to 5). Each index must occur once in the list, or
    // a layer handle would stay unset.
    for (int i : kAddOrder)
        m_hResidualLayers[i] = add(ResidualLayerNames[i], CAD_LWEIGHT_DEFAULT);

    CadPutLwDisplay(m_hDrawing, 1);
    CadRegen(m_hDrawing);
    ReadQualitySettings();
    RegisterCommands();
    // Published last: until here FromDrawing does not return this object, so callbacks raised
    // while the drawing is being built do not reach it half made.
    m_pOwner->m_pOverview = this;
    g_pCurrent = this;
    return 1;
}

// May be called repeatedly and without a drawing; the destructor relies on that. The timer stops
// first so that no deselection is left pending.
void COverviewDrawing::DestroyDrawing()
{
    m_pFlashTimer->stop();
    if (m_hDrawing)
    {
        // The running command is cancelled while the drawing and the current object are still
        // valid, since its procedures may use both. Deleting first would leave it working on a
        // dead handle.
        CancelCommand();
        CadDelete(m_hDrawing);
    }
    m_hDrawing = 0;
    m_hLayerGcp = m_hLayerCp = m_hLayerTp = 0;
    m_hLayerGcpImages = m_hLayerCpImages = 0;
    std::fill(std::begin(m_hResidualLayers), std::end(m_hResidualLayers), VHANDLE(0));
    // The maps are keyed by entity handles of the deleted drawing, which mean nothing in a later
    // one.
    m_mapTpByHandle.clear();
    m_mapGcpByHandle.clear();
    m_mapCpByHandle.clear();
    // Clears the owner's pointer only if it still refers to this object, so that another overview
    // registered there in the meantime is left alone.
    if (m_pOwner && m_pOwner->m_pOverview == this)
        m_pOwner->m_pOverview = nullptr;
    m_pOwner = nullptr;
    if (g_pCurrent == this)
        g_pCurrent = nullptr;
}

// Each member's present value is passed as the default text for its key, so the members need
// sensible values beforehand. This only fills the members; ApplyQualitySettings hands them to the
// points.
void COverviewDrawing::ReadQualitySettings()
{
    auto readDouble = [](const char* szKey, double& dValue) {
        QString s;
        NVT_GetUserProfileString(kProfileSection, szKey, QString::number(dValue, 'f', 1), s, 64);
        NVT_StringToDouble(s, dValue);
    };
    auto readColor = [](const char* szKey, UiColorRef& cr) {
        QString s;
        NVT_GetUserProfileString(kProfileSection, szKey, QString::number(cr), s, 64);
        int n = 0;
        // Text that is not an integer leaves the colour as it was.
        if (NVT_StringToInt(s, n))
            cr = UiColorRef(n);
    };
    readDouble("TiePointsHighQualityThreshold", m_dTpHighThreshold);
    readDouble("TiePointsMiddleQualityThreshold", m_dTpMiddleThreshold);
    readColor("TiePointsHighQualityColor", m_crTpColors[0]);
    readColor("TiePointsMiddleQualityColor", m_crTpColors[1]);
    readColor("TiePointsLowQualityColor", m_crTpColors[2]);
    readDouble("GCPsHighQualityThreshold", m_dGcpHighThreshold);
    readDouble("GCPsMiddleQualityThreshold", m_dGcpMiddleThreshold);
    readColor("GCPsHighQualityColor", m_crGcpColors[0]);
    readColor("GCPsMiddleQualityColor", m_crGcpColors[1]);
    readColor("GCPsLowQualityColor", m_crGcpColors[2]);
    // Fixed and not read from the profile. The three bytes are equal, so it is a grey whatever
    // their order.
    m_crNoQuality = 0x808080;
}

// Does nothing before the drawing exists. Procedures and cursors may therefore be set early: they
// are kept in members, and CreateDrawing registers them later.
void COverviewDrawing::RegisterCommands()
{
    if (!m_hDrawing)
        return;
    struct
    {
        int nId;
        const char* szName;
        const char* szAlias;
        const QCursor* pCursor;
    } const commands[] = {
        {CMD_COLLIMATEGCP, "COLLIMATEGCP", "CGCP", nullptr},
        {CMD_COLLIMATECP, "COLLIMATECP", "CCP", nullptr},
        {CMD_ADDTP, "ADDTP", "ATP", &m_hCursorCmd},
        {CMD_REMOVETP, "REMOVETP", "RTP", &m_hCursorRemove},
        {CMD_ADDGP, "ADDGP", "AGP", &m_hCursorCmd},
    };
    for (const auto& c : commands)
    {
        CCommand cmd;
        if (const auto it = m_commands.find(c.nId); it != m_commands.end() && c.nId != CMD_COLLIMATECP)
            cmd = it->second;
        CadAddCommand(m_hDrawing, c.nId, QString::fromLatin1(c.szName), QString::fromLatin1(c.szAlias),
                      c.pCursor, cmd.proc ? cmd.proc : &NoCommand, cmd.drawProc);
    }
}

// Remembers the procedures and adds the whole command table again, so they survive a destroyed
// drawing and are registered in the next one.
void COverviewDrawing::SetCommand(int nId, CADCMDPROC proc, CADCMDDRAWPROC drawProc)
{
    m_commands[nId] = CCommand{proc, drawProc};
    RegisterCommands();
}

void COverviewDrawing::SetCommandCursors(const QCursor& cursorCmd, const QCursor& cursorRemove)
{
    m_hCursorCmd = cursorCmd;
    m_hCursorRemove = cursorRemove;
    RegisterCommands();
}

void COverviewDrawing::CancelCommand()
{
    if (m_hDrawing)
        CadExecute(m_hDrawing, CadGetWindow(m_hDrawing), CAD_CMD_CANCEL);
}

// Decides what a click means without acting on it. Another drawing, the middle button or a spot
// without an entity gives the default click. A hit entity gives at least Flash, and the left
// button on a point or on its picture raises that to a collimation.
COverviewClick COverviewDrawing::DecideMouseDown(VDWG hDrawing, int nButton, int nXWin, int nYWin) const
{
    COverviewClick click;
    if (hDrawing != m_hDrawing || !m_hDrawing || nButton == CAD_MOUSE_MIDDLE)
        return click;
    const VHANDLE hEnt = CadPickEntity(hDrawing, nXWin, nYWin);
    if (!hEnt)
        return click;
    click.m_action = COverviewClick::Flash;
    // A job holds points by pointer while it pumps events: measuring now could free them.
    if (m_pOwner && m_pOwner->m_bJobRunning)
        return click;
    const bool bLeft = nButton == CAD_MOUSE_LEFT;
    const int nType = CadEntityGetType(hEnt);
    if (nType == CAD_ENT_CUSTOM)
    {
        if (const auto it = m_mapGcpByHandle.find(hEnt); it != m_mapGcpByHandle.end())
        {
            if (bLeft)
                click = {COverviewClick::CollimateGcp, it->second, nullptr, nullptr};
        }
        else if (const auto itCp = m_mapCpByHandle.find(hEnt); itCp != m_mapCpByHandle.end())
        {
            if (bLeft)
                click = {COverviewClick::CollimateCp, nullptr, itCp->second, nullptr};
        }
        else if (const auto itTp = m_mapTpByHandle.find(hEnt); itTp != m_mapTpByHandle.end() && bLeft)
            click = {COverviewClick::CollimateTp, nullptr, nullptr, itTp->second};
    }
    else if (nType == CAD_ENT_IMAGEPLACE && bLeft)
    {
        // The placement's id tells what it shows; thumbnails, with ids from FirstThumbnailId
        // upwards, keep the plain flash.
        const int nId = CadImagePlaceGetID(hEnt);
        if (nId < FirstThumbnailId)
        {
            CEntGroundPt* pGround = FindPictureOwner(nId);
            // Finding a point by id is not enough: the clicked entity must also be that point's
            // present picture, so a placement that merely carries the same id does not start a
            // measurement.
            if (pGround && pGround->m_hPictureEnt == hEnt)
            {
                // The sign picks the type to cast to and must agree with FindPictureOwner, which
                // takes ids from 0 upwards from the GCP map and negative ids from the check point
                // map.
                if (nId >= 0)
                    click = {COverviewClick::CollimateGcp, static_cast<CEntGCP*>(pGround), nullptr, nullptr};
                else
                    click = {COverviewClick::CollimateCp, nullptr, static_cast<CEntCP*>(pGround), nullptr};
            }
        }
    }
    return click;
}

// Carries out the decision and returns it, so that the caller can see whether to arm the flash.
// Without m_pActions the click is only classified.
COverviewClick COverviewDrawing::OnMouseDown(VDWG hDrawing, int nButton, int nXWin, int nYWin)
{
    COverviewClick click = DecideMouseDown(hDrawing, nButton, nXWin, nYWin);
    if (!m_pActions)
        return click;
    switch (click.m_action)
    {
    case COverviewClick::CollimateGcp:
        m_pActions->CollimateGcp(click.m_pGcp);
        break;
    case COverviewClick::CollimateCp:
        m_pActions->CollimateCp(click.m_pCp);
        break;
    case COverviewClick::CollimateTp:
        // The tie point is passed as an array of one that lies in the local click, so the pointer
        // is valid only during the call.
        m_pActions->CollimateTp(&click.m_pTp, 1);
        break;
    default:
        break;
    }
    return click;
}

QString COverviewDrawing::CursorPositionText(double dX, double dY)
{
    return QString::asprintf("%.3f, %.3f", dX, dY);
}

// Draws the entity if it is a tie point, GCP or check point of this drawing, or else the owner's
// highlight circle. False means that the handle belongs to none of them and nothing was drawn.
bool COverviewDrawing::DisplayEntity(VDWG hDrawing, VHANDLE hEntity)
{
    if (hDrawing != m_hDrawing || !hEntity)
        return false;
    CEntBundlePt* pEnt = nullptr;
    if (const auto it = m_mapTpByHandle.find(hEntity); it != m_mapTpByHandle.end())
        pEnt = it->second;
    else if (const auto itG = m_mapGcpByHandle.find(hEntity); itG != m_mapGcpByHandle.end())
        pEnt = itG->second;
    else if (const auto itC = m_mapCpByHandle.find(hEntity); itC != m_mapCpByHandle.end())
        pEnt = itC->second;
    if (pEnt)
    {
        pEnt->Draw();
        return true;
    }
    // hEntity is known to be non-zero here, so a highlight circle that has no entity cannot match
    // by accident.
    if (m_pOwner && m_pOwner->m_highlightCircle.m_hHighlightEnt == hEntity)
    {
        m_pOwner->m_highlightCircle.Draw();
        return true;
    }
    return false;
}

// Maps a picture id to its point. Ids from 0 upwards are keys of the GCP map; negative ids are
// check points under key -1 - nId, so -1 is key 0 and -5 is key 4. The shift by one lets key 0
// exist in both maps.
CEntGroundPt* COverviewDrawing::FindPictureOwner(int nId) const
{
    if (!m_pOwner)
        return nullptr;
    if (nId >= 0)
    {
        const auto it = m_pOwner->m_mapGcpEnts.find(nId);
        return it != m_pOwner->m_mapGcpEnts.end() ? it->second : nullptr;
    }
    const auto it = m_pOwner->m_mapCheckPointEnts.find(-1 - nId);
    return it != m_pOwner->m_mapCheckPointEnts.end() ? it->second : nullptr;
}

QString COverviewDrawing::PictureLabel(const CEntGroundPt* pEnt)
{
    if (!pEnt || !pEnt->m_pGroundPt)
        return {};
    // The cut comes after decoding and counts QString's 16-bit units, not bytes, so it cannot
    // split a UTF-8 sequence.
    return QString::fromUtf8(pEnt->m_pGroundPt->m_point.m_szName).left(127);
}

void COverviewDrawing::ApplyColorMode(int nMode)
{
    if (m_pOwner)
    {
        for (auto& [nId, pEnt] : m_pOwner->m_mapTiePointEnts)
            pEnt->SetColorMode(nMode);
        for (auto& [nId, pEnt] : m_pOwner->m_mapGcpEnts)
            pEnt->SetColorMode(nMode);
        for (auto& [nId, pEnt] : m_pOwner->m_mapCheckPointEnts)
            pEnt->SetColorMode(nMode);
    }
    CadRegen(m_hDrawing);
}

// Hands the thresholds and colours held in the members to the points that exist now. Colours are
// first converted by CadSeekColor, once per set and not once per point.
void COverviewDrawing::ApplyQualitySettings()
{
    if (m_pOwner)
    {
        const int tp[3] = {CadSeekColor(m_crTpColors[0]), CadSeekColor(m_crTpColors[1]),
                           CadSeekColor(m_crTpColors[2])};
        const int gcp[3] = {CadSeekColor(m_crGcpColors[0]), CadSeekColor(m_crGcpColors[1]),
                            CadSeekColor(m_crGcpColors[2])};
        for (auto& [nId, pEnt] : m_pOwner->m_mapTiePointEnts)
        {
            pEnt->SetThresholds(m_dTpHighThreshold, m_dTpMiddleThreshold);
            pEnt->SetColors(tp[0], tp[1], tp[2]);
        }
        // GCPs and check points share the GCP thresholds and colours; only tie points have their
        // own.
        auto apply = [&](CEntBundlePt* pEnt) {
            pEnt->SetThresholds(m_dGcpHighThreshold, m_dGcpMiddleThreshold);
            pEnt->SetColors(gcp[0], gcp[1], gcp[2]);
        };
        for (auto& [nId, pEnt] : m_pOwner->m_mapGcpEnts)
            apply(pEnt);
        for (auto& [nId, pEnt] : m_pOwner->m_mapCheckPointEnts)
            apply(pEnt);
    }
    CadRegen(m_hDrawing);
}

void COverviewDrawing::ShowFootprints(int bShow)
{
    if (!m_hDrawing || !m_pOwner)
        return;
    for (CTRImage* pImage : m_pOwner->m_images)
        CadEntityPutVisible(pImage->m_hFootprint, bShow ? 1 : 0);
    CadUpdate(m_hDrawing);
}

void COverviewDrawing::ShowImagePreviews(int bShow)
{
    if (!m_hDrawing || !m_pOwner)
        return;
    for (CTRImage* pImage : m_pOwner->m_images)
        CadEntityPutVisible(pImage->m_hThumbnail, (bShow && pImage->m_bUse) ? 1 : 0);
    // bShow alone does not bring a thumbnail back: an image whose m_bUse is off stays hidden.
    // ShowFootprints makes no such distinction.
    CadUpdate(m_hDrawing);
}

void COverviewDrawing::DeselectAll()
{
    if (!m_hDrawing)
        return;
    CadSelectEntity(m_hDrawing, 0, 0);
    CadUpdate(m_hDrawing);
}

void COverviewDrawing::ArmFlash()
{
    // Starting a running timer restarts it, so a second click 200 ms after the first moves the
    // deselection to 450 ms after the first.
    m_pFlashTimer->start();
}

bool COverviewDrawing::IsFlashArmed() const
{
    return m_pFlashTimer->isActive();
}

// Fills the polygons with a translucent colour and then strokes their outlines. The fills all come
// first, so no polygon's fill tints the outline of another.
void COverviewDrawing::PaintFootprint(QPainter* pPainter, const double* pXY, const int* pCounts, int nPolygons,
                                      UiColorRef crColor)
{
    std::vector<QPolygonF> polygons;
    polygons.reserve(size_t(std::max(nPolygons, 0)));
    // The vertices of all polygons lie one after another in pXY as x, y pairs, so k runs on and is
    // not reset. With counts 4 and 3 the second polygon starts at k = 4, which is pXY[8].
    for (int i = 0, k = 0; i < nPolygons; ++i)
    {
        QPolygonF poly;
        poly.reserve(pCounts[i]);
        for (int j = 0; j < pCounts[i]; ++j, ++k)
            poly.append(QPointF(pXY[2 * k], pXY[2 * k + 1]));
        polygons.push_back(std::move(poly));
    }
    QColor fill = UiColorFromRef(crColor);
    // An alpha of 40 out of 255 is about 16 percent, so what lies under the footprint still shows
    // through.
    fill.setAlpha(40);
    // Kept because filling needs Qt::NoPen, while the outlines need the pen the painter came with.
    const QPen pen = pPainter->pen();
    pPainter->setPen(Qt::NoPen);
    pPainter->setBrush(fill);
    for (const QPolygonF& poly : polygons)
        pPainter->drawPolygon(poly, Qt::OddEvenFill);
    // Outlines closed, in the painter's pen (the entity's colour and width).
    pPainter->setPen(pen);
    pPainter->setBrush(Qt::NoBrush);
    for (const QPolygonF& poly : polygons)
        pPainter->drawPolygon(poly);
}

// The registration names no drawing, so each handler has to sort out by handle which events
// concern the overview. It may run before a drawing exists, since FromDrawing then finds nothing.
void COverviewDrawing::InstallCallbacks()
{
    CadOnEventPolyFill(&OnOverviewPolyFill, 0);
    CadOnEventMouseDown(&OnOverviewMouseDown);
    CadOnEventMouseMove(&OnOverviewMouseMove);
    CadOnEventCEntDisplay(&OnOverviewEntDisplay);
    CadOnEventView(&OnOverviewView);
    CadOnEventDrawImage(&OnOverviewDrawImage);
}
