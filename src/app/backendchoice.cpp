/*
 * Chooses how the program reaches other windows and the keyboard, opens that route and keeps it
 * alive. OpenBackend tries the routes in turn, and the first that works fills a Backend with one
 * connection plus a window system and an injector built on it; a forced choice that fails ends
 * with an error, while automatic choice falls back to X11. GuardKeyboard follows before the
 * QApplication exists. WatchBackend and KeepKeyboardGuarded come after it, since they hang
 * notifiers and timers on an owner in the event loop.
 */
#include "backendchoice.h"

#include "core/runtimefolder.h"
#include "platform/gnome/gnomekeystrokeinjector.h"
#include "platform/gnome/gnomeshell.h"
#include "platform/gnome/gnomewindowsystem.h"
#include "platform/kde/kwinconnection.h"
#include "platform/kde/kwinkeystrokeinjector.h"
#include "platform/kde/kwinwindowsystem.h"
#include "platform/keystrokeinjector.h"
#include "platform/wayland/waylandconnection.h"
#include "platform/wayland/waylandkeystrokeinjector.h"
#include "platform/wayland/waylandwindowsystem.h"
#include "platform/windowsystem.h"
#include "platform/x11/keyboardjournal.h"
#include "platform/x11/keyboardwatchdog.h"
#include "platform/x11/x11display.h"
#include "platform/x11/x11keystrokeinjector.h"
#include "platform/x11/x11windowsystem.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>
#include <cstring>

namespace brindle::app {

const char *const OwnAppId = "org.brindledeck.BrindleDeck";

// The special members are defined here because the header only forward-declares the pointed-to
// classes, and a unique_ptr needs the complete type to destroy one.
Backend::Backend() = default;
Backend::~Backend()
{
    // The users of a connection go before it.
    injector.reset();
    windows.reset();
    kwin.reset();
}
// A move hands over the pointers but leaves the objects where they are on the heap, so what the
// window system and injector were built on keeps its address. The moved-from Backend holds nulls,
// and its destructor's resets do nothing.
Backend::Backend(Backend &&) noexcept = default;
Backend &Backend::operator=(Backend &&) noexcept = default;

namespace {

enum class Choice { Automatic, X11, Wayland, Kde, Gnome };

// "--backend=NAME" (taken out of the arguments), else BRINDLE_BACKEND; nothing for a
// name we do not know.
std::optional<Choice> RequestedChoice(int &argc, char **argv, QString &error)
{
    // The environment is read first so that an argument can override it. An empty "--backend="
    // overrides it too, and means automatic.
    QByteArray name = qgetenv("BRINDLE_BACKEND");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--backend=", 10) != 0)
            continue;
        name = argv[i] + 10;
        // The shift also moves the null that ends argv. With argc 3 and {prog, --backend=x11, -v,
        // null}, argv[1] becomes -v, argv[2] becomes null and argc drops to 2. Only the first
        // match is taken out; a second one would stay among the arguments.
        for (int j = i; j < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        break;
    }
    if (name.isEmpty() || name == "auto")
        return Choice::Automatic;
    if (name == "x11")
        return Choice::X11;
    if (name == "wayland")
        return Choice::Wayland;
    if (name == "kde")
        return Choice::Kde;
    if (name == "gnome")
        return Choice::Gnome;
    error = QStringLiteral("unknown backend \"%1\": use x11, wayland, kde or gnome.")
                .arg(QString::fromLocal8Bit(name));
    return std::nullopt;
}

// On failure no reason is given: OpenBackend composes the message, as it knows what was tried
// before.
bool OpenX11(Backend &backend)
{
    // Our window and the chat program's must live on the same X server; under a Wayland
    // session that means XWayland for us too.
    backend.x11 = platform::X11Display::open();
    if (!backend.x11)
        return false;
    platform::KeyboardJournal::setRuntimeFolder(
        QFile::encodeName(core::PrivateRuntimeFolder().path).toStdString());
    // Before anything reads the keyboard's state: what a run killed with its watchdog
    // left changed would pass for the user's.
    platform::repairKeyboardLeftBehind(*backend.x11);
    // Qt reads this variable when the QApplication is made, so it must be set by then. A value the
    // user has set is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    backend.windows = std::make_unique<platform::X11WindowSystem>(*backend.x11);
    backend.injector = std::make_unique<platform::X11KeystrokeInjector>(*backend.x11);
    return true;
}

void UseWayland(Backend &backend)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "wayland;xcb"); // xcb when Qt's Wayland plugin is missing
    backend.windows = std::make_unique<platform::WaylandWindowSystem>(*backend.wayland, OwnAppId);
    backend.injector = std::make_unique<platform::WaylandKeystrokeInjector>(*backend.wayland, OwnAppId);
}

