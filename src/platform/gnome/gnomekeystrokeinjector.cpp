#include "gnomekeystrokeinjector.h"

#include "gnomekeymap.h"
#include "gnomeshell.h"

#include "platform/log.h"
#include "platform/typedspans.h"
#include "platform/utf8.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

namespace brindle::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Steps per call to the shell. The shell checks the focus before every step; a call
// this short also keeps the bar's wait for an answer short.
constexpr std::size_t StepsPerCall = 64;
// Characters in one text step: committed text, so that the focus is checked as often as
// for keys; pasted text, a whole line where it can (the clipboard changes once for it),
// kept below the 4000 bytes an input method's text may have, should the window take that
// after all.
constexpr std::size_t CharactersPerText = 64;
constexpr std::size_t CharactersPerPaste = 900;
// PACING. The shell passes key events on as fast as we send them; a target that reads
// slower falls behind by a queue in its socket, which the compositor closes once full.
// As for wlroots compositors: held below what a busy terminal takes.
constexpr auto PerKeyEvent = std::chrono::microseconds(100);

} // namespace

struct GnomeKeystrokeInjector::Private final {
    explicit Private(GnomeShell &s) : shell(s) {}

    GnomeShell &shell;
    int depth = 0;
    WindowId target = 0;
    std::optional<GnomeKeymap> keymap; // for the open job
    TypedSpans typed;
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

Result GnomeKeystrokeInjector::typeActions(const KeyActions &actions)
{
    InjectionJob job(*this); // a call outside a job is a job of its own
    Private &d = *m_d;

    // The keys are meant for the target, or else for the window that has the focus now.
    const std::optional<GnomeShell::Focus> focus = d.shell.focus();
    if (!focus)
        return Result::failure(Cause::ConnectionLost, "the shell did not say where the focus is");
    const WindowId window = d.target ? d.target : focus->window;
    if (window == 0 || focus->window != window)
        return Result::failure(Cause::FocusLost, "the focus is not in the window the keys are meant for");
    if (!focus->keysReachIt)
        return Result::failure(Cause::KeyboardGrabbed,
                               "the shell's overview, a menu or a dialog has the keys");
    if (!d.keymap) {
        const std::optional<GnomeShell::Keymap> names = d.shell.keymap();
        if (names)
            d.keymap = GnomeKeymap::compile({names->layouts, names->variants, names->options, names->group,
                                             names->capsLock, names->numLock});
        if (!d.keymap) {
            log(LogArea::Gnome, LogLevel::Warning,
                "GNOME: the keyboard layout of the shell could not be read");
            return Result::failure(Cause::Other, "the keyboard layout of the shell could not be read");
        }
    }
    const GnomeKeymap &keymap = *d.keymap;

    std::vector<GnomeShell::Step> steps;
    std::size_t keyEvents = 0;
    std::size_t textLength = 0;

    auto key = [&](std::uint32_t keycode, bool pressed, GnomeShell::Step::Kind kind = GnomeShell::Step::Key) {
        steps.push_back({kind, keycode, pressed, {}});
        ++keyEvents;
    };
    auto press = [&](const GnomeKeymap::Place &place, std::uint8_t modifiers,
                     GnomeShell::Step::Kind kind = GnomeShell::Step::Key) {
        std::vector<std::uint32_t> held;
        for (Modifier m : {ShiftModifier, ControlModifier, AltModifier})
            if (modifiers & m)
                if (const auto k = keymap.modifierKey(m))
                    held.push_back(*k);
        for (std::uint32_t k : place.modifiers)
            if (std::find(held.begin(), held.end(), k) == held.end())
                held.push_back(k);
        for (std::uint32_t k : held)
            key(k, true, kind);
        key(place.keycode, true, kind);
        key(place.keycode, false, kind);
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            key(*it, false, kind);
    };
    // The paste keys after each text, for a window that turns out to take no
    // input-method text: Control and V, as text boxes of every toolkit take them.
    const std::optional<GnomeKeymap::Place> pasteKey = keymap.find(U'v');
    auto endText = [&] {
        if (textLength > 0 && pasteKey)
            press(*pasteKey, ControlModifier, GnomeShell::Step::PasteKey);
        textLength = 0;
    };
    auto text = [&](char32_t c, std::size_t limit = CharactersPerText) {
        if (textLength == 0 || textLength >= limit) {
            endText();
            steps.push_back({GnomeShell::Step::Text, 0, false, {}});
        }
        AppendUtf8(steps.back().text, c);
        ++textLength;
    };
    auto send = [&]() -> bool {
        endText();
        if (steps.empty())
            return true;
        const auto started = Clock::now();
        const std::optional<GnomeShell::Typed> typed = d.shell.type(window, steps);
        if (typed && typed->done > 0)
            d.typed.add(typed->first, typed->last);
        const bool all = typed && typed->done == steps.size();
        if (typed && !all)
            log(LogArea::Gnome, LogLevel::Debug,
                "GNOME: the shell typed " + std::to_string(typed->done) + " of " +
                    std::to_string(steps.size()) +
                    " steps (the focus moved, or the target did not take its keys in time)");
        steps.clear();
        std::this_thread::sleep_until(started + PerKeyEvent * keyEvents);
        keyEvents = 0;
        return all;
    };

    // A plain character: no modifier, and a code point with a key of its own or none.
    auto plain = [](const KeyAction &a) {
        return a.type == KeyAction::Type::Character && a.modifiers == NoModifier &&
               typableCharacter(a.character);
    };
    // The shell typed fewer steps than it was sent: the focus moved, or the target did
    // not take its keys in time. The program asks which.
    auto stopped = [] { return Result::failure(Cause::Other, "the shell did not type every key"); };
    auto cannotType = [&](const char *text) {
        send();
        return Result::failure(Cause::CannotType, text);
    };
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const KeyAction &a = actions[i];
        if (steps.size() >= StepsPerCall && !send())
            return stopped();
        if (plain(a) && !focus->takesText && textLength == 0) {
            // A window that takes no input-method text gets a run of plain characters as
            // keys where the layout has them all; else the whole run, up to the next key
            // of another kind, as text (pasted), so that the clipboard changes as seldom
            // as it can: once for a line, not once for a word.
            std::size_t end = i;
            bool keys = true;
            while (end < actions.size() && plain(actions[end])) {
                keys = keys && keymap.find(actions[end].character).has_value();
                ++end;
            }
            if (!keys && !pasteKey) {
                log(LogArea::Gnome, LogLevel::Warning,
                    "GNOME: the keyboard layout has no key for a character of the text");
                return cannotType("the keyboard layout has no key for a character of the text");
            }
            for (; i < end; ++i) {
                if (!keys) {
                    text(actions[i].character, CharactersPerPaste);
                    continue;
                }
                if (steps.size() >= StepsPerCall && !send())
                    return stopped();
                press(*keymap.find(actions[i].character), NoModifier);
            }
            --i;
            continue;
        }
        if (a.type == KeyAction::Type::Named) {
            const std::optional<GnomeKeymap::Place> place = keymap.find(a.key);
            if (!place)
                return cannotType("the keyboard layout has no key for a named key");
            endText();
            press(*place, a.modifiers);
            continue;
        }
        if (!typableCharacter(a.character))
            return cannotType("not a character that can be typed");
        if (plain(a)) {
            text(a.character); // committed: exact whatever the layout
            continue;
        }
        const std::optional<GnomeKeymap::Place> place = keymap.find(a.character);
        if (!place) {
            log(LogArea::Gnome, LogLevel::Warning,
                "GNOME: the keyboard layout has no key for a character with modifiers");
            return cannotType("the keyboard layout has no key for a character with modifiers");
        }
        endText();
        press(*place, a.modifiers);
    }
    return send() ? Result() : stopped();
}

} // namespace brindle::platform
