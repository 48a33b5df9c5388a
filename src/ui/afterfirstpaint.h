#pragma once

#include <functional>

namespace brindle::ui {

// Runs `work` once, soon after the first of the application's windows has painted for
// the first time: what the windows need only once the user can see them waits until
// then, and that first paint comes sooner. When no window has painted within `latestMs`
// of the call (none shown, or a display that exposes none), the work runs then all the
// same. Needs the application object.
void AfterFirstPaint(std::function<void()> work, int latestMs = 1000);

} // namespace brindle::ui
