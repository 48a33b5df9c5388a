#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brindle::platform {

// A keyboard layout of our own for the characters the user's layouts lack, which KWin
// takes as one more layout beside the user's (KWin types fake input through its own
// keymap, built from the layouts its configuration lists, so a character needs a place
// there). Two characters to a key, the second with Shift, on the keys of the main block
// that type characters only: a browser takes a key's code for the key of a PC keyboard
// that has it, so a character elsewhere would act as a function or media key.
class ExtraLayout final {
public:
    struct Place final {
        std::uint32_t code = 0; // evdev
        bool shifted = false;
        friend bool operator==(const Place &, const Place &) = default;
    };

    static std::size_t capacity();
    // A layout holding `characters` (each at most once, at most capacity()); nothing for a
    // character no keysym stands for.
    static std::optional<ExtraLayout> withCharacters(const std::vector<char32_t> &characters);

    std::optional<Place> find(char32_t c) const;
    const std::vector<char32_t> &characters() const { return m_characters; }
    // The layout as an xkb symbols file.
    std::string symbols() const;

private:
    std::vector<char32_t> m_characters;
    std::unordered_map<char32_t, Place> m_places;
    std::vector<std::string> m_keysyms; // per character, as the file names it
};

// KWin's layout settings (the [Layout] group of kxkbrc) as KWin reads them.
struct LayoutSettings final {
    std::string model, layouts, variants, options;
    bool resetOptions = false; // KWin applies `options` only with this
};
LayoutSettings ReadLayoutSettings(const std::string &kxkbrc);

// kxkbrc with `layout` added after the layouts it lists (`current` when it lists none:
// KWin then uses its environment's), everything else as it was.
std::string WithLayoutAdded(const std::string &kxkbrc, const std::string &layout,
                            const std::string &currentLayouts, const std::string &currentVariants);

// The name under which KWin finds a symbols file at `path` (absolute): xkb looks for
// layouts in its own folders only, and KWin's folders are fixed when it starts, so the
// name climbs out of whichever folder it tries first. Empty for a path xkb cannot name
// (characters that separate layouts or options).
std::string LayoutNameFor(const std::string &path);

} // namespace brindle::platform
