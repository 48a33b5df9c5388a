#pragma once

#include "platform/keyaction.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brindle::platform {

// The keyboard layout GNOME Shell types with, compiled here by libxkbcommon from the same
// names (layouts, variants, options) the shell compiles it from: which key, with which
// modifier keys held, gives a character in the active group, with Caps Lock and Num
// Lock as they stand. Key codes are X key codes (the evdev code plus 8).
class GnomeKeymap final {
public:
    struct Names final {
        std::string layouts, variants, options;
        std::uint32_t group = 0;
        bool capsLock = false, numLock = false;
    };
    // Nothing when xkbcommon cannot compile those names.
    static std::optional<GnomeKeymap> compile(const Names &names);

    ~GnomeKeymap();
    GnomeKeymap(GnomeKeymap &&) noexcept;
    GnomeKeymap &operator=(GnomeKeymap &&) noexcept;

    struct Place final {
        std::uint32_t keycode = 0;
        std::vector<std::uint32_t> modifiers; // the key codes of the modifier keys to hold
    };
    // Nothing for a character the layout lacks.
    std::optional<Place> find(char32_t c) const;
    std::optional<Place> find(NamedKey key) const;
    // The key of Shift, Control or Alt (one bit of Modifier).
    std::optional<std::uint32_t> modifierKey(Modifier modifier) const;

private:
    struct Table;
    explicit GnomeKeymap(std::unique_ptr<Table> table);
    std::optional<Place> findKeysym(std::uint32_t keysym) const;
    std::unique_ptr<Table> m_table;
};

} // namespace brindle::platform
