// Types a text file into a window the way the program's "FILE:" macros do, on Wayland:
// TextSender's SendTextFile with the Wayland window system, activation and injector.
// Usage: brindle-bench-send-wayland --title T --file F

#include "core/appsettings.h"
#include "core/macrotable.h"
#include "platform/wayland/waylandconnection.h"
#include "platform/wayland/waylandkeystrokeinjector.h"
#include "platform/wayland/waylandwindowsystem.h"
#include "send/keystrokesender.h"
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
        std::fprintf(stderr, "usage: brindle-bench-send-wayland --title T --file F\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const auto connection = platform::WaylandConnection::open();
    if (!connection || !connection->canFindWindows() || !connection->canType()) {
        std::fprintf(stderr, "brindle-bench-send-wayland: no compositor that lets us type\n");
        return 1;
    }
    core::AppSettings settings;
    settings.Target = title;
    core::MacroTable macros;
    platform::WaylandWindowSystem windows(*connection, "org.brindledeck.BrindleDeck");
    platform::WaylandKeystrokeInjector injector(*connection);
    send::KeystrokeSender keys(injector);
    send::TargetActivation activation(windows, settings);
    send::TextSender sender(activation, keys, macros);
    if (!sender.SendTextFile(file)) {
        std::fprintf(stderr, "brindle-bench-send-wayland: sending failed\n");
        return 1;
    }
    return 0;
}
