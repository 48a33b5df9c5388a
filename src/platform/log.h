#pragma once

#include <functional>
#include <string_view>

namespace brindle::platform {

enum class LogLevel { Debug, Warning };

// The platform layer has no logging of its own: the application connects a sink that
// passes its reports on. Without one they are dropped.
using LogSink = std::function<void(LogLevel level, std::string_view message)>;
void setLogSink(LogSink sink);

void log(LogLevel level, std::string_view message);

} // namespace brindle::platform
