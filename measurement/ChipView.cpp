/*
 * Shows one image chip with a labelled point in a CAD drawing and passes mouse and key events to a
 * listener. ShowChip places an empty image frame and the point; the picture itself is painted on
 * demand by OnDrawImage through PaintChip. The CAD callbacks are process-wide, so a file-level
 * pointer names the view that receives them, and each handler looks it up through Active. The
 * displayed picture is borrowed: it must stay alive until it is replaced or Clear is called.
 */
#include "measurement/ChipView.h"

#include <opencv2/imgproc.hpp>

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace
{
constexpr unsigned int kLayerLineType = 0xEE6BA7FD; // the line-type value of all the program's layers
CChipView* g_pActiveChipView = nullptr;              // the chip view that owns the callbacks
constexpr double kLabelPixels = 14.0;                // height of the point's label on screen
}

CChipView::CChipView()
{
    m_hDrawing = CadCreate();
    CadPutPointSize(m_hDrawing, -2.0);
    CadPutReadOnly(m_hDrawing, 1);
    CadMenuClear(3);
    // The label in screen pixels: in chip units it grew with the zoom over the area it marks.
    const VHANDLE hStyle = CadAddPntStyle(m_hDrawing, "PT", 0, 1.0, "Courier New", -kLabelPixels, 1.0);
    m_nPointStyle = CadPntStyleGetID(hStyle);
    const VHANDLE hImage = CadAddLayer(m_hDrawing, "Image", 7, kLayerLineType, CAD_LWEIGHT_DEFAULT);
    const VHANDLE hPoint = CadAddLayer(m_hDrawing, "Point", 3, kLayerLineType, CAD_LWEIGHT_DEFAULT);
    CadLayerPutLock(hImage, 1);
    CadLayerPutLock(hPoint, 1);
    m_nImageLayer = CadLayerGetID(hImage);
    m_nPointLayer = CadLayerGetID(hPoint);
}

CChipView::~CChipView()
{
    // The window and callbacks refer to the drawing, so they go first.
    DetachWindow();
    CadDelete(m_hDrawing);
}

bool CChipView::AttachWindow(QWidget* pHost, int nX, int nY, int nWidth, int nHeight)
{
    m_hWnd = CadWndCreate(m_hDrawing, pHost, 0, nX, nY, nWidth, nHeight);
    // On failure nothing has been registered, so a view that was active before keeps its
    // callbacks.
    if (!m_hWnd)
        return false;
    // The view attached last takes over all callbacks; an earlier one still has its window but
    // gets no more events.
    g_pActiveChipView = this;
    CadOnEventDrawImage(&CChipView::OnDrawImage);
    CadOnEventMouseMove(&CChipView::OnMouseMove);
    CadOnEventMouseDown(&CChipView::OnMouseDown);
    CadOnEventKeyDown(&CChipView::OnKeyDown);
    // Starts at one drawing unit per window pixel with the origin in the middle: 400 x 300 shows x
    // from -200 to 200 and y from 150 down to -150.
    CadViewRect(m_hDrawing, m_hWnd, -nWidth / 2.0, nHeight / 2.0, nWidth / 2.0, -nHeight / 2.0);
    return true;
}

void CChipView::DetachWindow()
{
    // Only the current owner removes the callbacks; a view replaced by a later one must not cut
    // that one off.
    if (g_pActiveChipView == this) {
        g_pActiveChipView = nullptr;
        CadOnEventDrawImage(nullptr);
        CadOnEventMouseMove(nullptr);
        CadOnEventMouseDown(nullptr);
        CadOnEventKeyDown(nullptr);
    }
    if (m_hWnd)
        CadWndDestroy(m_hWnd);
    // Null marks the view as detached, so the destructor may run after an explicit detach without
    // destroying the window twice.
    m_hWnd = nullptr;
}

CChipView* CChipView::Active(VDWG hDrawing)
{
    // Comparing the drawing filters out events raised by other drawings, which arrive through the
    // same callbacks.
    return g_pActiveChipView && g_pActiveChipView->m_hDrawing == hDrawing ? g_pActiveChipView : nullptr;
}

void CChipView::Clear()
{
    if (m_hImagePlace)
        CadEntityErase(m_hImagePlace, 1);
    if (m_hPointEnt)
        CadEntityErase(m_hPointEnt, 1);
    CadPurge(m_hDrawing, 3);
    m_hImagePlace = 0;
    m_hPointEnt = 0;
    m_pDisplay = nullptr;
}

