#include "keyboardwatchdog.h"

#include "keyboardjournal.h"
#include "keyboardlease_p.h"
#include "platform/log.h"
#include "x11display.h"
#include "x11native_p.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/XKBlib.h>

namespace brindle::platform {

namespace {

// Numbers the watchdog gives its inherited descriptors, all others being closed.
constexpr int OwnerPipe = 3;
constexpr int StateLock = 4;

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

int serverGone(Display *)
{
    _exit(0); // the keyboard went with the server
}

bool singleThreaded()
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return true; // no /proc: nothing tells otherwise
    char line[256];
    int threads = 1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "Threads: %d", &threads) == 1)
            break;
    std::fclose(status);
    return threads == 1;
}

struct Paths final {
    std::string display, state, keys;
};

// The locked group a change that is not ours moved into a group only our places use, put
// where the user's switch would have taken it without them: forward past the user's last
// layout to the first, backward from the first to the last. XKB wraps the locked group by
// the largest group count of any key, and our places give some keys four.
class GroupWrap final {
public:
    explicit GroupWrap(Display *dpy) : m_dpy(dpy)
    {
        XkbStateRec state{};
        XkbGetState(dpy, XkbUseCoreKbd, &state);
        m_last = state.locked_group;
    }

    void changed(const XkbStateNotifyEvent &event, const Paths &paths)
    {
        const int previous = m_last;
        m_last = event.locked_group;
        // Ours come from requests; the user's switch is a key.
        if (event.keycode == 0 || !(event.changed & XkbGroupLockMask) || event.locked_group == 0)
            return;
        if (::access(paths.keys.c_str(), F_OK) != 0)
            return; // nothing of ours bound: every group is the user's
        const std::optional<LockState> state = KeyboardJournal::readState(StateLock);
        const int layouts = state ? state->layoutGroups : 0;
        if (layouts <= 0 || event.locked_group < layouts)
            return;
        int groups = XkbNumKbdGroups;
        if (XkbDescPtr xkb = XkbGetKeyboard(m_dpy, XkbControlsMask, XkbUseCoreKbd)) {
            if (XkbGetControls(m_dpy, XkbGroupsWrapMask, xkb) == Success && xkb->ctrls->num_groups > 0)
                groups = xkb->ctrls->num_groups;
            XkbFreeKeyboard(xkb, 0, True);
        }
        const int from = previous < layouts ? previous : state->userGroup;
        const int ahead = ((event.locked_group - previous) % groups + groups) % groups;
        const int wrapped = ahead <= groups - ahead
                                ? (from + ahead) % layouts
                                : ((from - (groups - ahead)) % layouts + layouts) % layouts;
        XkbLockGroup(m_dpy, XkbUseCoreKbd, unsigned(wrapped));
        XFlush(m_dpy);
    }

private:
    Display *m_dpy;
    int m_last = 0;
};

[[noreturn]] void watch(const Paths &paths)
{
    ::prctl(PR_SET_NAME, "brindledeck-kbd");
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2})
        ::signal(sig, SIG_IGN);
    Display *dpy = XOpenDisplay(paths.display.c_str());
    int xkbEvents = 0;
    std::optional<GroupWrap> wrap;
    if (dpy) {
        XSetErrorHandler(ignoreErrors);
        XSetIOErrorHandler(serverGone);
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (XkbQueryExtension(dpy, &opcode, &xkbEvents, &error, &major, &minor)) {
            XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbGroupLockMask, XkbGroupLockMask);
            wrap.emplace(dpy);
            XFlush(dpy);
        }
    }
    for (;;) {
        pollfd fds[2] = {{OwnerPipe, POLLIN, 0}, {dpy ? ConnectionNumber(dpy) : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            char byte = 0;
            const ssize_t n = ::read(OwnerPipe, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break; // the program is gone
        }
        while (dpy && XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (wrap && event.type == xkbEvents) {
                const auto &xkb = reinterpret_cast<const XkbEvent &>(event);
                if (xkb.any.xkb_type == XkbStateNotify)
                    wrap->changed(xkb.state, paths);
            }
        }
    }
    if (dpy) {
        const std::optional<std::vector<JournalKey>> keys = KeyboardJournal::readKeys(paths.keys);
        KeyboardLease::restoreLeft(dpy, keys ? *keys : std::vector<JournalKey>{},
                                   KeyboardJournal::readState(StateLock));
        XCloseDisplay(dpy);
    }
    ::unlink(paths.keys.c_str());
    ::unlink((paths.keys + ".new").c_str());
    ::unlink(paths.state.c_str());
    _exit(0);
}

} // namespace

void repairKeyboardLeftBehind(X11Display &display)
{
    Display *dpy = display.native().display;
    for (KeyboardJournal::Left &left : KeyboardJournal::takeAbandoned(DisplayString(dpy), 2000)) {
        if (!left.keys.empty() || (left.state && left.state->inCall)) {
            log(LogArea::X11, LogLevel::Warning, "an earlier run left the keyboard changed; putting it back");
            KeyboardLease::restoreLeft(dpy, left.keys, left.state);
        }
        left.done();
    }
}

bool startKeyboardWatchdog(X11Display &display)
{
    X11Display::Native &native = display.native();
    KeyboardJournal *journal = native.keyboardJournal();
    if (!journal)
        return false;
    if (!singleThreaded()) {
        log(LogArea::X11, LogLevel::Warning,
            "the keyboard watchdog is not started: the process already has threads");
        return false;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    const Paths paths{DisplayString(native.display), journal->statePath(), journal->keysPath()};
    const int lock = journal->lockDescriptor();
    const pid_t child = ::fork();
    if (child == 0) {
        // The intermediate process ends at once: the watchdog is nobody's child to reap,
        // and in a session of its own a signal to our process group does not reach it.
        ::setsid();
        if (::fork() != 0)
            _exit(0);
        // The lock descriptor is the same open file as ours: the lock is held until both
        // of us are gone.
        const int pipeHigh = ::fcntl(pipeFds[0], F_DUPFD, 100);
        const int lockHigh = ::fcntl(lock, F_DUPFD, 100);
        if (pipeHigh < 0 || lockHigh < 0 || ::dup2(pipeHigh, OwnerPipe) < 0 ||
            ::dup2(lockHigh, StateLock) < 0)
            _exit(1);
        // Nothing to say to anyone (the log goes nowhere here), and a pipe held open would
        // keep whoever reads our output waiting.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0)
            for (int fd : {0, 1, 2})
                ::dup2(null, fd);
        ::close_range(StateLock + 1, ~0U, 0);
        watch(paths);
    }
    ::close(pipeFds[0]);
    if (child < 0) {
        ::close(pipeFds[1]);
        log(LogArea::X11, LogLevel::Warning,
            std::string("cannot start the keyboard watchdog: ") + std::strerror(errno));
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Our end stays open for the life of the process (and no program we start inherits it).
    native.watchdogPipe = pipeFds[1];
    return true;
}

} // namespace brindle::platform
