// Windows has one window system and one way to type: the Win32 backend, whatever the
// arguments ask for beyond it.
#include "backendchoice.h"

#include "platform/keystrokeinjector.h"
#include "platform/win32/win32desktop.h"
#include "platform/win32/win32keystrokeinjector.h"
#include "platform/win32/win32windowsystem.h"
#include "platform/windowsystem.h"

#include <cstring>

// The other desktops' connections, which a Backend may hold elsewhere, are never built
// here: empty ones let it be made and destroyed.
namespace brindle::platform {
class X11Display final {};
class WaylandConnection final {};
class KWinConnection final {};
class GnomeShell final {};
} // namespace brindle::platform

namespace brindle::app {

const char *const OwnAppId = "org.brindledeck.BrindleDeck";

Backend::Backend() = default;
Backend::~Backend() = default;
Backend::Backend(Backend &&) noexcept = default;
Backend &Backend::operator=(Backend &&) noexcept = default;

std::optional<Backend> OpenBackend(int &argc, char **argv, QString &error)
{
    QByteArray name = qgetenv("BRINDLE_BACKEND");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--backend=", 10) != 0)
            continue;
        name = argv[i] + 10;
        for (int j = i; j < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        break;
    }
    if (!name.isEmpty() && name != "auto" && name != "win32") {
        error = QStringLiteral("unknown backend \"%1\": on Windows there is only win32.")
                    .arg(QString::fromLocal8Bit(name));
        return std::nullopt;
    }
    // The desktop's calls hold no state: one for the program's life, shared by both.
    static const std::unique_ptr<platform::win32::Desktop> desktop = platform::win32::openDesktop();
    Backend backend;
    backend.windows = std::make_unique<platform::win32::Win32WindowSystem>(*desktop);
    backend.injector = std::make_unique<platform::win32::Win32KeystrokeInjector>(*desktop);
    return backend;
}

// No keymap is borrowed on Windows: nothing to put back after a death, and no process
// that would.
void GuardKeyboard(Backend &) {}
std::optional<int> RunKeyboardGuard(int, char **)
{
    return std::nullopt;
}
void KeepKeyboardGuarded(Backend &, QObject *, std::function<void(const QString &)>) {}

// Windows keeps the Z order, which is the order of activation, itself.
void WatchBackend(Backend &, QObject *) {}

} // namespace brindle::app
