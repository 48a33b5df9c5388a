#include "extralayout.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace brindle::platform {

namespace {

struct KeyName {
    std::string name;
    std::uint32_t code; // evdev
};

// The keys of the main block that type characters, and only those: a browser reads a
// key's code as the key it is on a PC keyboard, whatever its keysym, so a character on
// the code of a function, media or keypad key acts as that key (Chromium reloaded the
// page on one and moved to its address bar on another) or is dropped.
const std::vector<KeyName> &keys()
{
    static const std::vector<KeyName> all = [] {
        std::vector<KeyName> out;
        const struct {
            char row;
            int count;
            std::uint32_t firstCode;
        } rows[] = {{'E', 12, 2}, {'D', 12, 16}, {'C', 11, 30}, {'B', 10, 44}};
        for (const auto &r : rows) {
            for (int i = 1; i <= r.count; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "A%c%02d", r.row, i);
                out.push_back({name, r.firstCode + std::uint32_t(i - 1)});
            }
        }
        out.push_back({"TLDE", 41});
        out.push_back({"BKSL", 43});
        out.push_back({"LSGT", 86});  // beside the left Shift (ISO)
        out.push_back({"AB11", 89});  // Ro (JIS)
        out.push_back({"AE13", 124}); // Yen (JIS)
        return out;
    }();
    return all;
}

std::string keysymName(char32_t c)
{
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return {};
    const xkb_keysym_t sym = xkb_utf32_to_keysym(c);
    if (sym == XKB_KEY_NoSymbol)
        return {};
    // Beyond ASCII, the Unicode keysym: it is plain text everywhere, where a legacy keysym
    // may act as something else too (the keypad's; Firefox took Greek_accentdieresis and
    // the letter after it for a compose sequence).
    const xkb_keysym_t plain = c < 0x80 && xkb_keysym_to_utf32(sym) == c ? sym : xkb_keysym_t(0x01000000 + c);
    char name[64];
    if (xkb_keysym_get_name(plain, name, sizeof name) <= 0)
        return {};
    return name;
}

// The lines of the [Layout] group: [first, end) as line indexes, or none.
struct Lines {
    std::vector<std::string> lines;
    std::size_t groupStart = 0, groupEnd = 0;
    bool hasGroup = false;
};

Lines split(const std::string &text)
{
    Lines out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        out.lines.push_back(line);
    for (std::size_t i = 0; i < out.lines.size(); ++i) {
        const std::string &l = out.lines[i];
        if (l.empty() || l[0] != '[')
            continue;
        // Any next header ends the group, so only the first [Layout] group counts. Without one the
        // group runs to the last line.
        if (out.hasGroup) {
            out.groupEnd = i;
            break;
        }
        if (l.rfind("[Layout]", 0) == 0) {
            out.hasGroup = true;
            out.groupStart = i + 1;
            out.groupEnd = out.lines.size();
        }
    }
    return out;
}

