#pragma once

#include <QString>

#include <array>

namespace brindle::core {

// What a macro's line breaks (its carets, or the lines of its file) do in the chat. Many
// chats send the message at Enter and break a line inside it at Shift+Enter.
enum class LineBreaks {
    EachLine,   // each line a message of its own: Enter after every line
    OneMessage, // the lines are one message: Shift+Enter between them, one Enter at the end
};

struct Macro final {
    QString caption;
    QString text;
    LineBreaks breaks = LineBreaks::EachLine;
    friend bool operator==(const Macro &, const Macro &) = default;
};

// The fixed table of macros, positions 1 to Capacity. Only positions 1 to
// AppSettings::Number carry meaning.
class MacroTable final {
public:
    static constexpr int Capacity = 100;

    // position is 1-based; out-of-range positions are a programming error.
    Macro &at(int position);
    const Macro &at(int position) const;

    static bool isValidPosition(int position) { return position >= 1 && position <= Capacity; }

private:
    std::array<Macro, Capacity> m_macros;
};

} // namespace brindle::core
