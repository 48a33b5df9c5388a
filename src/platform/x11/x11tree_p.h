#pragma once

// Private to src/platform/x11: the window tree and window properties, as the window
// system and the injector both read them.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <X11/Xlib.h>

namespace brindle::platform {

struct XFreeDeleter {
    void operator()(void *p) const
    {
        if (p)
            XFree(p);
    }
};
// Memory Xlib handed over, freed with XFree.
template <typename T> using XOwned = std::unique_ptr<T, XFreeDeleter>;

// One read of a window property (XGetWindowProperty), its data freed when it goes. Empty
// when the window is gone, the property is not set, or it has another type or format
// than asked for.
class X11Property final {
public:
    // `type` AnyPropertyType takes any; `format` 0 takes any.
    X11Property(Display *dpy, Window window, Atom property, Atom type, int format, long offset, long length);

    bool has() const { return m_data != nullptr; }
    Atom type() const { return m_type; }
    // The items read, and how many bytes are left after them.
    unsigned long count() const { return m_count; }
    unsigned long bytesAfter() const { return m_after; }
    const unsigned char *bytes() const { return m_data.get(); }
    // Format-32 items, which Xlib hands over as longs.
    const unsigned long *longs() const { return reinterpret_cast<const unsigned long *>(m_data.get()); }

private:
    XOwned<unsigned char> m_data;
    Atom m_type = None;
    unsigned long m_count = 0, m_after = 0;
};

// The parent of `window` and the root it lies under; nothing when the window is gone.
struct X11TreeLink final {
    Window parent = None;
    Window root = None;
};
std::optional<X11TreeLink> parentOf(Display *dpy, Window window);

// The children of `window`, bottom first; none when it is gone.
std::vector<Window> childrenOf(Display *dpy, Window window);

// The root's child that holds `window` (under a window manager its frame): what stacks
// among the others. None when a window on the way is gone.
Window topLevelOf(Display *dpy, Window window);

} // namespace brindle::platform