// KDE Plasma: KWin's own protocols, granted through our installed desktop entry. True
// when they are there; else `why` says what is missing.
bool UseKde(Backend &backend, QString &why)
{
    // Each failure below drops the connection again, so that a later fall back to X11 does not
    // leave WatchBackend a KWin connection to read.
    backend.kwin = platform::KWinConnection::open();
    if (!backend.kwin) {
        why = QStringLiteral("cannot connect to the Wayland compositor.");
        return false;
    }
    if (!backend.kwin->isKWin()) {
        why = QStringLiteral("the Wayland compositor is not KWin (KDE Plasma).");
        backend.kwin.reset();
        return false;
    }
    const std::string missing = backend.kwin->missingGrant();
    if (!missing.empty()) {
        why = QString::fromStdString(missing);
        backend.kwin.reset();
        return false;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
    backend.windows = std::make_unique<platform::KWinWindowSystem>(*backend.kwin, OwnAppId);
    backend.injector = std::make_unique<platform::KWinKeystrokeInjector>(*backend.kwin);
    return true;
}

// GNOME Shell, through our extension: the status says what is missing when it cannot.
platform::GnomeShell::Status OpenGnome(Backend &backend)
{
    platform::GnomeShell::Status status = platform::GnomeShell::Status::NoSessionBus;
    backend.gnome = platform::GnomeShell::open(status);
    if (status != platform::GnomeShell::Status::Ready) {
        backend.gnome.reset();
        return status;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
    // A different build of the extension still serves; the user is only advised of it.
    if (!backend.gnome->runsOwnBuild())
        backend.notice = QString::fromStdString(platform::GnomeShell::otherBuildAdvice());
    backend.windows = std::make_unique<platform::GnomeWindowSystem>(*backend.gnome, OwnAppId);
    backend.injector = std::make_unique<platform::GnomeKeystrokeInjector>(*backend.gnome);
    return status;
}

bool IsGnomeSession()
{
    // The variable is a colon-separated list, and one entry must match exactly: "ubuntu:GNOME"
    // counts as GNOME, "GNOME-Classic" alone does not.
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP")
        .split(QLatin1Char(':'))
        .contains(QStringLiteral("GNOME"));
}

// Serves as the error when Wayland was forced, and as the notice when automatic choice goes on to
// X11.
const char *NoTypingOnThisDesktop =
    "This Wayland desktop does not let a program find and type into another program's "
    "window. Brindle Deck can type only into X11 programs here (those that run through "
    "XWayland). To reach every program, log in to an X11 session, or use a desktop that "
    "allows it (sway, Hyprland, river, labwc, Wayfire).";

} // namespace

std::optional<Backend> OpenBackend(int &argc, char **argv, QString &error)
{
    const std::optional<Choice> choice = RequestedChoice(argc, argv, error);
    if (!choice)
        return std::nullopt;
    Backend backend;
    const bool waylandSession = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");

    // A forced KDE never falls through to X11, so the reason goes straight into `error`.
    if (*choice == Choice::Kde) {
        if (UseKde(backend, error))
            return backend;
        return std::nullopt;
    }

    // A forced GNOME is tried in whatever session this is. In a GNOME session automatic choice
    // skips the generic Wayland and KWin attempts: if the extension is not ready, X11 comes next.
    if (*choice == Choice::Gnome || (*choice == Choice::Automatic && waylandSession && IsGnomeSession())) {
        const platform::GnomeShell::Status status = OpenGnome(backend);
        if (status == platform::GnomeShell::Status::Ready)
            return backend;
        const QString advice = QString::fromStdString(platform::GnomeShell::advice(status));
        if (*choice == Choice::Gnome) {
            error = advice;
            return std::nullopt;
        }
        backend.notice =
            advice + QStringLiteral(" Until then it types only into X11 programs (through XWayland).");
    } else if (*choice == Choice::Wayland || (*choice == Choice::Automatic && waylandSession)) {
        backend.wayland = platform::WaylandConnection::open();
        // Finding windows without typing, or the reverse, is no use to a send, so both are
        // required.
        const bool usable =
            backend.wayland && backend.wayland->canFindWindows() && backend.wayland->canType();
        if (usable) {
            UseWayland(backend);
            return backend;
        }
        if (*choice == Choice::Wayland) {
            error = backend.wayland ? QString::fromUtf8(NoTypingOnThisDesktop)
                                    : QStringLiteral("cannot connect to the Wayland compositor.");
            return std::nullopt;
        }
        // Dropped before the other routes are tried, because WatchBackend goes by which
        // connections are set.
        backend.wayland.reset();
        // Only a reason that begins with "KWin" is shown below. "the Wayland compositor is not
        // KWin" does not begin so and gives the general text instead.
        QString kde;
        if (*choice == Choice::Automatic && UseKde(backend, kde))
            return backend;
        // On KWin, what to add; elsewhere what works instead.
        backend.notice =
            kde.startsWith(QLatin1String("KWin"))
                ? kde + QStringLiteral(" Until then Brindle Deck types only into X11 programs (those "
                                       "that run through XWayland).")
                : QString::fromUtf8(NoTypingOnThisDesktop);
    }

    // Reached when X11 was forced, when there is no Wayland session, or when automatic choice
    // found no usable Wayland route. In that last case the notice stays in the backend for the
    // caller to show.
    if (OpenX11(backend))
        return backend;
    const char *name = std::getenv("DISPLAY");
    error = name && *name
                ? QStringLiteral("cannot open the X display %1: Brindle Deck needs an X11 desktop, "
                                 "or a Wayland desktop that lets it type into other windows.")
                      .arg(QString::fromLocal8Bit(name))
                : QStringLiteral("cannot open the X display (DISPLAY is not set): Brindle Deck needs an "
                                 "X11 desktop, or a Wayland desktop that lets it type into other windows.");
    // The notice would be lost with the backend, so it is put in front of the X11 error.
    if (!backend.notice.isEmpty())
        error = backend.notice + QLatin1Char(' ') + error;
    return std::nullopt;
}

void GuardKeyboard(Backend &backend)
{
    if (backend.x11 && backend.injector)
        platform::startKeyboardWatchdog(*backend.x11);
}

std::optional<int> RunKeyboardGuard(int argc, char **argv)
{
    // Each guard answers only to its own command line, so the second is asked when the first
    // returns nothing.
    if (std::optional<int> status = platform::runKeyboardWatchdog(argc, argv))
        return status;
    return platform::KWinKeystrokeInjector::runGuard(argc, argv);
}

void KeepKeyboardGuarded(Backend &backend, QObject *owner, std::function<void(const QString &)> tell)
{
    // The X keyboard's watchdog, or the process that puts KWin's layouts back.
    std::function<bool()> keep;
    std::function<int()> descriptor;
    if (backend.x11 && platform::keyboardGuardWanted(*backend.x11)) {
        platform::X11Display *x11 = backend.x11.get();
        // The lambdas hold the connection's own address, not the Backend's, so the backend must
        // outlive the owner's timer and notifier.
        keep = [x11] { return platform::keepKeyboardGuarded(*x11); };
        descriptor = [x11] { return platform::keyboardWatchdogDescriptor(*x11); };
    } else if (auto *kwin = dynamic_cast<platform::KWinKeystrokeInjector *>(backend.injector.get())) {
        keep = [kwin] { return kwin->keepGuarded(); };
        descriptor = [kwin] { return kwin->guardDescriptor(); };
    } else {
        // The other backends have no guard process to look after here.
        return;
    }
    const QString missing = QStringLiteral(
        "The keyboard's watchdog is not running: characters your layout lacks are not typed until it runs");
    auto *retry = new QTimer(owner);
    retry->setInterval(2500);
    // Shared, because the callbacks below use this state long after the function has returned.
    auto guarded = std::make_shared<bool>(keep());
    auto notifier = std::make_shared<QSocketNotifier *>(nullptr);
    // The watchdog's end makes its descriptor readable: it is started anew at once. One
    // that cannot be started is tried again a little later.
    auto look = std::make_shared<std::function<void()>>();
    *look = [=] {
        // The user is told only when a running guard is lost. If none could be started at first,
        // the check after the connections tells once, and the repeated tries every 2.5 seconds
        // stay silent.
        const bool now = keep();
        if (!now && *guarded)
            tell(missing);
        *guarded = now;
        const int fd = descriptor();
        if (!*notifier && fd >= 0) {
            *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
            QObject::connect(*notifier, &QSocketNotifier::activated, owner, [look] { (*look)(); });
        }
        // A dead guard's descriptor stays readable and would fire on every turn of the event loop,
        // so it is switched off until a guard runs again.
        if (*notifier)
            (*notifier)->setEnabled(now);
        if (now)
            retry->stop();
        else
            retry->start();
    };
    QObject::connect(retry, &QTimer::timeout, owner, [look] { (*look)(); });
    if (!*guarded)
        tell(missing);
    (*look)();
}

void WatchBackend(Backend &backend, QObject *owner)
{
    if (auto *x11 = dynamic_cast<platform::X11WindowSystem *>(backend.windows.get())) {
        // The active window as it changes: of several windows the target names, the one
        // used last is the one that gets the macros.
        auto *notifier = new QSocketNotifier(x11->fd(), QSocketNotifier::Read, owner);
        QObject::connect(notifier, &QSocketNotifier::activated, owner, [x11] { x11->dispatch(); });
        // Another call may already have read events from the socket into the connection's queue;
        // the descriptor then stays quiet, so the queue is also emptied before the loop sleeps.
        // The dispatcher instance exists only once the application does.
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, owner,
                         [x11] { x11->dispatch(); });
    }
    if (backend.kwin) {
        auto *notifier = new QSocketNotifier(backend.kwin->fd(), QSocketNotifier::Read, owner);
        platform::KWinConnection *connection = backend.kwin.get();
        QObject::connect(notifier, &QSocketNotifier::activated, owner, [connection, notifier] {
            // A closed connection stays readable for good, and leaving the notifier on would keep
            // the loop spinning.
            if (!connection->dispatch())
                notifier->setEnabled(false);
        });
    }
    // With GNOME none of the three conditions holds, so nothing is watched here.
    if (!backend.wayland)
        return;
    auto *notifier = new QSocketNotifier(backend.wayland->fd(), QSocketNotifier::Read, owner);
    platform::WaylandConnection *connection = backend.wayland.get();
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [connection, notifier] {
        if (!connection->dispatch())
            notifier->setEnabled(false); // the compositor is gone; Qt's connection ends the run
    });
}

} // namespace brindle::app
