#pragma once

#include <QString>

#include <array>
#include <vector>

namespace brindle::mainwin {

enum class ToolbarStyle { Check, Normal, Separator };

// One button of Toolbar1 as the program lays it out at every start.
struct ToolbarEntry final {
    int index; // 1-based position in the standard arrangement
    ToolbarStyle style;
    const char *description; // what the customisation dialog lists
    const char *tooltip;
    int image; // 1-based position in ImgList; 0 for separators
};

// One picture of ImgList.
struct ImageEntry final {
    const char *key; // empty where the picture has no key
    const char *resource;
};

inline constexpr int ToolbarOnTop = 1;
inline constexpr int ToolbarAddressBook = 3;
inline constexpr int ToolbarConfigure = 4;
inline constexpr int ToolbarQuickBio = 6;
inline constexpr int ToolbarPaste = 7;
inline constexpr int ToolbarSpread = 9;

const std::array<ToolbarEntry, 9> &ToolbarEntries();
const std::array<ImageEntry, 9> &ImageList();
// The entry with the given standard index, or nullptr.
const ToolbarEntry *FindToolbarEntry(int index);

// What a toolbar button without a command of its own says.
QString PunchedButtonMessage(int index);

// The toolbar's arrangement as the customisation dialog edits it: a sequence of entry
// indices, 0 standing for a separator. Buttons appear at most once; separators as
// often as wanted.
class ToolbarArrangement final {
public:
    static constexpr int Separator = 0;

    ToolbarArrangement() { reset(); }

    const std::vector<int> &shown() const { return m_shown; }
    // Buttons not on the toolbar, in standard order, then a separator.
    std::vector<int> available() const;

    // Inserts `entry` at `row` (clamped); false for a button already shown or unknown.
    bool add(int entry, int row);
    bool remove(int row);
    bool moveUp(int row);
    bool moveDown(int row);
    void reset();

private:
    std::vector<int> m_shown;
};

} // namespace brindle::mainwin
