#include "x11display.h"

#include "x11native_p.h"

#include "platform/log.h"

#include <X11/Xatom.h>

#include <unistd.h>

#include <string>

namespace brindle::platform {

namespace {
// Xlib calls the error handler with no user data, so the innermost trap is found here.
// Everything in this library runs on one thread.
X11ErrorTrap *g_currentTrap = nullptr;
} // namespace

std::unique_ptr<X11Display> X11Display::open(const char *name)
{
    Display *display = XOpenDisplay(name);
    if (!display)
        return nullptr;
    auto native = std::make_unique<Native>();
    native->display = display;
    return std::unique_ptr<X11Display>(new X11Display(std::move(native)));
}

X11Display::X11Display(std::unique_ptr<Native> native) : m_native(std::move(native)) {}

X11Display::~X11Display()
{
    if (m_native && m_native->display)
        XCloseDisplay(m_native->display); // the clock window goes with the connection
    if (m_native && m_native->watchdogPipe >= 0)
        ::close(m_native->watchdogPipe);
    if (m_native && m_native->watchdogLife >= 0)
        ::close(m_native->watchdogLife);
}

void X11Display::Native::askTime()
{
    if (!clock) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        clock = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                              CopyFromParent, CWEventMask, &attributes);
        clockAtom = XInternAtom(display, "_BRINDLE_DECK_TIME", False);
    }
    XChangeProperty(display, clock, clockAtom, XA_STRING, 8, PropModeAppend, nullptr, 0);
}

Time X11Display::Native::takeTime()
{
    // Only our own mark answers: a window manager may stamp properties of its own on the
    // window (KWin adds its user creation time), and taking one of those for a mark would
    // put every later mark one behind the server, so that events not yet in would pass
    // for heard.
    XEvent event;
    do
        XWindowEvent(display, clock, PropertyChangeMask, &event);
    while (event.xproperty.atom != clockAtom);
    return event.xproperty.time;
}

KeyboardJournal *X11Display::Native::keyboardJournal()
{
    if (!journalTried) {
        journalTried = true;
        journal = KeyboardJournal::open(DisplayString(display));
    }
    return journal.get();
}

void SyncIfPending(Display *display)
{
    if (XNextRequest(display) - 1 != LastKnownRequestProcessed(display))
        XSync(display, False);
}

X11ErrorTrap::X11ErrorTrap(Display *display) : m_display(display), m_previousTrap(g_currentTrap)
{
    // Errors of requests sent before the trap belong to whoever sent them.
    SyncIfPending(m_display);
    m_previousHandler = XSetErrorHandler(&X11ErrorTrap::handler);
    g_currentTrap = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    SyncIfPending(m_display);
    g_currentTrap = m_previousTrap;
    XSetErrorHandler(m_previousHandler);
}

int X11ErrorTrap::sync()
{
    SyncIfPending(m_display);
    const int error = m_error;
    m_error = 0;
    return error;
}

int X11ErrorTrap::handler(Display *, XErrorEvent *event)
{
    // The call that caught it ends quietly; the code says why.
    log(LogArea::X11, LogLevel::Warning,
        "X error " + std::to_string(event->error_code) + " on request " +
            std::to_string(event->request_code) + "." + std::to_string(event->minor_code));
    if (g_currentTrap && g_currentTrap->m_error == 0)
        g_currentTrap->m_error = event->error_code;
    return 0;
}

} // namespace brindle::platform
