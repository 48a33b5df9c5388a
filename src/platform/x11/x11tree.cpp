/*
 * Wraps Xlib's property and tree queries so that the memory they return is freed on every path.
 * topLevelOf climbs by repeated parentOf calls, a round trip each. A failed query gives an empty
 * result, but its protocol error still reaches the installed handler, so callers hold an
 * X11ErrorTrap.
 */
#include "x11tree_p.h"

namespace brindle::platform {

X11Property::X11Property(Display *dpy, Window window, Atom property, Atom type, int format, long offset,
                         long length)
{
    int actualFormat = 0;
    unsigned char *raw = nullptr;
    if (XGetWindowProperty(dpy, window, property, offset, length, False, type, &m_type, &actualFormat,
                           &m_count, &m_after, &raw) != Success)
        return;
    m_data.reset(raw);
    if (m_type == None || (type != AnyPropertyType && m_type != type) ||
        (format != 0 && actualFormat != format)) {
        // m_type stays as the server reported it, so type() still tells a mismatch from an unset
        // property.
        m_data.reset();
        m_count = m_after = 0;
    }
}

std::optional<X11TreeLink> parentOf(Display *dpy, Window window)
{
    X11TreeLink link;
    Window *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, window, &link.root, &link.parent, &children, &count))
        return std::nullopt;
    XOwned<Window> free(children);
    return link;
}

std::vector<Window> childrenOf(Display *dpy, Window window)
{
    Window root = None, parent = None;
    Window *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
        return {};
    XOwned<Window> free(children);
    return std::vector<Window>(children, children + count);
}

Window topLevelOf(Display *dpy, Window window)
{
    // The depth is bounded: a tree changing under the walk must not keep it going.
    for (int depth = 0; window != None && depth < 64; ++depth) {
        const std::optional<X11TreeLink> link = parentOf(dpy, window);
        if (!link)
            return None;
        // With client 5 in frame 3 under root 1, the second pass returns 3; the root, having no
        // parent, returns itself.
        if (link->parent == link->root || link->parent == None)
            return window;
        window = link->parent;
    }
    // None if passed in, else wherever 64 steps led, perhaps below the top level.
    return window;
}

} // namespace brindle::platform
