#pragma once
// The host's window seen from the X server, for tests on Xvfb. Include it
// last: Xlib's macros (None, Status, ...) clash with names in other headers.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace brio::test {

// A connection to `display`, or null. Windows come and go while SDL starts (it
// may make the window again for its renderer): asking about one just gone is
// no error on it.
inline ::Display* OpenDisplay(const std::string& display) {
    ::Display* x = XOpenDisplay(display.c_str());
    if (x) XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    return x;
}

// A window whose WM_NAME is `title`, searched among the root's children; 0 when none.
inline Window FindWindow(::Display* x, const std::string& title) {
    Window root = DefaultRootWindow(x), parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(x, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Closes the window as a window manager does, again until the host has gone
// (a request may reach a window SDL was replacing); gives up after ten seconds.
inline void CloseUntilEnded(::Display* x, const std::string& title,
                            const std::atomic<bool>& ended) {
    for (int i = 0; i < 100 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Window win = FindWindow(x, title);
        if (!win) continue;
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = win;
        ev.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(x, win, False, NoEventMask, &ev);
        XFlush(x);
    }
}

}  // namespace brio::test
