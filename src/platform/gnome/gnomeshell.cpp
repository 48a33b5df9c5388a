/*
 * Speaks to the Shell extension over a private D-Bus connection, one blocking call at a time.
 * open() connects, hands the connection to a Native and lets status() find out whether the
 * extension can be used. The later methods follow one path: Native::call makes the request, send()
 * waits for the reply, and the small typed readers take its values in order. A missing reply or a
 * value of another type voids the whole answer, so callers get no half-filled result. The methods
 * share one connection and one lastError, which tells of the latest send() only.
 */
#include "gnomeshell.h"

#include "platform/log.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <utility>

namespace brindle::platform {

namespace {

// The extension runs inside the shell's process, so it is reached under the shell's own bus name
// with an object path of its own. That is why a missing service and a missing object mean
// different things in status().
constexpr const char *Service = "org.gnome.Shell";
constexpr const char *ObjectPath = "/org/brindledeck/Shell";
constexpr const char *Interface = "org.brindledeck.Shell";
// A shell that does not answer within this holds the bar no longer.
constexpr int CallTimeoutMs = 1000;
// At start a shell busy starting up itself gets longer.
constexpr int StatusTimeoutMs = 5000;
// Typing waits for the target to read keys before text, and for the shell to have passed
// every key on; the extension ends a call it cannot finish within 3000 ms, well inside
// this.
constexpr int TypeTimeoutMs = 5000;

// Each message here comes from libdbus with one reference that is ours to drop. unique_ptr does
// not call this for a null message.
struct MessageDeleter {
    void operator()(DBusMessage *m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

// Reads one basic value, or fails on another type.
template <typename T> bool read(DBusMessageIter &it, int type, T &out)
{
    if (dbus_message_iter_get_arg_type(&it) != type)
        return false;
    // libdbus writes the value through an untyped pointer, as many bytes as the D-Bus type has. T
    // must have exactly that size: a BOOLEAN fills four bytes, so readBool goes through
    // dbus_bool_t and not bool.
    dbus_message_iter_get_basic(&it, &out);
    // The iterator moves on only after a match, so reads chained with || walk the arguments in
    // order, and a failed read stays where it was.
    dbus_message_iter_next(&it);
    return true;
}

bool readString(DBusMessageIter &it, std::string &out)
{
    const char *s = nullptr;
    if (!read(it, DBUS_TYPE_STRING, s))
        return false;
    // The characters belong to the message and go with it; the copy outlives the reply.
    out = s;
    return true;
}

// Appends to `out` without clearing it, and may leave some strings there when it fails, so the
// caller must drop `out` on false.
bool readStrings(DBusMessageIter &it, std::vector<std::string> &out)
{
    if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return false;
    DBusMessageIter array;
    dbus_message_iter_recurse(&it, &array);
    while (dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_INVALID) {
        std::string s;
        if (!readString(array, s))
            return false;
        out.push_back(std::move(s));
    }
    // Recursing into the array does not move the outer iterator. Without this step the next read
    // would find the array again and fail.
    dbus_message_iter_next(&it);
    return true;
}

bool readBool(DBusMessageIter &it, bool &out)
{
    dbus_bool_t b = false;
    if (!read(it, DBUS_TYPE_BOOLEAN, b))
        return false;
    out = b;
    return true;
}

} // namespace

const char *const GnomeShell::ExtensionUuid = "brindledeck@brindledeck.org";
const char *const GnomeShell::SetupCommand = "brindledeck-setup-gnome";

// Keeps the libdbus types out of the header and owns the connection.
struct GnomeShell::Native final {
    DBusConnection *bus = nullptr;
    // The D-Bus name of the error that ended the latest call, empty after a success. Read it
    // before the next send().
    std::string lastError;

