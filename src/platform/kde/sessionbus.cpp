/*
 * Wraps a few blocking libdbus calls over one connection that this object owns. open() makes the
 * connection, and the constructor runs only once it exists, so the other methods use it without a
 * null check. Each call builds its message, hands it to libdbus and drops its own reference.
 * Failures come back as false or an empty optional, and the error text is discarded. No main loop
 * serves the connection, so what is queued has to be flushed here.
 */
#include "sessionbus.h"

#include <dbus/dbus.h>

namespace brindle::platform {

namespace {

constexpr int CallTimeoutMs = 1000;

} // namespace

struct SessionBus::Private final {
    DBusConnection *connection = nullptr;
};

std::unique_ptr<SessionBus> SessionBus::open()
{
    // libdbus needs the error initialised before use; freeing one that was never set is allowed.
    // The null connection alone signals failure.
    DBusError error;
    dbus_error_init(&error);
    // Private: Qt, or a library, may hold the shared one, with its own ideas of what to
    // do with the messages that arrive on it.
    DBusConnection *connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (!connection)
        return nullptr;
    // A lost bus must not end the program.
    dbus_connection_set_exit_on_disconnect(connection, false);
    auto d = std::make_unique<Private>();
    d->connection = connection;
    return std::unique_ptr<SessionBus>(new SessionBus(std::move(d)));
}

SessionBus::SessionBus(std::unique_ptr<Private> d) : m_d(std::move(d)) {}

SessionBus::~SessionBus()
{
    // Flushing first lets queued signals out. libdbus requires a private connection to be closed
    // before its last reference is dropped.
    dbus_connection_flush(m_d->connection);
    dbus_connection_close(m_d->connection);
    dbus_connection_unref(m_d->connection);
}

bool SessionBus::emitSignal(const char *path, const char *interface, const char *name)
{
    DBusMessage *message = dbus_message_new_signal(path, interface, name);
    if (!message)
        return false;
    // True means queued, not received: a signal nobody listens to also counts. The queue holds its
    // own reference, so ours can go before the flush.
    const bool sent = dbus_connection_send(m_d->connection, message, nullptr);
    dbus_message_unref(message);
    dbus_connection_flush(m_d->connection);
    return sent;
}

std::optional<std::uint32_t> SessionBus::callForNumber(const char *destination, const char *path,
                                                       const char *interface, const char *method,
                                                       std::optional<std::uint32_t> argument)
{
    DBusMessage *call = dbus_message_new_method_call(destination, path, interface, method);
    if (!call)
        return std::nullopt;
    if (argument) {
        dbus_uint32_t value = *argument;
        dbus_message_append_args(call, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
    }
    DBusError error;
    dbus_error_init(&error);
    // Sends the call and waits for its answer. An error reply or a timeout gives null, like a lost
    // connection.
    DBusMessage *reply =
        dbus_connection_send_with_reply_and_block(m_d->connection, call, CallTimeoutMs, &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    if (!reply)
        return std::nullopt;
    std::optional<std::uint32_t> result;
    DBusMessageIter it;
    if (dbus_message_iter_init(reply, &it)) {
        // Only the first value of the reply is read. An empty reply, or one that starts with
        // another type such as a string, leaves the result empty.
        if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) {
            dbus_uint32_t value = 0;
            dbus_message_iter_get_basic(&it, &value);
            result = value;
        } else if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_BOOLEAN) {
            // dbus_bool_t is four bytes wide, and libdbus writes all of them; a C++ bool would be
            // too small.
            dbus_bool_t value = false;
            dbus_message_iter_get_basic(&it, &value);
            result = value ? 1 : 0;
        }
    }
    dbus_message_unref(reply);
    return result;
}

bool SessionBus::hasOwner(const char *name)
{
    DBusError error;
    dbus_error_init(&error);
    // A query that fails gives false too, the same as a name without an owner.
    const bool owned = dbus_bus_name_has_owner(m_d->connection, name, &error);
    dbus_error_free(&error);
    return owned;
}

} // namespace brindle::platform
