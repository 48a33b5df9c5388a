#include "typedspans.h"

namespace brindle::platform {

namespace {
// Whether `a` comes after `b` on the wrapping clock.
bool after(std::uint32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(a - b) > 0;
}
} // namespace

void TypedSpans::add(std::uint32_t first, std::uint32_t last)
{
    if (after(first, last))
        first = last;
    m_spans.push_back({first, last});
    while (!m_spans.empty() && after(last, m_spans.front().last + KeptFor))
        m_spans.pop_front();
}

bool TypedSpans::contains(std::uint32_t time) const
{
    // Newest first: a key of ours is asked about soon after it was typed, and the user's
    // keys, newer than every stretch, end the search at once.
    for (auto it = m_spans.rbegin(); it != m_spans.rend(); ++it) {
        if (after(time, it->last))
            return false;
        if (!after(it->first, time))
            return true;
    }
    return false;
}

} // namespace brindle::platform
