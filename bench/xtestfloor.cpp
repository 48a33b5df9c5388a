// The floor for typing ASCII: every key tap of the file queued through XTest, with one
// XSync at the end. No layout table, no pacing, no activation: nothing cheaper types text.
// Usage: brindle-bench-xtest --file F   (printable ASCII and line feeds only)
//        brindle-bench-xtest --release-all (after a typing tool was killed mid-key)

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char **argv)
{
    if (argc == 2 && !std::strcmp(argv[1], "--release-all")) {
        Display *dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return 1;
        for (int kc = 8; kc < 256; ++kc)
            XTestFakeKeyEvent(dpy, unsigned(kc), False, CurrentTime);
        XSync(dpy, False);
        XCloseDisplay(dpy);
        return 0;
    }
    if (argc != 3 || std::strcmp(argv[1], "--file")) {
        std::fprintf(stderr, "usage: brindle-bench-xtest --file F\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    struct Tap {
        KeyCode code = 0;
        bool shifted = false;
    } taps[128];
    for (int c = 0; c < 128; ++c) {
        const KeySym ks = c == '\n' ? XK_Return : (c >= 0x20 && c < 0x7f ? KeySym(c) : NoSymbol);
        if (ks == NoSymbol)
            continue;
        const KeyCode kc = XKeysymToKeycode(dpy, ks);
        taps[c] = {kc, kc && XkbKeycodeToKeysym(dpy, kc, 0, 0) != ks};
    }
    for (unsigned char c : text) {
        if (c >= 128 || !taps[c].code)
            continue;
        if (taps[c].shifted)
            XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
        XTestFakeKeyEvent(dpy, taps[c].code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, taps[c].code, False, CurrentTime);
        if (taps[c].shifted)
            XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