void CChipView::ShowChip(const cv::Mat* pDisplay, int nWidth, int nHeight, double dGsd, double dU, double dV,
                         int nColor, const QString& sText)
{
    // Must come before the new values are stored, because it also resets the display pointer.
    Clear();
    m_dGsd = dGsd;
    m_pDisplay = pDisplay;
    // The resolution is given as pixels per unit, the inverse of the GSD, so dGsd must not be
    // zero. ChipToDrawing below reads the height from this placement, which therefore has to exist
    // first.
    m_hImagePlace = CadAddImagePlace(m_hDrawing, 100, nWidth, nHeight, 0.0, 0.0, 0.0, 1.0 / dGsd);
    CadEntityPutLayerID(m_hImagePlace, m_hDrawing, m_nImageLayer);
    double dX = 0.0, dY = 0.0;
    ChipToDrawing(dU, dV, dX, dY);
    m_hPointEnt = CadAddPoint(m_hDrawing, dX, dY, 0.0);
    CadEntityPutLayerID(m_hPointEnt, m_hDrawing, m_nPointLayer);
    CadEntityPutColor(m_hPointEnt, nColor);
    CadPointPutStyleID(m_hPointEnt, m_nPointStyle);
    CadPointPutText(m_hPointEnt, sText);
    CenterOn(dX, dY);
    CadRegen(m_hDrawing);
}

// Swaps only the pixels; placement, point and view stay. The new picture may have another pixel
// size, since PaintChip derives its zoom from the picture's own columns.
void CChipView::SetDisplay(const cv::Mat* pDisplay)
{
    m_pDisplay = pDisplay;
    if (m_hWnd)
        CadWndRedraw(m_hWnd);
}

void CChipView::DrawingToChip(double dX, double dY, double& dU, double& dV) const
{
    // Chip position u is the centre of chip pixel u, which covers drawing [u, u + 1) x GSD: the
    // models and the search count image positions the same way.
    const double dTop = m_hImagePlace ? CadEntityGetTop(m_hImagePlace) : 0.0;
    dU = dX / m_dGsd - 0.5;
    dV = (dTop - dY) / m_dGsd - 0.5;
}

void CChipView::ChipToDrawing(double dU, double dV, double& dX, double& dY) const
{
    int nW = 0, nH = 0;
    CadImagePlaceGetSize(m_hImagePlace, &nW, &nH);
    dX = (dU + 0.5) * m_dGsd;
    dY = (nH - dV - 0.5) * m_dGsd;
}

bool CChipView::GetPoint(double& dX, double& dY) const
{
    double dZ = 0.0;
    return m_hPointEnt && CadPointGetCoord(m_hPointEnt, &dX, &dY, &dZ);
}

// Does not redraw; the move becomes visible with a later Update.
void CChipView::PutPoint(double dX, double dY)
{
    CadPointPutCoord(m_hPointEnt, dX, dY, 0.0);
}

void CChipView::PutPointColor(int nColor)
{
    CadEntityPutColor(m_hPointEnt, nColor);
    CadUpdate(m_hDrawing);
}

// The step is taken in window pixels, so it gets finer as the view is zoomed in: at 4 screen
// pixels per chip pixel, one step is a quarter of a chip pixel. Window coordinates are whole
// numbers, so the point also snaps to the pixel grid, and a positive nDy moves it down the screen.
bool CChipView::MovePointByPixels(int nDx, int nDy)
{
    double dX = 0.0, dY = 0.0;
    int nX = 0, nY = 0;
    if (!GetPoint(dX, dY) || !CadCoordModelToWin(m_hDrawing, dX, dY, &nX, &nY))
        return false;
    if (!CadCoordWinToModel(m_hDrawing, nX + nDx, nY + nDy, &dX, &dY))
        return false;
    PutPoint(dX, dY);
    return true;
}

// Keeps the zoom by measuring the visible extent and laying it around the new centre: a view from
// 0 to 100 centred on 70 becomes 20 to 120.
void CChipView::CenterOn(double dX, double dY)
{
    if (!m_hWnd)
        return;
    double dLeft = 0.0, dTop = 0.0, dRight = 0.0, dBottom = 0.0;
    const QRect rc = m_hWnd->rect();
    CadCoordWinToModel(m_hDrawing, rc.left(), rc.top(), &dLeft, &dTop);
    // left + width is used because QRect::right() is one pixel short of the edge.
    CadCoordWinToModel(m_hDrawing, rc.left() + rc.width(), rc.top() + rc.height(), &dRight, &dBottom);
    const double dHalfW = std::abs(dRight - dLeft) / 2.0, dHalfH = std::abs(dTop - dBottom) / 2.0;
    CadViewRect(m_hDrawing, m_hWnd, dX - dHalfW, dY + dHalfH, dX + dHalfW, dY - dHalfH);
}

void CChipView::Zoom(int nCommand)
{
    CadExecute(m_hDrawing, m_hWnd, nCommand);
}

void CChipView::Update()
{
    CadUpdate(m_hDrawing);
}

