#pragma once

#include <QString>

#include <array>

namespace brindle::core {

struct Macro final {
    QString caption;
    QString text;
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
