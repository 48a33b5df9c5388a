// Types a text file into a window the way the program's "FILE:" macros do, on GNOME:
// TextSender's SendTextFile with the GNOME window system, activation and injector (our
// Shell extension must be enabled). Usage: brindle-bench-send-gnome --title T --file F

#include "platform/gnome/gnomekeystrokeinjector.h"
#include "platform/gnome/gnomeshell.h"
#include "platform/gnome/gnomewindowsystem.h"
#include "sendfilemain.h"

#include <QCoreApplication>

#include <cstdio>

using namespace brindle;

int main(int argc, char **argv)
{
    const char *const name = "brindle-bench-send-gnome";
    const auto args = bench::parseSendFileArgs(argc, argv, name);
    if (!args)
        return 2;
    QCoreApplication app(argc, argv);
    platform::GnomeShell::Status status = platform::GnomeShell::Status::NoSessionBus;
    const auto shell = platform::GnomeShell::open(status);
    if (status != platform::GnomeShell::Status::Ready) {
        std::fprintf(stderr, "%s: %s\n", name, platform::GnomeShell::advice(status).c_str());
        return 1;
    }
    platform::GnomeWindowSystem windows(*shell, "org.brindledeck.BrindleDeck");
    platform::GnomeKeystrokeInjector injector(*shell);
    return bench::sendFile(windows, injector, *args, name);
}
