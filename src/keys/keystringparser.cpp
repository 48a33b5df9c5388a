#include "keystringparser.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindle::keys {

using namespace platform;

namespace {

constexpr char32_t CarriageReturn = 13;
constexpr char32_t Tab = 9;
constexpr char32_t Delete = 127;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool decodeUtf8(std::string_view in, std::u32string &out, std::string &error)
{
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        char32_t cp = 0;
        std::size_t len = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            len = 2;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            len = 3;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            len = 4;
            min = 0x10000;
        } else {
            error = "invalid UTF-8 at byte " + std::to_string(i);
            return false;
        }
        if (i + len > in.size()) {
            error = "truncated UTF-8 sequence at byte " + std::to_string(i);
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            if ((b & 0xC0) != 0x80) {
                error = "invalid UTF-8 at byte " + std::to_string(i);
                return false;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            error = "invalid UTF-8 at byte " + std::to_string(i);
            return false;
        }
        out.push_back(cp);
        i += len;
    }
    return true;
}

// What a single character types; nothing for control characters that are dropped.
std::optional<KeyAction> characterAction(char32_t c, std::uint8_t mods)
{
    if (c == CarriageReturn)
        return KeyAction::ofKey(NamedKey::Enter, mods);
    if (c == Tab)
        return KeyAction::ofKey(NamedKey::Tab, mods);
    if (c < 32 || c == Delete)
        return std::nullopt;
    // Under Alt or Ctrl a letter names its key, not its case: "%C" is the shortcut
    // Alt+C, and a capital typed as such would bring Shift along, which programs read
    // as another shortcut. Shift is held only when "+" asks for it.
    if ((mods & (AltModifier | ControlModifier)) && c >= U'A' && c <= U'Z')
        c = c - U'A' + U'a';
    return KeyAction::ofCharacter(c, mods);
}

std::optional<NamedKey> namedKey(std::u32string_view name)
{
    // Longest name is "BACKSPACE"; anything longer cannot match.
    if (name.empty() || name.size() > 9)
        return std::nullopt;
    std::string upper;
    for (char32_t c : name) {
        if (c >= U'a' && c <= U'z')
            c = c - U'a' + U'A';
        if (c > 127)
            return std::nullopt;
        upper.push_back(static_cast<char>(c));
    }
    static constexpr std::pair<std::string_view, NamedKey> names[] = {
        {"ENTER", NamedKey::Enter},
        {"TAB", NamedKey::Tab},
        {"ESC", NamedKey::Escape},
        {"ESCAPE", NamedKey::Escape},
        {"BACKSPACE", NamedKey::Backspace},
        {"BS", NamedKey::Backspace},
        {"BKSP", NamedKey::Backspace},
        {"DELETE", NamedKey::Delete},
        {"DEL", NamedKey::Delete},
        {"INSERT", NamedKey::Insert},
        {"INS", NamedKey::Insert},
        {"HOME", NamedKey::Home},
        {"END", NamedKey::End},
        {"PGUP", NamedKey::PageUp},
        {"PGDN", NamedKey::PageDown},
        {"UP", NamedKey::Up},
        {"DOWN", NamedKey::Down},
        {"LEFT", NamedKey::Left},
        {"RIGHT", NamedKey::Right},
    };
    for (const auto &[text, key] : names)
        if (upper == text)
            return key;
    if (upper.size() >= 2 && upper.size() <= 3 && upper[0] == 'F') {
        int n = 0;
        for (std::size_t i = 1; i < upper.size(); ++i) {
            if (upper[i] < '0' || upper[i] > '9')
                return std::nullopt;
            n = n * 10 + (upper[i] - '0');
        }
        if (upper[1] != '0' && n >= 1 && n <= 16)
            return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + n - 1);
    }
    return std::nullopt;
}

class Parser final {
public:
    Parser(std::string_view input, const std::u32string &text) : m_input(input), m_text(text) {}

    ParseResult run()
    {
        ParseResult result;
        // Mostly one action per character; a repeat count may ask for more.
        result.actions.reserve(m_text.size());
        if (!parseAll(result.actions)) {
            result.actions.clear();
            result.error = m_error;
        }
        return result;
    }

private:
    bool fail(const std::string &what, std::size_t index)
    {
        m_error = what + " at byte " + std::to_string(byteOffset(index));
        return false;
    }

