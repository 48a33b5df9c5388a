#include "log.h"

#include <string>
#include <utility>
#include <vector>

namespace brindle::platform {

namespace {
struct Early final {
    LogArea area;
    LogLevel level;
    std::string message;
};
// What a backend says before the application has a sink (the backend opens before the
// QApplication exists) is kept for it: a warning at start is the one that matters most.
constexpr std::size_t EarlyKept = 64;

struct Log final {
    LogSink sink;
    std::vector<Early> early;
};
Log &TheLog()
{
    static Log log;
    return log;
}
} // namespace

void setLogSink(LogSink sink)
{
    Log &log = TheLog();
    log.sink = std::move(sink);
    if (!log.sink)
        return;
    for (const Early &e : std::exchange(log.early, {}))
        log.sink(e.area, e.level, e.message);
}

void log(LogArea area, LogLevel level, std::string_view message)
{
    Log &log = TheLog();
    if (log.sink)
        log.sink(area, level, message);
    else if (level != LogLevel::Debug && log.early.size() < EarlyKept)
        log.early.push_back({area, level, std::string(message)});
}

} // namespace brindle::platform