// The value of `key` in the group's lines, and its line.
std::optional<std::pair<std::string, std::size_t>> valueOf(const Lines &l, std::string_view key)
{
    if (!l.hasGroup)
        return std::nullopt;
    for (std::size_t i = l.groupStart; i < l.groupEnd; ++i) {
        const std::string &line = l.lines[i];
        // A matching start is not enough: after the key only spaces may come before '=', so a
        // longer key that begins the same is passed over.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0) {
            std::size_t at = key.size();
            while (at < line.size() && line[at] == ' ')
                ++at;
            if (at < line.size() && line[at] == '=') {
                std::size_t v = at + 1;
                while (v < line.size() && line[v] == ' ')
                    ++v;
                return std::pair{line.substr(v), i};
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::size_t ExtraLayout::capacity()
{
    // Two characters for each key, one plain and one with the second level: 137 keys give 274
    // places.
    return keys().size() * 2;
}

std::optional<ExtraLayout> ExtraLayout::withCharacters(const std::vector<char32_t> &characters)
{
    if (characters.size() > capacity())
        return std::nullopt;
    ExtraLayout layout;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        std::string name = keysymName(c);
        // A character without a keysym name or given twice voids the whole layout, so a result
        // that exists holds each character asked for.
        if (name.empty() || layout.m_places.count(c))
            return std::nullopt;
        // Characters fill the keys in pairs. The third (i = 2) goes on AE02, code 3, at the first
        // level; the fourth on the same key at the second. symbols() walks m_keysyms with the same
        // arithmetic.
        layout.m_places.emplace(c, Place{keys()[i / 2].code, i % 2 == 1});
        layout.m_keysyms.push_back(std::move(name));
    }
    layout.m_characters = characters;
    return layout;
}

std::optional<ExtraLayout::Place> ExtraLayout::find(char32_t c) const
{
    if (auto it = m_places.find(c); it != m_places.end())
        return it->second;
    return std::nullopt;
}

std::string ExtraLayout::symbols() const
{
    std::string t = "default partial alphanumeric_keys\nxkb_symbols \"basic\" {\n"
                    "  name[Group1] = \"Brindle Deck\";\n";
    for (std::size_t i = 0; i < m_keysyms.size(); i += 2) {
        // With an odd number of characters the last key has nothing at its second level.
        const std::string second = i + 1 < m_keysyms.size() ? m_keysyms[i + 1] : "NoSymbol";
        // The type is named because xkb would otherwise pick one from the symbols: for a and A
        // that is ALPHABETIC, where Caps Lock also selects the second level.
        t += "  key <" + keys()[i / 2].name + "> { type[Group1] = \"TWO_LEVEL\", symbols[Group1] = [ " +
             m_keysyms[i] + ", " + second + " ] };\n";
    }
    t += "};\n";
    return t;
}

LayoutSettings ReadLayoutSettings(const std::string &kxkbrc)
{
    const Lines l = split(kxkbrc);
    LayoutSettings s;
    // A missing key and a missing group both read as an empty value.
    auto get = [&](std::string_view key) {
        auto v = valueOf(l, key);
        return v ? v->first : std::string();
    };
    s.model = get("Model");
    s.layouts = get("LayoutList");
    s.variants = get("VariantList");
    s.options = get("Options");
    s.resetOptions = get("ResetOldOptions") == "true";
    return s;
}

std::string WithLayoutAdded(const std::string &kxkbrc, const std::string &layout,
                            const std::string &currentLayouts, const std::string &currentVariants)
{
    Lines l = split(kxkbrc);
    if (!l.hasGroup) {
        if (!l.lines.empty() && !l.lines.back().empty())
            l.lines.push_back("");
        l.lines.push_back("[Layout]");
        l.hasGroup = true;
        // The new group is empty and ends at the end of the text, so set() inserts its keys right
        // after the header.
        l.groupStart = l.groupEnd = l.lines.size();
    }
    auto layouts = valueOf(l, "LayoutList");
    // Layouts and variants must come from the same source, as they pair up by position: both from
    // the settings if those list layouts, else both from the current values passed in.
    const bool listed = layouts && !layouts->first.empty();
    const std::string baseLayouts = listed ? layouts->first : currentLayouts;
    std::string baseVariants = currentVariants;
    if (listed) {
        auto variants = valueOf(l, "VariantList");
        baseVariants = variants ? variants->first : std::string();
    }
    // One variant for each layout, ours empty.
    const auto count = std::count(baseLayouts.begin(), baseLayouts.end(), ',') + 1;
    // With layouts "us,de" and variants "nodeadkeys", this makes "nodeadkeys,"; the comma added
    // below makes "nodeadkeys,,", three entries for three layouts.
    while (std::count(baseVariants.begin(), baseVariants.end(), ',') + 1 < count)
        baseVariants += ",";
    auto set = [&](std::string_view key, const std::string &value) {
        // Looked up anew on each call, because an earlier insertion may have moved lines.
        if (auto v = valueOf(l, key)) {
            l.lines[v->second] = std::string(key) + "=" + value;
        } else {
            l.lines.insert(l.lines.begin() + std::ptrdiff_t(l.groupEnd), std::string(key) + "=" + value);
            // The group has grown by a line; without this the new key would lie outside it and
            // later lookups would miss it.
            ++l.groupEnd;
        }
    };
    set("LayoutList", baseLayouts + "," + layout);
    set("VariantList", baseVariants + ",");
    // Display names pair up with the layouts too, so an existing list gets an empty entry for
    // ours. No list is started if there was none.
    if (auto names = valueOf(l, "DisplayNames"); names && !names->first.empty())
        set("DisplayNames", names->first + ",");
    std::string out;
    for (const std::string &line : l.lines)
        out += line + "\n";
    return out;
}

// Turns an absolute path into a relative name that leads to the same file from any folder up to 16
// deep: "/tmp/x" becomes sixteen "../" and then "tmp/x". Surplus "../" do no harm, as the parent
// of the root is the root. Empty if the path cannot be used.
std::string LayoutNameFor(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return {};
    // Several of these have a meaning in XKB names and lists: a comma separates layouts, '+' and
    // '|' join parts, parentheses enclose a variant and ':' precedes a group number. A path with
    // one would be read as something else.
    for (char c : path)
        if (c == ',' || c == '+' || c == '|' || c == '(' || c == ')' || c == ':' || c == '"' || c == '\\' ||
            c == '%' || c == '\'' || std::isspace(static_cast<unsigned char>(c)) ||
            static_cast<unsigned char>(c) >= 0x80)
            return {};
    std::string name;
    for (int i = 0; i < 16; ++i) // deeper than any folder xkb looks in
        name += "../";
    return name + path.substr(1);
}

} // namespace brindle::platform
