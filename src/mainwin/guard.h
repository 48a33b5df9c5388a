#pragma once

#include "log.h"

#include <exception>

namespace brindle::mainwin {

// Every command guards its own body: a failure ends it quietly for the user, and leaves
// a warning naming the work (`what`) and, where it can, the cause.
template <typename F> void Guarded(const char *what, F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        qCWarning(lcMainWin) << what << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcMainWin) << what << "failed with an unknown exception";
    }
}

} // namespace brindle::mainwin
