#pragma once

// The view window of a drawing: paints it with QPainter, turns mouse and keys into the engine's
// callbacks, panning (middle button), wheel zoom, picking, and input for running commands.

#include "CadDraw.h"
#include "CadModel.h"

#include <QWidget>

class QKeyEvent;
class QLineEdit;
class QPainter;

class CCadView : public QWidget
{
    Q_OBJECT
public:
    CCadView(VDWG hDrawing, QWidget* pParent);

    VDWG DrawingHandle() const { return m_hDrawing; }

    /// Window pixels (y down) <-> model (y up).
    QPointF ToWin(double x, double y) const;
    cad::Vec3 ToModel(QPointF win) const;
    /// Model rectangle the drawing area shows.
    cad::Rect VisibleRect() const;
    int AreaWidth() const;
    int AreaHeight() const;

    void ViewRect(double l, double t, double r, double b);
    void ZoomExtents();
    void ZoomBy(double factor, QPointF aboutWin);
    /// Topmost entity under a window pixel; locked layers only when bLocked.
    VHANDLE PickAt(QPointF win, bool bLocked) const;
    /// Shows the command line when the drawing has user commands.
    void UpdateCommandLine();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct PaintPass;
    cad::DrawContext MakeDrawContext(PaintPass& pass, int nColor) const;
    // One painter per entity kind; false when a callback deleted the drawing.
    void PaintPoint(PaintPass& pass, const cad::Entity& e, int col);
    bool PaintPolyline(PaintPass& pass, const cad::Entity& e, int col);
    bool PaintImagePlace(PaintPass& pass, const cad::Entity& e, int col);
    bool PaintCustom(PaintPass& pass, cad::Entity& e, int col);
    void PaintOriginAxes(QPainter& p) const;
    void PaintCursorCross(QPainter& p) const;

    void ViewChanged();
    cad::Vec3 Snap(QPointF win) const;
    void RunCommandLine();
    /// Typed text and Enter go to the command line while no command waits; true when taken.
    bool TypeIntoCommandLine(const QKeyEvent& event);
    bool Alive() const { return cad::FindDrawing(m_hDrawing) != nullptr; }

    VDWG m_hDrawing;
    double m_dCx = 0.0, m_dCy = 0.0; // model point at the centre of the drawing area
    double m_dScale = 1.0;           // pixels per model unit
    bool m_bPanning = false;
    QPointF m_panStart;
    double m_dPanCx = 0.0, m_dPanCy = 0.0;
    bool m_bCursorIn = false;
    QPointF m_cursor;
    QLineEdit* m_pCommandLine = nullptr;
    cad::SymbolPainter m_symbols; // sprites and pens, kept between repaints
};

/// Built-in zoom commands (102, 103, 104) on the given window, else the drawing's window.
void ZoomViewOf(VDWG hDrawing, VHWND hWnd, int nCommand);
