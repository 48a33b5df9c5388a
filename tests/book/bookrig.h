#pragma once

#include "core/appsettings.h"
#include "core/settingsstore.h"
#include "filebytes.h"
#include "recordinginjector.h"
#include "scriptedprompts.h"
#include "scriptedwindowsystem.h"
#include "send/keystrokesender.h"
#include "send/sendcontrol.h"
#include "send/targetactivation.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <deque>

namespace brindle::testing {

// The book's questions are answered Yes unless a test says otherwise.
struct RecordingPrompts final : ScriptedPrompts {
    RecordingPrompts() { answerYes = true; }
};

// Everything the address book window is built on, with a PowWow window on a scripted
// desktop and a settings store in the test's own working directory.
struct BookRig final {
    core::AppSettings settings;
    core::SettingsStore store{QDir::current().filePath(QStringLiteral("BrindleDeck.conf"))};
    ScriptedWindowSystem windows;
    RecordingInjector injector;
    send::TargetActivation activation{windows, settings, std::chrono::milliseconds(0)};
    send::SendControl control{[] {}};
    send::KeystrokeSender sender{injector, activation, control};
    RecordingPrompts prompts;

    BookRig()
    {
        settings.Target = QStringLiteral("PowWow");
        settings.PowVer = 2123;
        windows.add("PowWow");
    }
};

inline void writeBook(const QByteArray &bytes)
{
    WriteAll(QStringLiteral("brindlebook.dat"), bytes);
}

inline QByteArray readBook(const QString &name = QStringLiteral("brindlebook.dat"))
{
    return ReadAll(name);
}

} // namespace brindle::testing
