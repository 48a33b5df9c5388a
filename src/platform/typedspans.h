#pragma once

#include <cstdint>
#include <deque>

namespace brindle::platform {

// The stretches of display-server time in which an injector was typing, so that a key
// event can be told to be possibly one of ours by its time stamp. When the focus moves to
// one of our own windows in the middle of a line (a click on the bar), the keys typed
// before the injector notices arrive there later, after the send has ended: read as the
// user's, an Enter would press a macro button and start the send over.
//
// Times are the server's milliseconds, which wrap after 49.7 days; stretches further back
// than KeptFor from the newest are dropped, since no key is held in a queue that long.
class TypedSpans final {
public:
    static constexpr std::uint32_t KeptFor = 60'000;

    // From no later than the first key event to no earlier than the last one.
    void add(std::uint32_t first, std::uint32_t last);
    bool contains(std::uint32_t time) const;

private:
    struct Span {
        std::uint32_t first, last;
    };
    std::deque<Span> m_spans; // oldest first
};

} // namespace brindle::platform
