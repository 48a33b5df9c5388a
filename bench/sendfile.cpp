// Types a text file into a window the way the program's "FILE:" macros do: TextSender's
// SendTextFile with the X11 window system, activation and keystroke injector.
// Usage: brindle-bench-send --title T --file F

#include "platform/x11/x11display.h"
#include "platform/x11/x11keystrokeinjector.h"
#include "platform/x11/x11windowsystem.h"
#include "sendfilemain.h"

#include <QCoreApplication>

#include <cstdio>

using namespace brindle;

int main(int argc, char **argv)
{
    const char *const name = "brindle-bench-send";
    const auto args = bench::parseSendFileArgs(argc, argv, name);
    if (!args)
        return 2;
    QCoreApplication app(argc, argv);
    const auto display = platform::X11Display::open();
    if (!display) {
        std::fprintf(stderr, "%s: cannot open the display\n", name);
        return 1;
    }
    platform::X11WindowSystem windows(*display);
    platform::X11KeystrokeInjector injector(*display);
    return bench::sendFile(windows, injector, *args, name);
}
