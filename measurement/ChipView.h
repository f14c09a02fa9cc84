#pragma once

// An image chip on a CAD view: the chip as an image placement painted from an 8-bit picture,
// one point with a label on it, zoom, keys and mouse. The measurement dialog and the ground-point
// picking dialogs show their chips through it.

#include "cad/cad.h"

#include <opencv2/core.hpp>

#include <QString>

class QPainter;
class QWidget;

/// What the operator does on a chip view.
class IChipViewListener
{
public:
    virtual ~IChipViewListener() = default;
    /// A mouse press on the view; (dX, dY) in drawing units. Button: CAD_MOUSE_*.
    virtual void OnChipMouseDown(int nButton, double dX, double dY) = 0;
    /// A key pressed while the view has the focus (Windows virtual-key code).
    virtual void OnChipKeyDown(int nVirtKey) = 0;
};

/// One CAD drawing with the layers "Image" and "Point", the point style "PT", at most one image
/// placement (the chip) and one point entity. One drawing unit is `dUnitsPerPixel` chip pixels'
/// ground size: the chip lies with its lower-left corner at the origin, x to the right, y upwards.
/// Chip pixel (u, v) (v downwards from the chip's upper-left corner) covers drawing x from u x GSD
/// to (u + 1) x GSD, and chip position (u, v) is that pixel's centre, at drawing point
/// ((u + 0.5) x GSD, (chip height - v - 0.5) x GSD).
///
/// The drawing exists from construction; the view window only after AttachWindow. While a window
/// is attached the view's draw-image, mouse-move, mouse-down and key-down callbacks (process-wide
/// in the CAD engine) belong to this object; Detach clears them. At most one chip view has a
/// window at a time. User-interface thread only.
class CChipView
{
public:
    CChipView();
    CChipView(const CChipView&) = delete;
    CChipView& operator=(const CChipView&) = delete;
    /// Detaches and deletes the drawing.
    ~CChipView();

    VDWG Drawing() const { return m_hDrawing; }
    VHWND Window() const { return m_hWnd; }
    VHANDLE ImagePlace() const { return m_hImagePlace; }
    VHANDLE PointEntity() const { return m_hPointEnt; }
    /// Both the placement and the point exist: a chip is shown.
    bool HasChip() const { return m_hImagePlace != 0 && m_hPointEnt != 0; }

    /// Creates the view in pHost at (nX, nY), nWidth x nHeight pixels, installs the callbacks and
    /// shows one drawing unit per pixel with the origin in the middle. Returns false when the
    /// window cannot be created.
    bool AttachWindow(QWidget* pHost, int nX, int nY, int nWidth, int nHeight);
    /// Clears the four callbacks and destroys the window; the drawing stays.
    void DetachWindow();
    void SetListener(IChipViewListener* pListener) { m_pListener = pListener; }

    /// Removes the chip and its point (erased and purged).
    void Clear();
    /// Shows a chip of nWidth x nHeight pixels of dGsd metres, and the point at chip position
    /// (dU, dV) in colour nColor with the text. pDisplay (8-bit, 3 channels BGR or 1 grey, nWidth x
    /// nHeight; not owned, may be null) is what the view paints; it must live while shown.
    /// The view is centred on the point at the current scale.
    void ShowChip(const cv::Mat* pDisplay, int nWidth, int nHeight, double dGsd, double dU, double dV,
                  int nColor, const QString& sText);
    /// Replaces the picture painted for the chip (same rules as in ShowChip) and repaints.
    void SetDisplay(const cv::Mat* pDisplay);
    double Gsd() const { return m_dGsd; }

    /// Drawing point to chip pixel and back (see the class comment).
    void DrawingToChip(double dX, double dY, double& dU, double& dV) const;
    void ChipToDrawing(double dU, double dV, double& dX, double& dY) const;

    /// The point entity's drawing position; false without a point.
    bool GetPoint(double& dX, double& dY) const;
    void PutPoint(double dX, double dY);
    /// Colour index of the point; repaints.
    void PutPointColor(int nColor);
    /// Moves the point by whole screen pixels (y downwards). False without a point or a window.
    bool MovePointByPixels(int nDx, int nDy);
    /// Centres the view on a drawing point without changing the scale.
    void CenterOn(double dX, double dY);
    /// Zoom in (103) or out (104) of the CAD engine.
    void Zoom(int nCommand);
    void Update();

    /// Paints the visible part of a picture placed at window rectangle (left, bottom, width,
    /// height), enlarged by width / picture width, restricted to the clip rectangle
    /// (right and bottom exclusive). Returns -1 when nothing of the picture is in the clip
    /// rectangle (nothing painted, nothing to report), 0 when the visible part is under
    /// 2 x 2 picture pixels or cannot be drawn, 1 when drawn.
    static int PaintChip(QPainter* pPainter, const cv::Mat& picture, int nClipLeft, int nClipTop,
                         int nClipRight, int nClipBottom, int nLeft, int nBottom, int nWidth, int nHeight);

private:
    static void OnDrawImage(VDWG hDrawing, QPainter* pPainter, int nClipLeft, int nClipTop,
                            int nClipRight, int nClipBottom, int nImageId, int nLeft, int nBottom,
                            int nWidth, int nHeight);
    static void OnMouseMove(VDWG hDrawing, int nButton, int nFlags, int nXWin, int nYWin, double dX, double dY);
    static void OnMouseDown(VDWG hDrawing, int nButton, int nFlags, int nXWin, int nYWin, double dX, double dY);
    static void OnKeyDown(VDWG hDrawing, int nVirtKey, int nFlags);
    /// The chip view with a window whose drawing this is; null otherwise.
    static CChipView* Active(VDWG hDrawing);

    VDWG m_hDrawing = 0;
    VHWND m_hWnd = nullptr;
    int m_nPointStyle = -1;
    int m_nImageLayer = -1;
    int m_nPointLayer = -1;
    VHANDLE m_hImagePlace = 0;
    VHANDLE m_hPointEnt = 0;
    double m_dGsd = 1.0;
    const cv::Mat* m_pDisplay = nullptr;
    IChipViewListener* m_pListener = nullptr;
};
