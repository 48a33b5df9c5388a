/*
 * Keeps one sink for the whole process in a function-local static, created on first use; while it
 * is empty, log() does nothing.
 */
#include "log.h"

#include <utility>

namespace brindle::platform {

namespace {
LogSink &Sink()
{
    static LogSink sink;
    return sink;
}
} // namespace

void setLogSink(LogSink sink)
{
    Sink() = std::move(sink);
}

void log(LogArea area, LogLevel level, std::string_view message)
{
    if (const LogSink &sink = Sink())
        sink(area, level, message);
}

} // namespace brindle::platform
