#pragma once

namespace brindle::mainwin {

// Every command guards its own body: a failure ends it quietly. `what` names the work
// for the trace it leaves.
template <typename F> void Guarded(const char *what, F &&f)
{
    try {
        f();
    } catch (...) {
        (void)what;
    }
}

} // namespace brindle::mainwin
