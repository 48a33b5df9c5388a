/*
 * Turns typing actions into key events without sending any: planKeys walks the actions in order
 * and adds one step for each until one cannot be typed. Named keys are looked up in a table, plain
 * characters become character events, and characters with modifiers become virtual keys wrapped in
 * modifier presses. Nothing is kept between calls, and the keyboard layout is reached only through
 * the lookup passed in.
 */
#include "win32keyplan.h"

namespace brindle::platform::win32 {

namespace {

// The navigation keys share their virtual key codes with the numeric keypad; the extended flag
// tells the two apart.
struct NamedVk {
    std::uint16_t code;
    bool extended;
};

NamedVk namedVk(NamedKey key)
{
    switch (key) {
    case NamedKey::Enter:
        return {vk::Return, false};
    case NamedKey::Tab:
        return {vk::Tab, false};
    case NamedKey::Escape:
        return {vk::Escape, false};
    case NamedKey::Backspace:
        return {vk::Back, false};
    case NamedKey::Delete:
        return {vk::Delete, true};
    case NamedKey::Insert:
        return {vk::Insert, true};
    case NamedKey::Home:
        return {vk::Home, true};
    case NamedKey::End:
        return {vk::End, true};
    case NamedKey::PageUp:
        return {vk::Prior, true};
    case NamedKey::PageDown:
        return {vk::Next, true};
    case NamedKey::Up:
        return {vk::Up, true};
    case NamedKey::Down:
        return {vk::Down, true};
    case NamedKey::Left:
        return {vk::Left, true};
    case NamedKey::Right:
        return {vk::Right, true};
    // Whatever is not listed above reaches the arithmetic below: F5 is four past F1, so it gives
    // 0x70 + 4 = 0x74.
    default:
        break;
    }
    // F1 to F16 follow each other, as their codes do.
    return {std::uint16_t(vk::F1 + (int(key) - int(NamedKey::F1))), false};
}

KeyEvent vkEvent(std::uint16_t code, bool up, bool extended = false)
{
    KeyEvent e;
    e.vk = code;
    e.up = up;
    e.extended = extended;
    return e;
}

KeyEvent unitEvent(char16_t unit, bool up)
{
    KeyEvent e;
    e.unit = unit;
    e.unicode = true;
    e.up = up;
    return e;
}

// The key pressed with Shift (1), Ctrl (2) and Alt (4) around it, released in reverse.
std::vector<KeyEvent> withModifiers(NamedVk key, std::uint8_t shiftState)
{
    // Order and Bits are read by the same index and must stay in step. For state 3 the events are
    // Ctrl down, Shift down, key down, key up, Shift up, Ctrl up.
    static constexpr std::uint16_t Order[] = {vk::LControl, vk::LMenu, vk::LShift};
    static constexpr std::uint8_t Bits[] = {2, 4, 1};
    std::vector<KeyEvent> events;
    for (int i = 0; i < 3; ++i)
        if (shiftState & Bits[i])
            events.push_back(vkEvent(Order[i], false));
    events.push_back(vkEvent(key.code, false, key.extended));
    events.push_back(vkEvent(key.code, true, key.extended));
    for (int i = 2; i >= 0; --i)
        if (shiftState & Bits[i])
            events.push_back(vkEvent(Order[i], true));
    return events;
}

// Maps to the bit numbering of LayoutKey::shiftState, so that planKeys can OR the result with what
// the layout asks for.
std::uint8_t shiftStateOf(std::uint8_t modifiers)
{
    return std::uint8_t(((modifiers & ShiftModifier) ? 1 : 0) | ((modifiers & ControlModifier) ? 2 : 0) |
                        ((modifiers & AltModifier) ? 4 : 0));
}

} // namespace

KeyPlan planKeys(const KeyActions &actions, const LayoutLookup &layout)
{
    KeyPlan plan;
    plan.steps.reserve(actions.size());
    for (const KeyAction &a : actions) {
        const std::uint8_t mods = shiftStateOf(a.modifiers);
        if (a.type == KeyAction::Type::Named) {
            plan.steps.push_back(withModifiers(namedVk(a.key), mods));
            continue;
        }
        const char32_t c = a.character;
        if (!typableCharacter(c)) {
            plan.complete = false;
            break;
        }
        if (mods == 0) {
            std::vector<KeyEvent> events;
            if (c > 0xffff) {
                // U+1F600 gives v = 0xf600, so high is 0xd83d and low is 0xde00. Both halves stay
                // in one step, so a batch never ends between them.
                const char32_t v = c - 0x10000;
                const char16_t high = char16_t(0xd800 + (v >> 10)), low = char16_t(0xdc00 + (v & 0x3ff));
                events = {unitEvent(high, false), unitEvent(high, true), unitEvent(low, false),
                          unitEvent(low, true)};
            } else {
                events = {unitEvent(char16_t(c), false), unitEvent(char16_t(c), true)};
            }
            plan.steps.push_back(std::move(events));
            continue;
        }
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
            // A letter's virtual key is the code of its capital: 'c' (0x63) becomes 0x43. A
            // capital adds no Shift by itself, so Ctrl with 'C' and Ctrl with 'c' give the same
            // events.
            const char32_t upper = c >= U'a' ? c - U'a' + U'A' : c;
            plan.steps.push_back(withModifiers({std::uint16_t(upper), false}, mods));
            continue;
        }
        // The lookup takes a single UTF-16 unit, so a character above 0xffff with modifiers finds
        // no key and ends the plan, as does an empty lookup.
        std::optional<LayoutKey> key = c <= 0xffff && layout ? layout(char16_t(c)) : std::nullopt;
        // Beyond Shift, Ctrl and Alt a layout may ask for keys of its own (Kana, OEM
        // shift states) that we do not press.
        if (!key || key->vk == 0 || (key->shiftState & ~7) != 0) {
            plan.complete = false;
            break;
        }
        // The layout's own modifiers join the requested ones: Ctrl (2) with a character that needs
        // Shift (1) gives 3.
        plan.steps.push_back(withModifiers({key->vk, false}, std::uint8_t(mods | key->shiftState)));
    }
    return plan;
}

} // namespace brindle::platform::win32
