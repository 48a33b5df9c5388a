#include "keystringparser.h"

#include "largebuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. The whole
// string is checked before any of it is parsed, so a bad byte is reported wherever it
// stands; counting the characters on the way lets the parse reserve its result once and
// decode as it goes, instead of keeping a decoded copy four times the size of the text.
bool checkUtf8(std::string_view in, std::size_t &characters, std::string &error)
{
    characters = 0;
    std::size_t i = 0;
    while (i < in.size()) {
        // Plain ASCII, eight bytes at a time: most key strings are nothing else.
        if (in.size() - i >= 8) {
            std::uint64_t block;
            std::memcpy(&block, in.data() + i, sizeof block);
            if ((block & 0x8080808080808080u) == 0) {
                characters += 8;
                i += 8;
                continue;
            }
        }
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
        ++characters;
        i += len;
    }
    return true;
}

// How many bytes the character starting with `lead` takes, in text already checked.
std::size_t sequenceLength(char lead)
{
    const auto b = static_cast<unsigned char>(lead);
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// The character at `i` of text already checked; `len` is sequenceLength(text[i]).
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t len)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (len == 1)
        return b0;
    char32_t cp = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return cp;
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

// `name` is UTF-8; every key name is ASCII, so any other byte rules a name out.
std::optional<NamedKey> namedKey(std::string_view name)
{
    // Longest name is "BACKSPACE"; anything longer cannot match.
    if (name.empty() || name.size() > 9)
        return std::nullopt;
    std::string upper;
    for (char c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (static_cast<unsigned char>(c) > 127)
            return std::nullopt;
        upper.push_back(c);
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

// Works on the UTF-8 bytes: every character with a meaning of its own is ASCII, and no
// byte of a longer sequence is ASCII, so positions are byte offsets and an error names
// its byte directly.
class Parser final {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    ParseResult run(std::size_t characters)
    {
        ParseResult result;
        // Mostly one action per character; a repeat count may ask for more.
        result.actions.reserve(characters);
        adviseHugePages(result.actions.data(), result.actions.capacity() * sizeof(KeyAction));
        if (!parseAll(result.actions)) {
            result.actions.clear();
            result.error = m_error;
        }
        return result;
    }

private:
    bool fail(const std::string &what, std::size_t byte)
    {
        m_error = what + " at byte " + std::to_string(byte);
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
            const char c = m_text[i];
            const std::uint8_t mods = groups.back() | pending;
            switch (c) {
            case '+':
            case '^':
            case '%':
                if (pending == NoModifier)
                    pendingAt = i;
                pending |= c == '+' ? ShiftModifier : c == '^' ? ControlModifier : AltModifier;
                ++i;
                continue;
            case '(':
                groups.push_back(mods);
                groupStarts.push_back(i);
                pending = NoModifier;
                ++i;
                continue;
            case ')':
                if (pending != NoModifier)
                    return fail("modifier with nothing after it", pendingAt);
                if (groupStarts.empty())
                    return fail("unbalanced parenthesis", i);
                groups.pop_back();
                groupStarts.pop_back();
                ++i;
                continue;
            case '[':
            case ']':
                return fail("unbraced bracket", i);
            case '}':
                return fail("unbalanced brace", i);
            case '~':
                out.push_back(KeyAction::ofKey(NamedKey::Enter, mods));
                pending = NoModifier;
                ++i;
                continue;
            case '{':
                if (!parseBraced(i, mods, out))
                    return false;
                pending = NoModifier;
                continue;
            default: {
                const std::size_t len = sequenceLength(c);
                if (auto action = characterAction(decodeAt(m_text, i, len), mods)) {
                    out.push_back(*action);
                    pending = NoModifier;
                }
                // A dropped control character leaves a pending prefix for the next key.
                i += len;
                continue;
            }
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
        if (open + 1 >= m_text.size())
            return fail("unbalanced brace", open);
        // The first character inside may itself be a closing brace ("{}}"), so the
        // search for the end starts after it. Each brace scans only up to its own end,
        // which keeps the whole parse linear.
        const std::size_t close = m_text.find('}', open + 1 + sequenceLength(m_text[open + 1]));
        if (close == std::string_view::npos)
            return fail("unbalanced brace", open);

        const std::string_view inside = m_text.substr(open + 1, close - open - 1);
        std::string_view name = inside;
        int count = 1;
        const std::size_t blank = inside.rfind(' ');
        if (blank != std::string_view::npos && blank > 0) {
            name = inside.substr(0, blank);
            const std::string_view digits = inside.substr(blank + 1);
            if (digits.empty())
                return fail("malformed repeat count", open);
            count = 0;
            for (char d : digits) {
                if (d < '0' || d > '9')
                    return fail("malformed repeat count", open);
                count = count * 10 + (d - '0');
                if (count > KeyStringParser::MaxRepeat)
                    return fail("repeat count above " + std::to_string(KeyStringParser::MaxRepeat), open);
            }
        }

        KeyAction action;
        if (const std::size_t len = sequenceLength(name[0]); len == name.size()) {
            auto single = characterAction(decodeAt(name, 0, len), mods);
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

    std::string_view m_text;
    std::string m_error;
};

} // namespace

ParseResult KeyStringParser::parse(std::string_view keyString)
{
    std::size_t characters = 0;
    ParseResult result;
    if (!checkUtf8(keyString, characters, result.error))
        return result;
    return Parser(keyString).run(characters);
}

} // namespace brindle::keys
