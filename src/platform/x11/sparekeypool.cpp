#include "sparekeypool.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace brindle::platform {

namespace {

// How far ahead a symbol's next use is looked for. Past that, every symbol is as good as
// never needed again; a megabyte line costs no more than this to plan.
constexpr std::size_t LookAhead = 1 << 16;

} // namespace

int SpareKeyPool::find(Symbol symbol) const
{
    if (symbol == 0)
        return -1;
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].bound == symbol)
            return int(i);
    return -1;
}

std::vector<SpareKeyPool::Rebind> SpareKeyPool::plan(const std::vector<Symbol> &coming) const
{
    const std::size_t capacity = m_slots.size();
    std::vector<Symbol> wanted; // the first `capacity` distinct symbols, soonest first
    std::unordered_map<Symbol, std::size_t> nextUse;
    std::unordered_set<Symbol> bound;
    for (const Slot &s : m_slots)
        if (s.bound != 0)
            bound.insert(s.bound);
    std::size_t boundSeen = 0;
    const std::size_t end = std::min(coming.size(), LookAhead);
    for (std::size_t i = 0; i < end; ++i) {
        const Symbol symbol = coming[i];
        if (symbol == 0 || !nextUse.emplace(symbol, i).second)
            continue;
        if (wanted.size() < capacity)
            wanted.push_back(symbol);
        if (bound.count(symbol))
            ++boundSeen;
        if (wanted.size() == capacity && boundSeen == bound.size())
            break; // the order of everything that matters is known
    }

    std::vector<Symbol> missing;
    std::unordered_set<Symbol> keep;
    for (Symbol symbol : wanted) {
        if (bound.count(symbol))
            keep.insert(symbol);
        else
            missing.push_back(symbol);
    }
    if (missing.empty())
        return {};

    // Free slots first, in their order (bare levels come first); then the symbol needed
    // last gives way first.
    std::vector<std::size_t> candidates;
    std::vector<std::size_t> taken;
    for (std::size_t i = 0; i < capacity; ++i) {
        if (m_slots[i].bound == 0)
            candidates.push_back(i);
        else if (!keep.count(m_slots[i].bound))
            taken.push_back(i);
    }
    auto when = [&](std::size_t slot) {
        const auto it = nextUse.find(m_slots[slot].bound);
        return it == nextUse.end() ? std::numeric_limits<std::size_t>::max() : it->second;
    };
    std::stable_sort(taken.begin(), taken.end(),
                     [&](std::size_t a, std::size_t b) { return when(a) > when(b); });
    candidates.insert(candidates.end(), taken.begin(), taken.end());

    std::vector<Rebind> rebinds;
    for (std::size_t i = 0; i < missing.size() && i < candidates.size(); ++i)
        rebinds.push_back(Rebind{candidates[i], missing[i]});
    return rebinds;
}

std::vector<SpareKeyPool::Rebind> SpareKeyPool::planFree(const std::vector<Symbol> &coming) const
{
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].bound == 0)
            free.push_back(i);
    std::vector<Rebind> rebinds;
    std::unordered_set<Symbol> seen;
    for (Symbol symbol : coming) {
        if (rebinds.size() == free.size())
            break;
        if (symbol == 0 || find(symbol) >= 0 || !seen.insert(symbol).second)
            continue;
        rebinds.push_back(Rebind{free[rebinds.size()], symbol});
    }
    return rebinds;
}

void SpareKeyPool::apply(const std::vector<Rebind> &rebinds)
{
    for (const Rebind &r : rebinds)
        m_slots[r.slot].bound = r.symbol;
}

void SpareKeyPool::unbindAll()
{
    for (Slot &s : m_slots)
        s.bound = 0;
}

} // namespace brindle::platform
