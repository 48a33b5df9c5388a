#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace brindle::platform {

// A private connection to the user's D-Bus session bus, for the few calls the KDE backend
// makes to KWin. libdbus: a small C library that every Plasma system has, with no main
// loop of its own to run; Qt's D-Bus module would bring Qt into the platform layer. The
// calls block for at most a second.
class SessionBus final {
public:
    // nullptr when there is no session bus (DBUS_SESSION_BUS_ADDRESS unset or dead).
    static std::unique_ptr<SessionBus> open();
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    // Sends a signal without arguments; true once it is on its way.
    bool emitSignal(const char *path, const char *interface, const char *name);
    // Calls a method that takes nothing, or one unsigned number, and answers with an
    // unsigned number or a boolean (given as 0 or 1); nothing on any failure.
    std::optional<std::uint32_t> callForNumber(const char *destination, const char *path,
                                               const char *interface, const char *method,
                                               std::optional<std::uint32_t> argument = {});
    bool hasOwner(const char *name);

private:
    struct Private;
    explicit SessionBus(std::unique_ptr<Private> d);
    std::unique_ptr<Private> m_d;
};

} // namespace brindle::platform
