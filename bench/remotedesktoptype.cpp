// The other way to type on GNOME, for comparison: mutter's own remote-desktop interface
// (org.gnome.Mutter.RemoteDesktop, what the desktop portal hands out), one keysym per
// character, pressed and released, each call waited for. A line break is Return.
// Usage: brindle-bench-remotedesktop FILE

#include <dbus/dbus.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

DBusConnection *bus = nullptr;

DBusMessage *call(const char *path, const char *interface, const char *method, int first, ...)
{
    DBusMessage *m = dbus_message_new_method_call("org.gnome.Mutter.RemoteDesktop", path, interface, method);
    va_list args;
    va_start(args, first);
    if (first != DBUS_TYPE_INVALID)
        dbus_message_append_args_valist(m, first, args);
    va_end(args);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus, m, 5000, &error);
    dbus_message_unref(m);
    if (!reply) {
        std::fprintf(stderr, "brindle-bench-remotedesktop: %s: %s\n", method, error.message);
        dbus_error_free(&error);
    }
    return reply;
}

// The keysym of a code point: Latin-1 as it is, the rest in the Unicode range.
std::uint32_t keysymOf(char32_t c)
{
    if (c == U'\n')
        return 0xff0d; // Return
    if (c == U'\t')
        return 0xff09; // Tab
    return c < 0x100 ? std::uint32_t(c) : 0x01000000u + std::uint32_t(c);
}

std::u32string decode(const std::string &s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = s[i];
        const int n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0x7f >> n);
        for (int k = 1; k < n && i + k < s.size(); ++k)
            c = (c << 6) | (s[i + k] & 0x3f);
        out += c;
        i += n;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: brindle-bench-remotedesktop FILE\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    DBusError error;
    dbus_error_init(&error);
    bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
    if (!bus)
        return 1;
    DBusMessage *reply = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                              "CreateSession", DBUS_TYPE_INVALID);
    if (!reply)
        return 1;
    const char *path = nullptr;
    dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
    const std::string session = path ? path : "";
    dbus_message_unref(reply);
    const char *const iface = "org.gnome.Mutter.RemoteDesktop.Session";
    if (DBusMessage *r = call(session.c_str(), iface, "Start", DBUS_TYPE_INVALID))
        dbus_message_unref(r);
    else
        return 1;
    int status = 0;
    for (char32_t c : decode(text)) {
        const dbus_uint32_t keysym = keysymOf(c);
        for (dbus_bool_t pressed : {TRUE, FALSE}) {
            DBusMessage *r = call(session.c_str(), iface, "NotifyKeyboardKeysym", DBUS_TYPE_UINT32, &keysym,
                                  DBUS_TYPE_BOOLEAN, &pressed, DBUS_TYPE_INVALID);
            if (r)
                dbus_message_unref(r);
            else
                status = 1; // a keysym the layout lacks: refused, and typing goes on
        }
    }
    if (DBusMessage *r = call(session.c_str(), iface, "Stop", DBUS_TYPE_INVALID))
        dbus_message_unref(r);
    return status;
}