    ~Native()
    {
        if (bus) {
            // libdbus wants a private connection closed by its owner before the last reference
            // goes; dropping the reference alone does not close it.
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
    }

    // Null when libdbus has no memory for the message. send() takes that null, so only the methods
    // that append arguments check for it first.
    static Message call(const char *method)
    {
        return Message(dbus_message_new_method_call(Service, ObjectPath, Interface, method));
    }

    // The reply, or nothing with the error kept in lastError.
    Message send(Message &request, int timeoutMs = CallTimeoutMs)
    {
        if (!request)
            return nullptr;
        DBusError error;
        dbus_error_init(&error);
        // Blocks this thread until a reply or the timeout. An error sent back by the other side
        // also comes out as null with `error` filled in, so there is one failure path for both.
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, request.get(), timeoutMs, &error);
        if (!reply) {
            // Copied before dbus_error_free, which releases the name and the message.
            lastError = error.name ? error.name : "";
            if (error.message)
                platform::log(LogArea::Gnome, LogLevel::Debug, std::string("GNOME Shell: ") + error.message);
            dbus_error_free(&error);
            return nullptr;
        }
        // Cleared so that a failure of an earlier call is not taken for one of this call.
        lastError.clear();
        return Message(reply);
    }
};

GnomeShell::GnomeShell(std::unique_ptr<Native> native) : m_native(std::move(native)) {}
GnomeShell::~GnomeShell() = default;

std::unique_ptr<GnomeShell> GnomeShell::open(Status &status)
{
    DBusError error;
    dbus_error_init(&error);
    // A private connection: the toolkit may hold the shared one, with its own ways.
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        dbus_error_free(&error);
        status = Status::NoSessionBus;
        return nullptr;
    }
    // libdbus by default ends the whole process when a bus connection obtained this way is lost.
    // Off, a vanished session bus only makes the calls fail.
    dbus_connection_set_exit_on_disconnect(bus, false);
    auto native = std::make_unique<Native>();
    // From here Native's destructor closes the connection, whichever way the function is left.
    native->bus = bus;
    std::unique_ptr<GnomeShell> shell(new GnomeShell(std::move(native)));
    status = shell->status();
    return shell;
}

// Makes up to two calls of at most StatusTimeoutMs each, so it can block for about ten seconds. It
// can be called again later on the same object.
GnomeShell::Status GnomeShell::status()
{
    Native &n = *m_native;
    Message request = Native::call("Version");
    Message reply = n.send(request, StatusTimeoutMs);
    if (!reply) {
        // Only these two errors say that nobody owns the shell's name. Any other failure, a
        // timeout included, counts as ExtensionMissing.
        if (n.lastError == DBUS_ERROR_SERVICE_UNKNOWN || n.lastError == DBUS_ERROR_NAME_HAS_NO_OWNER)
            return Status::NoShell;
        return Status::ExtensionMissing; // unknown object or method: the extension is not enabled
    }
    DBusMessageIter it;
    std::uint32_t version = 0;
    // The versions must be equal: with InterfaceVersion 2, an answer of 1 or of 3 both give
    // ExtensionOutdated, as does an answer that is not a UINT32.
    if (!dbus_message_iter_init(reply.get(), &it) || !read(it, DBUS_TYPE_UINT32, version) ||
        version != InterfaceVersion)
        return Status::ExtensionOutdated;
    // Anyone may ask the version; the rest only the programs the extension serves.
    Message probe = Native::call("Focus");
    // The probe's answer is thrown away; only a refusal matters. If it fails in another way the
    // status is still Ready.
    if (!n.send(probe, StatusTimeoutMs) && n.lastError == DBUS_ERROR_ACCESS_DENIED)
        return Status::NotAllowed;
    return Status::Ready;
}

bool GnomeShell::runsOwnBuild()
{
    // Copies from before the stamp know no such method: they are not ours either.
    Message request = Native::call("Build");
    Message reply = m_native->send(request, StatusTimeoutMs);
    DBusMessageIter it;
    std::string stamp;
    // False also when the shell does not answer in time, so false alone does not prove that
    // another build is running.
    return reply && dbus_message_iter_init(reply.get(), &it) && readString(it, stamp) &&
           stamp == BRINDLE_GNOME_BUILD;
}

std::string GnomeShell::otherBuildAdvice()
{
    return std::string("GNOME Shell runs a copy of Brindle Deck's extension from another build than the "
                       "program (GNOME loads it at login): it works, but without the program's latest fixes. "
                       "Run ") +
           SetupCommand + ", then log out and back in.";
}

std::string GnomeShell::advice(Status status)
{
    const std::string setup = SetupCommand;
    switch (status) {
    case Status::Ready:
        return {};
    case Status::NoSessionBus:
        return "Brindle Deck cannot reach GNOME Shell: there is no D-Bus session bus "
               "(DBUS_SESSION_BUS_ADDRESS).";
    case Status::NoShell:
        return "Brindle Deck cannot reach GNOME Shell on the session bus.";
    case Status::ExtensionMissing:
        return "To type into GNOME's own (Wayland) windows, Brindle Deck needs its GNOME Shell extension, "
               "which is not enabled. Set it up once with: " +
               setup + " (then log out and back in if GNOME does not load it at once).";
    case Status::ExtensionOutdated:
        return "Brindle Deck's GNOME Shell extension is of another version than the program: run " + setup +
               ", then log out and back in so that GNOME Shell loads it.";
    case Status::NotAllowed: {
        // This program by its path, as the extension checks it.
        char self[4096] = {};
        // readlink adds no terminating zero, so the string is built from the returned length. If
        // the link cannot be read, the word PROGRAM stands in the command for the user to replace.
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        return "Brindle Deck's GNOME Shell extension is set up for another Brindle Deck program than this "
               "one: run " +
               setup + " --caller " + (length > 0 ? std::string(self, std::size_t(length)) : "PROGRAM") +
               ", then log out and back in.";
    }
    }
    // Each enumerator returns inside the switch; this serves only a value outside the enum. With
    // no default case, compilers can warn when a new status has no advice.
    return {};
}

// An empty list means that the shell has no windows to tell of; nullopt means that it gave no
// usable answer. Callers must keep the two apart.
std::optional<std::vector<GnomeShell::Window>> GnomeShell::windows()
{
    Message request = Native::call("ListWindows");
    Message reply = m_native->send(request);
    DBusMessageIter it, array;
    if (!reply || !dbus_message_iter_init(reply.get(), &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    std::vector<Window> windows;
    dbus_message_iter_recurse(&it, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        DBusMessageIter s;
        dbus_message_iter_recurse(&array, &s);
        Window w;
        // Read into libdbus's own type and converted afterwards, so that WindowId need not have
        // the size that read() relies on.
        dbus_uint64_t id = 0;
        // The order is the wire order of the struct's fields, so a change here needs the same
        // change in the extension. One bad field discards the whole list.
        if (!read(s, DBUS_TYPE_UINT64, id) || !readString(s, w.title) || !readStrings(s, w.appIds) ||
            !read(s, DBUS_TYPE_UINT32, w.pid) || !readBool(s, w.minimized) || !readBool(s, w.maximized) ||
            !read(s, DBUS_TYPE_UINT32, w.focusOrder))
            return std::nullopt;
        w.id = id;
        windows.push_back(std::move(w));
        dbus_message_iter_next(&array);
    }
    return windows;
}

std::optional<GnomeShell::Focus> GnomeShell::focus()
{
    Message request = Native::call("Focus");
    Message reply = m_native->send(request);
    DBusMessageIter it;
    Focus f;
    dbus_uint64_t id = 0;
    if (!reply || !dbus_message_iter_init(reply.get(), &it) || !read(it, DBUS_TYPE_UINT64, id) ||
        !readBool(it, f.keysReachIt) || !readBool(it, f.takesText))
        return std::nullopt;
    f.window = id;
    return f;
}

Result GnomeShell::activate(WindowId window, bool maximize)
{
    Message request = Native::call("Activate");
    const dbus_uint64_t id = window;
    const dbus_bool_t max = maximize;
    // The variadic call takes pointers and cannot check their types, hence the locals of exact
    // D-Bus width above. DBUS_TYPE_INVALID ends the argument list.
    if (!request || !dbus_message_append_args(request.get(), DBUS_TYPE_UINT64, &id, DBUS_TYPE_BOOLEAN, &max,
                                              DBUS_TYPE_INVALID))
        return Result::failure(Cause::Other, "the request to activate could not be made");
    Message reply = m_native->send(request);
    // An error reply ends here too, as send() returns null for it just as for silence.
    if (!reply)
        return Result::failure(Cause::ConnectionLost, "the shell did not answer");
    DBusMessageIter it;
    bool found = false;
    if (!dbus_message_iter_init(reply.get(), &it) || !readBool(it, found))
        return Result::failure(Cause::Other, "the shell's answer could not be read");
    if (!found)
        return Result::failure(Cause::WindowGone, "the shell knows no such window");
    return {};
}

bool GnomeShell::setKeepAbove(bool above)
{
    Message request = Native::call("SetKeepAbove");
    const dbus_bool_t value = above;
    if (!request || !dbus_message_append_args(request.get(), DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID))
        return false;
    Message reply = m_native->send(request);
    DBusMessageIter it;
    bool done = false;
    // True only if the shell answered and said yes; no reply, an unreadable one and a plain no are
    // all false.
    return reply && dbus_message_iter_init(reply.get(), &it) && readBool(it, done) && done;
}

std::optional<GnomeShell::Keymap> GnomeShell::keymap()
{
    Message request = Native::call("Keymap");
    Message reply = m_native->send(request);
    DBusMessageIter it;
    Keymap k;
    // A reply with too few values fails as well: past the last argument the iterator's type is
    // DBUS_TYPE_INVALID, which no read asks for.
    if (!reply || !dbus_message_iter_init(reply.get(), &it) || !readString(it, k.layouts) ||
        !readString(it, k.variants) || !readString(it, k.options) || !read(it, DBUS_TYPE_UINT32, k.group) ||
        !readBool(it, k.capsLock) || !readBool(it, k.numLock))
        return std::nullopt;
    return k;
}

// Sends all steps in one call, as an array of structs (byte kind, uint32 keycode, boolean pressed,
// string text). Pressing key code 38 goes out as (0, 38, true, ""), the text "é" as (1, 0, false,
// "é").
std::optional<GnomeShell::Typed> GnomeShell::type(WindowId window, const std::vector<Step> &steps)
{
    Message request = Native::call("Type");
    if (!request)
        return std::nullopt;
    DBusMessageIter it, array;
    dbus_message_iter_init_append(request.get(), &it);
    const dbus_uint64_t id = window;
    bool built = dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT64, &id) &&
                 dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(yubs)", &array);
    for (const Step &step : steps) {
        if (!built)
            break;
        DBusMessageIter s;
        const unsigned char kind = step.kind;
        const dbus_uint32_t keycode = step.keycode;
        const dbus_bool_t pressed = step.pressed;
        // D-Bus strings must be valid UTF-8 and end at the first zero byte, so step.text must be
        // UTF-8 without embedded zeros.
        const char *text = step.text.c_str();
        // A struct takes no signature of its own here (null): its members define it, and they must
        // match the "(yubs)" given for the array.
        built = dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &s) &&
                dbus_message_iter_append_basic(&s, DBUS_TYPE_BYTE, &kind) &&
                dbus_message_iter_append_basic(&s, DBUS_TYPE_UINT32, &keycode) &&
                dbus_message_iter_append_basic(&s, DBUS_TYPE_BOOLEAN, &pressed) &&
                dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &text) &&
                dbus_message_iter_close_container(&array, &s);
    }
    if (!built || !dbus_message_iter_close_container(&it, &array))
        return std::nullopt;
    // No reply does not mean that nothing was typed: the shell may have carried out some steps
    // before the wait ended. Repeating the same steps after nullopt could type them twice.
    Message reply = m_native->send(request, TypeTimeoutMs);
    DBusMessageIter r;
    Typed t;
    if (!reply || !dbus_message_iter_init(reply.get(), &r) || !read(r, DBUS_TYPE_UINT32, t.done) ||
        !read(r, DBUS_TYPE_UINT32, t.first) || !read(r, DBUS_TYPE_UINT32, t.last))
        return std::nullopt;
    return t;
}

} // namespace brindle::platform
