/*
 * Maps each cause to a string literal, so the caller never frees the result.
 */
#include "result.h"

namespace brindle::platform {

const char *causeName(Cause cause)
{
    switch (cause) {
    case Cause::FocusLost:
        return "focus lost";
    case Cause::WindowGone:
        return "window gone";
    case Cause::KeyboardGrabbed:
        return "keyboard grabbed";
    case Cause::KeyboardChanged:
        return "keyboard changed";
    case Cause::KeyHeld:
        return "key held";
    case Cause::ConnectionLost:
        return "connection lost";
    case Cause::CannotType:
        return "cannot type";
    case Cause::Stopped:
        return "stopped";
    // With no default label, compilers can warn about a cause missing here. Values outside the
    // enum also reach the last return.
    case Cause::Other:
        break;
    }
    return "other";
}

} // namespace brindle::platform
