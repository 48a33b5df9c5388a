#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace brindle::platform {

// Which spare key carries which character while a job types characters the layout lacks.
// Plain C++ (no Xlib): the X11 injector asks it what to rebind and sends the changes.
//
// Every mapping change costs far more than the keys it serves (each client refetches its
// keymap, a Qt client rebuilds it, and the target must be through the keys typed with the
// old binding before a slot changes), so the pool plans few and large changes: when a
// character is missing, one change binds the characters needed soonest to every slot
// whose own character is not among them, the one needed last (or never) giving way first
// (Belady's rule, over the text still to come). The more places, the fewer changes: for
// 12,290 characters of prose with 2,000 distinct ideographs, Xvfb's 19 spare keycodes
// with four levels (76 places) need 136 changes, with four groups of four levels each
// (304 places) 28, and with the groups the layout leaves unused on its character keys as
// well (928 places) 7. The pool does not care which place is which; the injector types a
// place's group and level.
class SpareKeyPool final {
public:
    using Symbol = std::uint32_t; // a keysym; 0 = nothing bound

    // One character place: a keycode, a shift level on it (0 bare, 1 Shift, 2 AltGr, 3 both)
    // and a keyboard group (up to four, each typed with the keyboard's group and level locked
    // for the key): up to 16 places on a spare keycode, and on a key of the layout those of
    // the groups the layout does not use.
    struct Slot final {
        int keycode = 0;
        int level = 0;
        Symbol bound = 0;
        int group = 0;
    };
    struct Rebind final {
        std::size_t slot = 0;
        Symbol symbol = 0;
        friend bool operator==(const Rebind &, const Rebind &) = default;
    };

    SpareKeyPool() = default;
    explicit SpareKeyPool(std::vector<Slot> slots) : m_slots(std::move(slots)) {}

    const std::vector<Slot> &all() const { return m_slots; }
    std::size_t size() const { return m_slots.size(); }

    // The slot holding `symbol`, or -1.
    int find(Symbol symbol) const;

    // The rebinding that lets the most of `coming` (the characters still to type, in
    // order, repeats included, none of them in the layout) be typed before the next
    // change: the first size() distinct symbols of `coming` all end up bound. Slots whose
    // symbol is among them stay; free slots are taken first, then the slots whose symbol
    // comes latest in `coming` (or not at all). Empty when everything is bound already.
    std::vector<Rebind> plan(const std::vector<Symbol> &coming) const;

    // Binds free slots only, to the first symbols of `coming` that are not bound yet.
    std::vector<Rebind> planFree(const std::vector<Symbol> &coming) const;

    void apply(const std::vector<Rebind> &rebinds);
    void unbind(std::size_t slot) { m_slots[slot].bound = 0; }
    void unbindAll();

private:
    std::vector<Slot> m_slots;
};

} // namespace brindle::platform
