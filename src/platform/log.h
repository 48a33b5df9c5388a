#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace brindle::platform {

// A notice is for the user as well as the log: which route a backend takes where it
// depends on what the desktop offers, and what the user could add. A backend says each
// once a run; the application shows it on the bar.
enum class LogLevel { Debug, Warning, Notice };

// Which backend a report comes from; each has a logging category of its own.
enum class LogArea : std::uint8_t { X11, Wayland, KWin, Gnome, Win32 };

// The platform layer has no logging of its own: the application connects a sink that
// passes its reports on. Warnings from before there is one (a few dozen) reach the sink
// when it is set; the rest is dropped.
using LogSink = std::function<void(LogArea area, LogLevel level, std::string_view message)>;
void setLogSink(LogSink sink);

void log(LogArea area, LogLevel level, std::string_view message);

} // namespace brindle::platform
