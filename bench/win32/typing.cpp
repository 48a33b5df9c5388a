// Characters per second into the recording window under Wine (or on Windows): the Win32
// backend's injector, and beside it a plain SendInput typer (every character a packet,
// all in one call, no checks). Prints one row for each.
//   brindle-bench-win32 [characters]      (default 20000)

#include "recorderclient.h"

#include "keys/keystringparser.h"
#include "platform/win32/win32keystrokeinjector.h"
#include "platform/win32/win32windowsystem.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace brindle;
using namespace brindle::platform::win32;
using brindle::testing::Recorder;

namespace {

// ASCII and text the layout lacks, with Enter every 60 characters, as key strings and as
// the window receives it.
struct Input {
    std::string keys, received;
    std::vector<char16_t> units;
};

Input makeInput(int characters, bool ascii)
{
    static const char *const wide[] = {"é", "ß", "漢", "字", "😀", "€", "ж", "Ω", "a", " "};
    Input in;
    for (int i = 0; i < characters; ++i) {
        if (i % 60 == 59) {
            in.keys += "~";
            in.received += "\r";
            in.units.push_back(u'\r');
            continue;
        }
        std::string piece = ascii ? std::string(1, char('a' + i % 26)) : wide[(i * 3 + i / 11) % 10];
        in.keys += piece;
        in.received += piece;
    }
    // The same text as UTF-16 units, for the plain typer.
    const std::wstring w = testing::wide(in.received);
    in.units.assign(w.begin(), w.end());
    return in;
}

bool front(Desktop &desktop, Recorder &r)
{
    Win32WindowSystem ws(desktop);
    return ws.raise(r.id()).ok() && ws.waitForFocus(r.id(), std::chrono::milliseconds(2000)).ok();
}

// From just before the first key to the last character the window read.
void row(const char *sender, const char *text, const Input &in, unsigned long started, Recorder &r)
{
    const std::string got = r.text();
    const unsigned long last = r.lastCharTick();
    const double seconds = double(last - started) / 1000.0;
    std::size_t chars = 0; // code points: every byte of UTF-8 but the continuation bytes
    for (unsigned char c : got)
        chars += (c & 0xc0) != 0x80;
    std::printf("| %-24s | %-10s | %8zu | %10.0f | %s |\n", sender, text, chars,
                seconds > 0 ? chars / seconds : 0.0, got == in.received ? "exact" : "DIFFERS");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const int characters = argc > 1 ? std::atoi(argv[1]) : 20000;
    auto desktop = openDesktop();
    std::printf("| sender                   | text       | received | chars/s    | text |\n");
    std::printf("|--------------------------|------------|----------|------------|------|\n");
    for (bool ascii : {true, false}) {
        const Input in = makeInput(characters, ascii);
        const char *text = ascii ? "ASCII" : "non-ASCII";
        {
            Recorder r("Brindle bench injector");
            front(*desktop, r);
            Win32KeystrokeInjector injector(*desktop);
            const platform::KeyActions actions = keys::KeyStringParser::parse(in.keys).actions;
            platform::InjectionJob job(injector);
            injector.setTargetWindow(r.id());
            const unsigned long started = GetTickCount();
            injector.typeActions(actions);
            row("Brindle Deck injector", text, in, started, r);
        }
        {
            Recorder r("Brindle bench plain");
            front(*desktop, r);
            std::vector<KeyEvent> events;
            for (char16_t u : in.units) {
                KeyEvent e;
                if (u == u'\r') {
                    e.vk = vk::Return;
                } else {
                    e.unicode = true;
                    e.unit = u;
                }
                events.push_back(e);
                e.up = true;
                events.push_back(e);
            }
            const unsigned long started = GetTickCount();
            desktop->sendInput(events);
            row("plain SendInput", text, in, started, r);
        }
    }
    return 0;
}
