/*
 * Gives the CAD tests a drawing handle with a fixed lifetime and a way to feed input to a widget.
 * A ScopedDrawing converts to VDWG, so it can be passed straight to the Cad functions and is
 * deleted when its scope ends. The event functions build a Qt event on the stack and deliver it
 * with sendEvent, so the widget has handled it when they return.
 */
#pragma once

// Small helpers of the CAD engine tests: a drawing freed at scope end, callbacks cleared, and
// synthetic mouse and key events sent straight to a view.

#include "cad/cad.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

struct ScopedDrawing
{
    VDWG h = CadCreate();
    ~ScopedDrawing() { CadDelete(h); }
    operator VDWG() const { return h; }
};

inline void ClearCadCallbacks()
{
    CadOnEventPolyFill(nullptr);
    CadOnEventDrawImage(nullptr);
    CadOnEventMouseDown(nullptr);
    CadOnEventMouseUp(nullptr);
    CadOnEventMouseMove(nullptr);
    CadOnEventMouseWheel(nullptr);
    CadOnEventKeyDown(nullptr);
    CadOnEventCEntDisplay(nullptr);
    CadOnEventView(nullptr);
    CadOnEventLoadSave(nullptr);
}

inline void SendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button)
{
    // Qt expects the buttons still down after the event, so a release reports none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent ev(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

inline void Click(QWidget* w, QPointF pos, Qt::MouseButton button = Qt::LeftButton)
{
    SendMouse(w, QEvent::MouseButtonPress, pos, button);
    SendMouse(w, QEvent::MouseButtonRelease, pos, button);
}

inline void MoveTo(QWidget* w, QPointF pos)
{
    QMouseEvent ev(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

inline void PressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent ev(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &ev);
}
