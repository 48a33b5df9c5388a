// Peak memory of a send against the size of its text: a text file (SendTextFile, the
// path a "FILE:" macro takes) or a clipboard text (PasteClipboard), through the real
// senders, into an injector that takes every key and sends none and a window that always
// has the focus. What is measured is the program's own part: reading, decoding, escaping
// and parsing the text; the X11 injector holds one chunk of keys at a time whatever the
// text.
// Usage: brindle-bench-memory --file F | --clipboard-chars N
// Prints "idle_kib=I peak_kib=P actions=A seconds=S": resident memory just before the
// send (with the clipboard text already held, as the bar holds it) and its peak during it.

#include "core/appsettings.h"
#include "core/macrotable.h"
#include "platform/keystrokeinjector.h"
#include "platform/windowsystem.h"
#include "send/keystrokesender.h"
#include "send/sendcontrol.h"
#include "send/targetactivation.h"
#include "send/textsender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace brindle;

class CountingInjector final : public platform::KeystrokeInjector {
public:
    void beginJob() override {}
    void endJob() override {}
    platform::Result typeActions(const platform::KeyActions &actions) override
    {
        typed += static_cast<long long>(actions.size());
        return {};
    }
    long long typed = 0;
};

class OneWindow final : public platform::WindowSystem {
public:
    std::vector<platform::WindowInfo> openWindows() override { return {{1, "Target", {}, 1}}; }
    bool isMinimized(platform::WindowId) override { return false; }
    bool isMaximized(platform::WindowId) override { return false; }
    platform::Result restore(platform::WindowId, bool) override { return {}; }
    platform::Result raise(platform::WindowId) override { return {}; }
    platform::Result waitForFocus(platform::WindowId, std::chrono::milliseconds) override { return {}; }
    void setKeepAbove(platform::WindowId, bool) override {}
};

long statusKib(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    return -1;
}

// The peak from here on: writing 5 to clear_refs sets VmHWM back to what is resident now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

QString clipboardText(qsizetype chars)
{
    static const QString pattern = QStringLiteral(
        "Hello (world) [x] {y} 1+2=3 ^caret ~tilde 50% done\r\n\r\nplain words here, nothing special\n"
        "caf\u00e9 stra\u00dfe \u20ac \u0436 \u65e5\u672c\n");
    QString text;
    text.reserve(chars);
    while (text.size() < chars)
        text += pattern;
    text.truncate(chars);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    const char *const name = "brindle-bench-memory";
    QString file;
    qsizetype clipboardChars = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--file"))
            file = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--clipboard-chars"))
            clipboardChars = std::strtoll(argv[i + 1], nullptr, 10);
    }
    if (file.isEmpty() == (clipboardChars < 0)) {
        std::fprintf(stderr, "usage: %s --file F | --clipboard-chars N\n", name);
        return 2;
    }
    QCoreApplication app(argc, argv);
    CountingInjector injector;
    OneWindow windows;
    core::AppSettings settings;
    settings.Target = QStringLiteral("Target");
    core::MacroTable macros;
    send::TargetActivation activation(windows, settings);
    send::SendControl control;
    send::KeystrokeSender keys(injector, activation, control);
    send::TextSender sender(keys, macros);
    const QString clipboard = clipboardChars >= 0 ? clipboardText(clipboardChars) : QString();

    resetPeak();
    const long idle = statusKib("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    if (clipboardChars >= 0)
        sender.PasteClipboard(clipboard);
    else
        ok = sender.SendTextFile(file);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const long peak = statusKib("VmHWM:");
    if (!ok) {
        std::fprintf(stderr, "%s: sending failed\n", name);
        return 1;
    }
    std::printf("idle_kib=%ld peak_kib=%ld actions=%lld seconds=%.3f\n", idle, peak, injector.typed, seconds);
    return 0;
}
