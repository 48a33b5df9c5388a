// Starts a program and measures, from outside, the time from exec to the first drawing
// into a window of that program (a DAMAGE report on a top-level window whose _NET_WM_PID
// is the child's), then its peak resident memory (VmHWM) after it has run on for a while.
// Usage: brindle-bench-firstpaint [--hold-ms N] -- program args...
// Prints: paint_ms=<ms> hwm_kib=<KiB> size=<W>x<H>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The event loop in main notes each top-level window created after the watch on the root begins,
// marks it once mapped, and stops the clock at the first damage on a mapped window whose windowPid
// is the child. That watch must be in place before the fork, and peakKiB must read the child
// before it is killed. A window may vanish between an event and the request about it; this handler
// replaces Xlib's default one, which would end the process.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
} // windows come and go under us

long windowPid(Display *dpy, Window w, Atom pidAtom)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    // Xlib hands over format 32 data as an array of long, even where long has 64 bits, hence the
    // cast below. Without the property count is 0 and the result stays -1, which matches no child.
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        pid = *reinterpret_cast<long *>(data);
    if (data)
        XFree(data);
    return pid;
}

long peakKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // stol skips the padding and stops at the unit, so "VmHWM:   5120 kB" gives 5120.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    int holdMs = 1000;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--"); ++i)
        if (!std::strcmp(argv[i], "--hold-ms") && i + 1 < argc)
            holdMs = std::atoi(argv[++i]);
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: brindle-bench-firstpaint [--hold-ms N] -- program args...\n");
        return 2;
    }
    char **command = argv + i + 1;

    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    XSetErrorHandler(ignoreErrors);
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        std::fprintf(stderr, "no DAMAGE extension\n");
        return 1;
    }
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    // Waits until the server has taken the selection, so that the child's first CreateNotify
    // cannot be missed.
    XSync(dpy, False);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        // Reached only when exec fails; _exit skips the exit handlers inherited from the parent,
        // and the loop below then reports the early end.
        _exit(127);
    }

    std::map<Window, bool> mapped;
    double paintMs = -1;
    int width = 0, height = 0;
    const int fd = ConnectionNumber(dpy);
    while (paintMs < 0 && Clock::now() - start < std::chrono::seconds(20)) {
        // XPending also flushes the requests made so far. The 50 ms limit on the wait lets the
        // child's end and the 20 s deadline be noticed while no events come.
        if (!XPending(dpy)) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 50);
            if (waitpid(child, nullptr, WNOHANG) == child) {
                std::fprintf(stderr, "the program ended before it drew\n");
                return 1;
            }
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
            const Window w = ev.xcreatewindow.window;
            mapped[w] = false;
            // Selected on the window itself, so that its MapNotify still arrives after a window
            // manager has reparented it away from the root.
            XSelectInput(dpy, w, StructureNotifyMask);
            XDamageCreate(dpy, w, XDamageReportNonEmpty);
        } else if (ev.type == MapNotify && mapped.count(ev.xmap.window)) {
            mapped[ev.xmap.window] = true;
        } else if (ev.type == damageEvent + XDamageNotify) {
            const auto *d = reinterpret_cast<XDamageNotifyEvent *>(&ev);
            const auto it = mapped.find(d->drawable);
            if (it != mapped.end() && it->second && windowPid(dpy, d->drawable, pidAtom) == child) {
                paintMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                XWindowAttributes a{};
                XGetWindowAttributes(dpy, d->drawable, &a);
                width = a.width;
                height = a.height;
            }
        }
    }
    if (paintMs >= 0)
        usleep(useconds_t(holdMs) * 1000);
    // Read while the child still runs: an exited process has no VmHWM line.
    const long hwm = peakKiB(child);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(dpy);
    if (paintMs < 0) {
        std::fprintf(stderr, "no window was drawn within 20 s\n");
        return 1;
    }
    std::printf("paint_ms=%.1f hwm_kib=%ld size=%dx%d\n", paintMs, hwm, width, height);
    return 0;
}