    bool parseAll(KeyActions &out)
    {
        // Modifiers of the enclosing groups; the innermost is at the back.
        std::vector<std::uint8_t> groups{NoModifier};
        std::vector<std::size_t> groupStarts;
        std::uint8_t pending = NoModifier;
        std::size_t pendingAt = 0;

        std::size_t i = 0;
        while (i < m_text.size()) {
            const char32_t c = m_text[i];
            const std::uint8_t mods = groups.back() | pending;
            switch (c) {
            case U'+':
            case U'^':
            case U'%':
                if (pending == NoModifier)
                    pendingAt = i;
                pending |= c == U'+' ? ShiftModifier : c == U'^' ? ControlModifier : AltModifier;
                ++i;
                continue;
            case U'(':
                groups.push_back(mods);
                groupStarts.push_back(i);
                pending = NoModifier;
                ++i;
                continue;
            case U')':
                if (pending != NoModifier)
                    return fail("modifier with nothing after it", pendingAt);
                if (groupStarts.empty())
                    return fail("unbalanced parenthesis", i);
                groups.pop_back();
                groupStarts.pop_back();
                ++i;
                continue;
            case U'[':
            case U']':
                return fail("unbraced bracket", i);
            case U'}':
                return fail("unbalanced brace", i);
            case U'~':
                out.push_back(KeyAction::ofKey(NamedKey::Enter, mods));
                pending = NoModifier;
                ++i;
                continue;
            case U'{':
                if (!parseBraced(i, mods, out))
                    return false;
                pending = NoModifier;
                continue;
            default:
                if (auto action = characterAction(c, mods)) {
                    out.push_back(*action);
                    pending = NoModifier;
                }
                // A dropped control character leaves a pending prefix for the next key.
                ++i;
                continue;
            }
        }
        if (pending != NoModifier)
            return fail("modifier with nothing after it", pendingAt);
        if (!groupStarts.empty())
            return fail("unbalanced parenthesis", groupStarts.back());
        return true;
    }

    // `i` is at the opening brace; on success it moves past the closing one.
    bool parseBraced(std::size_t &i, std::uint8_t mods, KeyActions &out)
    {
        const std::size_t open = i;
        // The first character inside may itself be a closing brace ("{}}"), so the
        // search for the end starts one further on. Each brace scans only up to its own
        // end, which keeps the whole parse linear.
        std::size_t close = open + 2;
        while (close < m_text.size() && m_text[close] != U'}')
            ++close;
        if (open + 1 >= m_text.size() || close >= m_text.size())
            return fail("unbalanced brace", open);

        std::u32string_view inside(m_text.data() + open + 1, close - open - 1);
        std::u32string_view name = inside;
        int count = 1;
        const std::size_t blank = inside.rfind(U' ');
        if (blank != std::u32string_view::npos && blank > 0) {
            name = inside.substr(0, blank);
            const std::u32string_view digits = inside.substr(blank + 1);
            if (digits.empty())
                return fail("malformed repeat count", open);
            count = 0;
            for (char32_t d : digits) {
                if (d < U'0' || d > U'9')
                    return fail("malformed repeat count", open);
                count = count * 10 + static_cast<int>(d - U'0');
                if (count > KeyStringParser::MaxRepeat)
                    return fail("repeat count above " + std::to_string(KeyStringParser::MaxRepeat), open);
            }
        }

        KeyAction action;
        if (name.size() == 1) {
            auto single = characterAction(name[0], mods);
            if (!single) {
                i = close + 1;
                return true; // a dropped control character, however often
            }
            action = *single;
        } else if (auto key = namedKey(name)) {
            action = KeyAction::ofKey(*key, mods);
        } else {
            return fail("unknown key name", open);
        }
        out.insert(out.end(), static_cast<std::size_t>(count), action);
        i = close + 1;
        return true;
    }

    // Where the code point at `index` starts in the (valid) UTF-8 input; counted only for
    // an error, so that a long text does not carry an offset for every character.
    std::size_t byteOffset(std::size_t index) const
    {
        std::size_t byte = 0;
        for (std::size_t seen = 0; byte < m_input.size(); ++byte) {
            if ((static_cast<unsigned char>(m_input[byte]) & 0xC0) != 0x80 && seen++ == index)
                break;
        }
        return byte;
    }

    std::string_view m_input;
    const std::u32string &m_text;
    std::string m_error;
};

} // namespace

ParseResult KeyStringParser::parse(std::string_view keyString)
{
    std::u32string text;
    ParseResult result;
    if (!decodeUtf8(keyString, text, result.error))
        return result;
    return Parser(keyString, text).run();
}

} // namespace brindle::keys
