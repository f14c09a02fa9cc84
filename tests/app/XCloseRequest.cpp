/*
 * Opens its own connection to the X server and sends the close message from there, as a client
 * separate from Qt's.
 */
#include "XCloseRequest.h"

// Xlib's macros (None, Bool, Status) stay in this file.
#include <X11/Xlib.h>

bool SendCloseRequest(const QWidget& widget)
{
    Display* pDisplay = XOpenDisplay(nullptr);
    if (!pDisplay)
        return false;
    const auto nWindow = static_cast<Window>(widget.window()->winId());
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = nWindow;
    event.xclient.message_type = XInternAtom(pDisplay, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(pDisplay, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the server delivers the event to the client that created the window.
    const bool bSent = XSendEvent(pDisplay, nWindow, False, NoEventMask, &event) != 0;
    XFlush(pDisplay);
    XCloseDisplay(pDisplay);
    return bSent;
}
