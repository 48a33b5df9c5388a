// Types a text file into a window the way the program's "FILE:" macros do, on KDE
// Plasma: TextSender's SendTextFile with the KDE window system, activation and injector.
// Usage: brindle-bench-send-kde --title T --file F

#include "platform/kde/kwinconnection.h"
#include "platform/kde/kwinkeystrokeinjector.h"
#include "platform/kde/kwinwindowsystem.h"
#include "sendfilemain.h"

#include <QCoreApplication>

#include <cstdio>

using namespace brindle;

int main(int argc, char **argv)
{
    const char *const name = "brindle-bench-send-kde";
    const auto args = bench::parseSendFileArgs(argc, argv, name);
    if (!args)
        return 2;
    const auto connection = platform::KWinConnection::open();
    if (!connection || !connection->missingGrant().empty()) {
        std::fprintf(stderr, "%s: KWin does not let us type (is our desktop entry installed?)\n", name);
        return 1;
    }
    // Before the application: the injector starts its guard process.
    platform::KWinWindowSystem windows(*connection, "org.brindledeck.BrindleDeck");
    platform::KWinKeystrokeInjector injector(*connection);
    QCoreApplication app(argc, argv);
    return bench::sendFile(windows, injector, *args, name);
}