// Returns 1 when drawn, 0 when there was something to show but it could not be drawn, and -1 when
// there is nothing to paint here; OnDrawImage passes on only 0 and 1.
int CChipView::PaintChip(QPainter* pPainter, const cv::Mat& picture, int nClipLeft, int nClipTop, int nClipRight,
                         int nClipBottom, int nLeft, int nBottom, int nWidth, int nHeight)
{
    if (picture.empty() || nWidth <= 0 || nHeight <= 0)
        return -1;
    const int nTop = nBottom - nHeight;
    const QRect placement(nLeft, nTop, nWidth, nHeight);
    // QRect's corner points are inclusive, while the clip's right and bottom are treated as
    // exclusive.
    const QRect clip(QPoint(nClipLeft, nClipTop), QPoint(nClipRight - 1, nClipBottom - 1));
    if (!clip.intersects(placement))
        return -1;
    // Taken from the width alone and used for rows too, so the placement must have the picture's
    // proportions.
    const double dZoom = double(nWidth) / picture.cols;
    // The picture's pixels under the clip rectangle, measured from the placement's corner, so a
    // repaint of any part of the window covers that part whole; one more on each side keeps the
    // border of the enlargement outside the clip rectangle.
    const int nCol0 = std::max(0, int(std::floor((nClipLeft - nLeft) / dZoom)) - 1);
    const int nRow0 = std::max(0, int(std::floor((nClipTop - nTop) / dZoom)) - 1);
    // With zoom 4, the placement at 0 and a clip from 40 to 80, columns 9 to 21 are taken: 13
    // columns, 52 screen pixels wide, starting at 36.
    const int nCol1 = std::min(picture.cols, int(std::floor((nClipRight - nLeft) / dZoom)) + 2);
    const int nRow1 = std::min(picture.rows, int(std::floor((nClipBottom - nTop) / dZoom)) + 2);
    if (nCol0 >= nCol1 || nRow0 >= nRow1)
        return -1;
    if (nCol1 - nCol0 < 2 || nRow1 - nRow0 < 2)
        return 0;
    const int nOutW = int(std::lround((nCol1 - nCol0) * dZoom));
    const int nOutH = int(std::lround((nRow1 - nRow0) * dZoom));
    if (nOutW < 1 || nOutH < 1)
        return 0;
    // Screen pixel x shows the picture at its own centre: picture column (x + 0.5 - left) / zoom - 0.5,
    // so picture pixel j is drawn centred where the placement puts (j + 0.5) x zoom, whatever part
    // is repainted. (A resize to the rounded output size would stretch the part by up to a pixel.)
    const int nOutX = int(std::lround(nCol0 * dZoom)) + nLeft, nOutY = int(std::lround(nRow0 * dZoom)) + nTop;
    // Maps output pixels to source pixels, which is why WARP_INVERSE_MAP is set. In the example
    // above the offset is 36.5 / 4 - 0.5 - 9 = -0.375, so the first output column falls just
    // outside the part and BORDER_REPLICATE fills it.
    const cv::Matx23d toPicture(1.0 / dZoom, 0.0, (nOutX - nLeft + 0.5) / dZoom - 0.5 - nCol0, 0.0, 1.0 / dZoom,
                                (nOutY - nTop + 0.5) / dZoom - 0.5 - nRow0);
    cv::Mat enlarged;
    try {
        cv::warpAffine(picture(cv::Rect(nCol0, nRow0, nCol1 - nCol0, nRow1 - nRow0)), enlarged, toPicture,
                       cv::Size(nOutW, nOutH), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    }
    catch (const cv::Exception&) {
        return 0;
    }
    if ((enlarged.type() != CV_8UC3 && enlarged.type() != CV_8UC1) || !pPainter || !pPainter->isActive())
        return 0;
    // The QImage only wraps the matrix's buffer, so enlarged must live until drawImage returns;
    // the step is passed because rows may be padded.
    const QImage image(enlarged.data, enlarged.cols, enlarged.rows, int(enlarged.step),
                       enlarged.channels() == 1 ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    pPainter->drawImage(QPoint(nOutX, nOutY), image);
    return 1;
}

void CChipView::OnDrawImage(VDWG hDrawing, QPainter* pPainter, int nClipLeft, int nClipTop, int nClipRight,
                            int nClipBottom, int, int nLeft, int nBottom, int nWidth, int nHeight)
{
    CChipView* pView = Active(hDrawing);
    if (!pView || !pView->m_pDisplay || pView->m_pDisplay->empty())
        return;
    const int nResult = PaintChip(pPainter, *pView->m_pDisplay, nClipLeft, nClipTop, nClipRight, nClipBottom, nLeft,
                                  nBottom, nWidth, nHeight);
    // For -1 no return value is set.
    if (nResult >= 0)
        CadSetReturnInt(nResult);
}

// Focus follows the mouse, so keys reach this view without a click, which would count as a
// measurement.
void CChipView::OnMouseMove(VDWG hDrawing, int, int, int, int, double, double)
{
    if (CChipView* pView = Active(hDrawing))
        CadWndSetFocus(CadGetWindow(pView->m_hDrawing));
}

void CChipView::OnMouseDown(VDWG hDrawing, int nButton, int, int, int, double dX, double dY)
{
    CChipView* pView = Active(hDrawing);
    // Other buttons, or a view without a listener, leave the engine's own handling in place.
    if (!pView || !pView->m_pListener || (nButton != CAD_MOUSE_LEFT && nButton != CAD_MOUSE_RIGHT))
        return;
    pView->m_pListener->OnChipMouseDown(nButton, dX, dY);
    CadSetReturnInt(1); // measuring clicks neither select nor pan
}

void CChipView::OnKeyDown(VDWG hDrawing, int nVirtKey, int)
{
    CChipView* pView = Active(hDrawing);
    if (pView && pView->m_pListener)
        pView->m_pListener->OnChipKeyDown(nVirtKey);
}
