#include "keyboardwatchdog.h"

#include "keyboardjournal.h"
#include "keyboardlease_p.h"
#include "platform/log.h"
#include "x11display.h"
#include "x11native_p.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/XKBlib.h>

namespace brindle::platform {

namespace {

// Numbers the watchdog gives its inherited descriptors, all others being closed: the
// pipe whose end tells it we are gone, the state file with its lock, and a pipe of its
// own whose end tells us it is gone (it says it is ready on it first).
constexpr int OwnerPipe = 3;
constexpr int StateLock = 4;
constexpr int LifePipe = 5;

// The argument a watchdog started anew from our executable is given.
constexpr const char *WatchdogArgument = "--keyboard-watchdog";

// How long a watchdog may take to say it is ready, and how soon one that could not be
// started is tried again.
constexpr int ReadyMs = 1000;
constexpr auto RetryAfter = std::chrono::seconds(2);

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
    // Without a connection of its own it could put nothing back; the journal then stays
    // for the next start, and the program hears that no watchdog is there.
    Display *dpy = XOpenDisplay(paths.display.c_str());
    if (!dpy)
        _exit(1);
    int xkbEvents = 0;
    std::optional<GroupWrap> wrap;
    XSetErrorHandler(ignoreErrors);
    XSetIOErrorHandler(serverGone);
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(dpy, &opcode, &xkbEvents, &error, &major, &minor)) {
        XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbGroupLockMask, XkbGroupLockMask);
        wrap.emplace(dpy);
        XFlush(dpy);
    }
    const char ready = 'r';
    if (::write(LifePipe, &ready, 1) != 1)
        _exit(1);
    for (;;) {
        pollfd fds[2] = {{OwnerPipe, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            char byte = 0;
            const ssize_t n = ::read(OwnerPipe, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break; // the program is gone
        }
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (wrap && event.type == xkbEvents) {
                const auto &xkb = reinterpret_cast<const XkbEvent &>(event);
                if (xkb.any.xkb_type == XkbStateNotify)
                    wrap->changed(xkb.state, paths);
            }
        }
    }
    const std::optional<std::vector<JournalKey>> keys = KeyboardJournal::readKeys(paths.keys);
    KeyboardLease::restoreLeft(dpy, keys ? *keys : std::vector<JournalKey>{},
                               KeyboardJournal::readState(StateLock));
    XCloseDisplay(dpy);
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

namespace {

// Whether the watchdog whose pipe end this is still runs: its end closes when it is gone.
bool lives(int life)
{
    pollfd fd{life, POLLIN, 0};
    if (::poll(&fd, 1, 0) == 0)
        return true;
    char byte = 0;
    return (fd.revents & POLLIN) && ::read(life, &byte, 1) == 1;
}

// Starts a watchdog for the journal: forked, and then in a process with threads (the
// QApplication has them) started anew from our own executable, since after a fork only
// the forking thread goes on and the others' locks (the allocator's, Xlib's) may be held
// for good. Up to the exec the child calls only what is safe there; everything it needs
// is made before the fork. True once the watchdog says it is ready.
bool spawn(X11Display::Native &native, KeyboardJournal &journal, bool anew)
{
    int owner[2], life[2];
    if (::pipe2(owner, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(life, O_CLOEXEC) != 0) {
        ::close(owner[0]);
        ::close(owner[1]);
        return false;
    }
    const Paths paths{DisplayString(native.display), journal.statePath(), journal.keysPath()};
    std::vector<std::string> args{"brindledeck-kbd", WatchdogArgument, paths.display, paths.state,
                                  paths.keys};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int lock = journal.lockDescriptor();
    const pid_t child = ::fork();
    if (child == 0) {
        // The intermediate process ends at once: the watchdog is nobody's child to reap,
        // and in a session of its own a signal to our process group does not reach it.
        ::setsid();
        if (::fork() != 0)
            _exit(0);
        // The lock descriptor is the same open file as ours: the lock is held until both
        // of us are gone.
        const int ownerHigh = ::fcntl(owner[0], F_DUPFD, 100);
        const int lockHigh = ::fcntl(lock, F_DUPFD, 100);
        const int lifeHigh = ::fcntl(life[1], F_DUPFD, 100);
        if (ownerHigh < 0 || lockHigh < 0 || lifeHigh < 0 || ::dup2(ownerHigh, OwnerPipe) < 0 ||
            ::dup2(lockHigh, StateLock) < 0 || ::dup2(lifeHigh, LifePipe) < 0)
            _exit(1);
        // Nothing to say to anyone (the log goes nowhere here), and a pipe held open would
        // keep whoever reads our output waiting.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0)
            for (int fd : {0, 1, 2})
                ::dup2(null, fd);
        ::close_range(LifePipe + 1, ~0U, 0);
        if (anew) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execv("/proc/self/exe", argv.data());
            _exit(127);
        }
        watch(paths);
    }
    ::close(owner[0]);
    ::close(life[1]);
    if (child < 0) {
        ::close(owner[1]);
        ::close(life[0]);
        log(LogArea::X11, LogLevel::Warning,
            std::string("cannot start the keyboard watchdog: ") + std::strerror(errno));
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    pollfd ready{life[0], POLLIN, 0};
    int polled = 0;
    while ((polled = ::poll(&ready, 1, ReadyMs)) < 0 && errno == EINTR) {
    }
    char byte = 0;
    if (polled <= 0 || ::read(life[0], &byte, 1) != 1) {
        // One that comes up late finds our end closed and goes, putting back what it finds
        // of ours: a job still under way then finds its keys changed and stops, and types
        // no wrong character.
        ::close(owner[1]);
        ::close(life[0]);
        log(LogArea::X11, LogLevel::Warning, "the keyboard watchdog did not start");
        return false;
    }
    // Our ends stay open for the life of the process (and no program we start inherits
    // them); those of a watchdog gone before lead nowhere now. The end that tells of the
    // watchdog's own end keeps its number, which the program watches.
    if (native.watchdogPipe >= 0)
        ::close(native.watchdogPipe);
    native.watchdogPipe = owner[1];
    if (native.watchdogLife < 0) {
        native.watchdogLife = life[0];
    } else {
        ::dup3(life[0], native.watchdogLife, O_CLOEXEC);
        ::close(life[0]);
    }
    native.watchdogRunning = true;
    return true;
}

} // namespace

bool X11Display::Native::keyboardGuarded()
{
    if (!watchdogWanted || (watchdogRunning && lives(watchdogLife)))
        return true;
    if (std::exchange(watchdogRunning, false))
        log(LogArea::X11, LogLevel::Warning, "the keyboard watchdog has ended; starting a new one");
    KeyboardJournal *journal = keyboardJournal();
    const auto now = std::chrono::steady_clock::now();
    if (!journal || (watchdogTried && now - *watchdogTried < RetryAfter))
        return false;
    const bool started = spawn(*this, *journal, !singleThreaded());
    if (started)
        watchdogTried.reset();
    else
        watchdogTried = now;
    return started;
}

bool startKeyboardWatchdog(X11Display &display)
{
    X11Display::Native &native = display.native();
    native.watchdogWanted = true;
    return native.keyboardGuarded();
}

bool keepKeyboardGuarded(X11Display &display)
{
    return display.native().keyboardGuarded();
}

int keyboardWatchdogDescriptor(const X11Display &display)
{
    return display.native().watchdogLife;
}

bool keyboardGuardWanted(const X11Display &display)
{
    return display.native().watchdogWanted;
}

std::optional<int> runKeyboardWatchdog(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], WatchdogArgument) != 0)
        return std::nullopt;
    // Only as we start it: with the pipes and the state file in their places.
    struct stat owner {
    }, life{};
    const bool ours = argc == 5 && ::fstat(OwnerPipe, &owner) == 0 && S_ISFIFO(owner.st_mode) &&
                      ::fstat(LifePipe, &life) == 0 && S_ISFIFO(life.st_mode) &&
                      KeyboardJournal::readState(StateLock).has_value();
    if (!ours) {
        std::fprintf(stderr, "brindledeck: %s is for the program's own use\n", WatchdogArgument);
        return 2;
    }
    watch(Paths{argv[2], argv[3], argv[4]});
}

} // namespace brindle::platform
