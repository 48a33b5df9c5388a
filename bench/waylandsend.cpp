// Types a text file into a window the way the program's "FILE:" macros do, on Wayland:
// TextSender's SendTextFile with the Wayland window system, activation and injector.
// Usage: brindle-bench-send-wayland --title T --file F

#include "platform/wayland/waylandconnection.h"
#include "platform/wayland/waylandkeystrokeinjector.h"
#include "platform/wayland/waylandwindowsystem.h"
#include "sendfilemain.h"

#include <QCoreApplication>

#include <cstdio>

using namespace brindle;

int main(int argc, char **argv)
{
    const char *const name = "brindle-bench-send-wayland";
    const auto args = bench::parseSendFileArgs(argc, argv, name);
    if (!args)
        return 2;
    QCoreApplication app(argc, argv);
    const auto connection = platform::WaylandConnection::open();
    if (!connection || !connection->canFindWindows() || !connection->canType()) {
        std::fprintf(stderr, "%s: no compositor that lets us type\n", name);
        return 1;
    }
    platform::WaylandWindowSystem windows(*connection, "org.brindledeck.BrindleDeck");
    platform::WaylandKeystrokeInjector injector(*connection);
    return bench::sendFile(windows, injector, *args, name);
}
