// A plain Xlib window that records every character it receives, the way a classic X
// client reads its keys (input method + Xutf8LookupString), so tests can check what
// arrived. Usage:
//   brindle-xlib-target --title T --out FILE [--geometry WxH+X+Y] [--focus-delay MS] [--times FILE]
// Writes FILE.ready once the window is mapped and has the focus.
// --times writes, for every Enter it receives, the time it arrived by the window's own
// steady clock, in milliseconds, one a line: when each line of a chat would have gone.
// FILE.keymaps gets, for every keymap change, how many bytes FILE had when the change came
// in the stream of events: keys before it were typed with the old keymap, whenever this
// window got to read them (Xlib takes a new keymap as soon as it reads the news, so keys
// still queued then are read with the new one).
// --focus-delay makes it a slow "globally active" client: it declines the window manager's
// focus (WM_HINTS input False) and takes the focus itself only MS milliseconds after the
// window manager offers it (WM_TAKE_FOCUS), still handling its events meanwhile.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: brindle-xlib-target --title T --out FILE [--geometry WxH+X+Y] [--focus-delay MS] "
                 "[--times FILE]\n");
    return 2;
}

long bytesWritten = 0;

void appendToFile(std::FILE *out, const char *bytes, int length)
{
    bytesWritten += length;
    for (int i = 0; i < length; ++i) {
        const char c = bytes[i] == '\r' ? '\n' : bytes[i];
        std::fputc(c, out);
    }
    std::fflush(out);
}

