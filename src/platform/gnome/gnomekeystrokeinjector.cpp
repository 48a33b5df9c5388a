#include "gnomekeystrokeinjector.h"

#include "gnomekeymap.h"
#include "gnomeshell.h"

#include "platform/log.h"
#include "platform/typedspans.h"

#include <optional>
#include <thread>

namespace brindle::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Steps per call to the shell. The shell checks the focus before every step; a call
// this short also keeps the bar's wait for an answer short.
constexpr std::size_t StepsPerCall = 64;
// Characters committed in one step.
constexpr std::size_t CharactersPerText = 64;
// PACING. The shell passes key events on as fast as we send them; a target that reads
// slower falls behind by a queue in its socket, which the compositor closes once full.
// As for wlroots compositors: held below what a busy terminal takes.
constexpr auto PerKeyEvent = std::chrono::microseconds(100);

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

} // namespace

struct GnomeKeystrokeInjector::Private final {
    explicit Private(GnomeShell &s) : shell(s) {}

    GnomeShell &shell;
    int depth = 0;
    WindowId target = 0;
    std::optional<GnomeKeymap> keymap; // for the open job
    TypedSpans typed;
    bool saidNoText = false;
};

GnomeKeystrokeInjector::GnomeKeystrokeInjector(GnomeShell &shell) : m_d(std::make_unique<Private>(shell)) {}
GnomeKeystrokeInjector::~GnomeKeystrokeInjector() = default;

void GnomeKeystrokeInjector::beginJob()
{
    ++m_d->depth;
}

void GnomeKeystrokeInjector::endJob()
{
    if (m_d->depth == 0)
        return;
    if (--m_d->depth == 0) {
        m_d->target = 0;
        m_d->keymap.reset(); // the user may switch layouts between jobs
    }
}

void GnomeKeystrokeInjector::setTargetWindow(WindowId window)
{
    m_d->target = window;
}

bool GnomeKeystrokeInjector::mayHaveTyped(std::uint32_t time) const
{
    return m_d->typed.contains(time);
}

bool GnomeKeystrokeInjector::typeActions(const KeyActions &actions)
{
    InjectionJob job(*this); // a call outside a job is a job of its own
    Private &d = *m_d;

    // The keys are meant for the target, or else for the window that has the focus now.
    const std::optional<GnomeShell::Focus> focus = d.shell.focus();
    if (!focus)
        return false;
    const WindowId window = d.target ? d.target : focus->window;
    if (window == 0 || focus->window != window || !focus->keysReachIt)
        return false;
    if (!d.keymap) {
        const std::optional<GnomeShell::Keymap> names = d.shell.keymap();
        if (names)
            d.keymap = GnomeKeymap::compile({names->layouts, names->variants, names->options, names->group,
                                             names->capsLock, names->numLock});
        if (!d.keymap) {
            log(LogLevel::Warning, "GNOME: the keyboard layout of the shell could not be read");
            return false;
        }
    }
    const GnomeKeymap &keymap = *d.keymap;

    std::vector<GnomeShell::Step> steps;
    std::size_t keyEvents = 0;
    std::size_t textLength = 0;
    auto send = [&]() -> bool {
        if (steps.empty())
            return true;
        const auto started = Clock::now();
        const std::optional<GnomeShell::Typed> typed = d.shell.type(window, steps);
        if (typed && typed->done > 0)
            d.typed.add(typed->first, typed->last);
        const bool all = typed && typed->done == steps.size();
        steps.clear();
        std::this_thread::sleep_until(started + PerKeyEvent * keyEvents);
        keyEvents = 0;
        return all;
    };
    auto key = [&](std::uint32_t keycode, bool pressed) {
        steps.push_back({keycode, pressed, {}});
        ++keyEvents;
        textLength = 0;
    };

    for (const KeyAction &a : actions) {
        if (steps.size() >= StepsPerCall && !send())
            return false;
        std::optional<GnomeKeymap::Place> place;
        if (a.type == KeyAction::Type::Named || a.character == U'\r' || a.character == U'\t') {
            const NamedKey named = a.type == KeyAction::Type::Named ? a.key
                                   : a.character == U'\r'           ? NamedKey::Enter
                                                                    : NamedKey::Tab;
            place = keymap.find(named);
        } else if (a.character < 0x20 || a.character == 0x7f) {
            continue; // no key of its own (a line feed never stands alone: Enter is named)
        } else if (a.character > 0x10ffff || (a.character >= 0xd800 && a.character <= 0xdfff)) {
            send();
            return false; // not a code point
        } else if (a.modifiers == NoModifier && focus->takesText) {
            // Text, committed through the input method: exact whatever the layout.
            if (steps.empty() || !steps.back().text.size() || textLength >= CharactersPerText) {
                steps.push_back({0, false, {}});
                textLength = 0;
            }
            appendUtf8(steps.back().text, a.character);
            ++textLength;
            continue;
        } else {
            place = keymap.find(a.character);
        }
        if (!place) {
            send();
            if (!d.saidNoText) {
                d.saidNoText = true;
                log(LogLevel::Warning,
                    "GNOME: the target window takes no input-method text, and the keyboard "
                    "layout has no key for a character of the text: typing stopped there");
            }
            return false;
        }
        std::vector<std::uint32_t> held;
        for (Modifier m : {ShiftModifier, ControlModifier, AltModifier})
            if (a.modifiers & m)
                if (const auto k = keymap.modifierKey(m))
                    held.push_back(*k);
        for (std::uint32_t k : place->modifiers)
            if (std::find(held.begin(), held.end(), k) == held.end())
                held.push_back(k);
        for (std::uint32_t k : held)
            key(k, true);
        key(place->keycode, true);
        key(place->keycode, false);
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            key(*it, false);
    }
    return send();
}

} // namespace brindle::platform
