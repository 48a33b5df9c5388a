#pragma once

#include "core/appsettings.h"
#include "core/macrotable.h"
#include "keydescription.h"
#include "recordinginjector.h"
#include "scriptedwindowsystem.h"
#include "send/keystrokesender.h"
#include "send/sendcontrol.h"
#include "send/targetactivation.h"
#include "send/textsender.h"

#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace brindle::testing {

inline const QString TargetTitle = QStringLiteral("PowWow");

// The senders wired to a recording injector and a scripted desktop that holds the
// target window. `onPump` runs inside the pause after every fifth line of a file.
struct SendRig final {
    RecordingInjector injector;
    ScriptedWindowSystem windows;
    core::AppSettings settings;
    core::MacroTable macros;
    send::TargetActivation activation{windows, settings};
    std::vector<std::size_t> pumpsAfterCalls; // typed calls so far, at each pause
    std::function<void()> onPump;
    send::SendControl control{[this] {
        pumpsAfterCalls.push_back(injector.calls.size());
        if (onPump)
            onPump();
    }};
    send::KeystrokeSender keys{injector, activation, control};
    send::TextSender sender{keys, macros};
    platform::WindowId target = 0;

    SendRig()
    {
        settings.Target = TargetTitle;
        target = windows.add(TargetTitle.toStdString());
    }

    QString typed() const { return describe(injector.allActions()); }

    // How many times the target was raised or restored.
    int activations() const
    {
        int n = 0;
        for (const auto &entry : windows.log)
            if (entry == "raise" || entry.rfind("restore", 0) == 0)
                ++n;
        return n;
    }
};

} // namespace brindle::testing
