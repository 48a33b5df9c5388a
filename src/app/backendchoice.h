#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace brindle::platform {
class GnomeShell;
class KeystrokeInjector;
class KWinConnection;
class WaylandConnection;
class WindowSystem;
class X11Display;
} // namespace brindle::platform

namespace brindle::app {

// The desktop's window system and keyboard, as the program reaches them: native Wayland
// where the compositor lets a program find, raise and type into other windows (wlroots
// compositors; GNOME Shell through our Shell extension), X11 everywhere else (XWayland
// under other Wayland compositors).
struct Backend final {
    Backend();
    ~Backend();
    Backend(Backend &&) noexcept;
    Backend &operator=(Backend &&) noexcept;

    std::unique_ptr<platform::X11Display> x11;
    std::unique_ptr<platform::WaylandConnection> wayland;
    std::unique_ptr<platform::KWinConnection> kwin;
    std::unique_ptr<platform::GnomeShell> gnome;
    std::unique_ptr<platform::WindowSystem> windows;
    std::unique_ptr<platform::KeystrokeInjector> injector;
    // Said once at start: what this desktop does not allow, and what works instead.
    QString notice;
};

// The app id every window of ours carries on Wayland; the Wayland backend never takes
// one of them for the target.
extern const char *const OwnAppId;

// Picks and opens the backend, before the QApplication exists: it also picks Qt's
// platform plugin to match. `--backend=x11|wayland|kde|gnome` among the arguments (taken out) or
// BRINDLE_BACKEND forces one. Nothing, with the reason in `error`, when neither works.
std::optional<Backend> OpenBackend(int &argc, char **argv, QString &error);

// Starts the process that puts the X keyboard back should this one die in any way (on
// Wayland the compositor drops our virtual keyboard with us). Before the QApplication
// exists: it forks.
void GuardKeyboard(Backend &backend);

// The first thing main() calls: our executable started anew as that process runs as it,
// and returns only its status; nothing for every other command line.
std::optional<int> RunKeyboardGuard(int argc, char **argv);

// While the program runs, that process is started anew as soon as it ends (a kill, say);
// while none runs nothing is changed that it would have to put back. `tell` receives what
// the user is to know when none can be started, at start too.
void KeepKeyboardGuarded(Backend &backend, QObject *owner, std::function<void(const QString &)> tell);

// Keeps our own connection to the display server read while the program idles (the
// windows' states and focus on Wayland, the active window on X11); `owner` is the
// QApplication, once it exists.
void WatchBackend(Backend &backend, QObject *owner);

} // namespace brindle::app