// Taking the focus can race the window manager: a window it has not framed and shown yet
// is not viewable, and the request fails. The focus then comes with the next offer; any
// other error still ends the program as Xlib's own handler would.
int onXError(Display *dpy, XErrorEvent *error)
{
    if (error->request_code == X_SetInputFocus)
        return 0;
    char text[256] = {};
    XGetErrorText(dpy, error->error_code, text, sizeof text);
    std::fprintf(stderr, "brindle-xlib-target: X error %s (request %d)\n", text, int(error->request_code));
    std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    std::string title, outPath, timesPath, geometry = "400x300+50+50";
    long focusDelayMs = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--title"))
            title = argv[i + 1];
        else if (!std::strcmp(argv[i], "--out"))
            outPath = argv[i + 1];
        else if (!std::strcmp(argv[i], "--geometry"))
            geometry = argv[i + 1];
        else if (!std::strcmp(argv[i], "--focus-delay"))
            focusDelayMs = std::strtol(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--times"))
            timesPath = argv[i + 1];
        else
            return usage();
    }
    if (title.empty() || outPath.empty() || (focusDelayMs < 0 && focusDelayMs != -1))
        return usage();

    // Characters outside Latin-1 only come through an input method in a UTF-8 locale;
    // the test environment may have none set.
    std::setlocale(LC_ALL, "");
    if (!XSupportsLocale() || !std::strstr(std::setlocale(LC_CTYPE, nullptr), "UTF-8"))
        std::setlocale(LC_CTYPE, "C.UTF-8");
    XSetLocaleModifiers("@im=none");

    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "brindle-xlib-target: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(onXError);
    std::FILE *out = std::fopen(outPath.c_str(), "wb");
    if (!out) {
        std::perror(outPath.c_str());
        return 1;
    }
    std::FILE *times = timesPath.empty() ? nullptr : std::fopen(timesPath.c_str(), "wb");
    if (!timesPath.empty() && !times) {
        std::perror(timesPath.c_str());
        return 1;
    }

    int x = 50, y = 50;
    unsigned width = 400, height = 300;
    const int mask = XParseGeometry(geometry.c_str(), &x, &y, &width, &height);

    const int screen = DefaultScreen(dpy);
    Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x, y, width, height, 1,
                                     BlackPixel(dpy, screen), WhitePixel(dpy, screen));
    XSizeHints *size = XAllocSizeHints();
    size->flags = PSize | ((mask & (XValue | YValue)) ? USPosition : 0);
    size->x = x;
    size->y = y;
    size->width = int(width);
    size->height = int(height);
    XWMHints *hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = focusDelayMs < 0 ? True : False;
    hints->initial_state = NormalState;
    XClassHint *classHint = XAllocClassHint();
    classHint->res_name = const_cast<char *>("brindle-xlib-target");
    classHint->res_class = const_cast<char *>("BrindleXlibTarget");
    Xutf8SetWMProperties(dpy, win, title.c_str(), title.c_str(), argv, argc, size, hints, classHint);
    XFree(size);
    XFree(hints);
    XFree(classHint);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title.data()), int(title.size()));
    Atom wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    Atom wmTakeFocus = XInternAtom(dpy, "WM_TAKE_FOCUS", False);
    Atom protocols[2] = {wmDelete, wmTakeFocus};
    XSetWMProtocols(dpy, win, protocols, focusDelayMs < 0 ? 1 : 2);

    XIM im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    XIC ic = im ? XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, win,
                            XNFocusWindow, win, nullptr)
                : nullptr;
    if (!ic) {
        std::fprintf(stderr, "brindle-xlib-target: no input context\n");
        return 1;
    }
    long imEvents = 0;
    XGetICValues(ic, XNFilterEvents, &imEvents, nullptr);
    XSelectInput(dpy, win,
                 KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask | ExposureMask |
                     imEvents);
    XMapRaised(dpy, win);

    bool mapped = false, focused = false, ready = false;
    std::vector<char> buffer(256);
    using Clock = std::chrono::steady_clock;
    bool focusOffered = false; // a focus offered and not yet taken, at focusAt
    Clock::time_point focusAt{};
    for (;;) {
        if (focusOffered) {
            // Handle events while the delay runs; take the focus when it is over.
            while (!XPending(dpy)) {
                const auto now = Clock::now();
                if (now >= focusAt)
                    break;
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(focusAt - now).count();
                pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
                poll(&fd, 1, int(left) + 1);
            }
            if (!XPending(dpy)) {
                focusOffered = false;
                XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
                XFlush(dpy);
                continue;
            }
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (XFilterEvent(&ev, None))
            continue;
        switch (ev.type) {
        case MapNotify:
            mapped = true;
            // On a bare server nobody hands out the focus; take it as a new window would.
            XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
            break;
        case Expose:
            // The focus taken at the map fails when the window manager shows the window
            // only later; by its first exposure it is viewable.
            if (!focused && ev.xexpose.count == 0)
                XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
            break;
        case FocusIn:
            focused = true;
            XSetICFocus(ic);
            break;
        case FocusOut:
            XUnsetICFocus(ic);
            break;
        case MappingNotify:
            XRefreshKeyboardMapping(&ev.xmapping);
            if (ev.xmapping.request == MappingKeyboard)
                if (std::FILE *keymaps = std::fopen((outPath + ".keymaps").c_str(), "ab")) {
                    std::fprintf(keymaps, "%ld\n", bytesWritten);
                    std::fclose(keymaps);
                }
            break;
        case KeyPress: {
            KeySym keysym = 0;
            Status status = 0;
            int n = Xutf8LookupString(ic, &ev.xkey, buffer.data(), int(buffer.size()), &keysym, &status);
            if (status == XBufferOverflow) {
                buffer.resize(std::size_t(n) + 1);
                n = Xutf8LookupString(ic, &ev.xkey, buffer.data(), int(buffer.size()), &keysym, &status);
            }
            if (status == XLookupChars || status == XLookupBoth) {
                appendToFile(out, buffer.data(), n);
                const auto now =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
                for (int i = 0; times && i < n; ++i)
                    if (buffer[std::size_t(i)] == '\r')
                        std::fprintf(times, "%lld\n", static_cast<long long>(now.count()));
                if (times)
                    std::fflush(times);
            }
            break;
        }
        case ClientMessage:
            // Offers that come while one is pending (the sender asks again) do not
            // restart the delay.
            if (focusDelayMs >= 0 && Atom(ev.xclient.data.l[0]) == wmTakeFocus && !focusOffered) {
                focusOffered = true;
                focusAt = Clock::now() + std::chrono::milliseconds(focusDelayMs);
            }
            if (Atom(ev.xclient.data.l[0]) == wmDelete) {
                std::fclose(out);
                XCloseDisplay(dpy);
                return 0;
            }
            break;
        default:
            break;
        }
        if (!ready && mapped && focused) {
            ready = true;
            if (std::FILE *marker = std::fopen((outPath + ".ready").c_str(), "wb"))
                std::fclose(marker);
        }
    }
}
