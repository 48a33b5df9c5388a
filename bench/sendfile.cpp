// Types a text file into a window the way the program's "FILE:" macros do: TextSender's
// SendTextFile with the X11 window system, activation and keystroke injector.
// Usage: brindle-bench-send --title T --file F

#include "core/appsettings.h"
#include "core/macrotable.h"
#include "platform/x11/x11display.h"
#include "platform/x11/x11keystrokeinjector.h"
#include "platform/x11/x11windowsystem.h"
#include "send/keystrokesender.h"
#include "send/sendcontrol.h"
#include "send/targetactivation.h"
#include "send/textsender.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

using namespace brindle;

int main(int argc, char **argv)
{
    QString title, file;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--title"))
            title = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--file"))
            file = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (title.isEmpty() || file.isEmpty()) {
        std::fprintf(stderr, "usage: brindle-bench-send --title T --file F\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const auto display = platform::X11Display::open();
    if (!display) {
        std::fprintf(stderr, "brindle-bench-send: cannot open the display\n");
        return 1;
    }
    core::AppSettings settings;
    settings.Target = title;
    core::MacroTable macros;
    platform::X11WindowSystem windows(*display);
    platform::X11KeystrokeInjector injector(*display);
    send::TargetActivation activation(windows, settings);
    send::SendControl control;
    send::KeystrokeSender keys(injector, activation, control);
    send::TextSender sender(keys, macros);
    if (!sender.SendTextFile(file)) {
        std::fprintf(stderr, "brindle-bench-send: sending failed\n");
        return 1;
    }
    return 0;
}
