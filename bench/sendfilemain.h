#pragma once

// What brindle-bench-send and brindle-bench-send-wayland share: reading "--title T --file F"
// and typing the file the way the program's "FILE:" macros do, through whichever window
// system and injector the caller opened.

#include "core/appsettings.h"
#include "core/macrotable.h"
#include "platform/keystrokeinjector.h"
#include "platform/windowsystem.h"
#include "send/keystrokesender.h"
#include "send/sendcontrol.h"
#include "send/targetactivation.h"
#include "send/textsender.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <optional>

namespace brindle::bench {

struct SendFileArgs {
    QString title;
    QString file;
    bool contains = false; // --title-contains: a part of the title, as a browser's window has
};

// Prints the usage line under `name` and gives nothing when a value is missing.
inline std::optional<SendFileArgs> parseSendFileArgs(int argc, char **argv, const char *name)
{
    SendFileArgs args;
    for (int i = 1; i + 1 < argc; i += 2) {
        const bool contains = !std::strcmp(argv[i], "--title-contains");
        if (contains || !std::strcmp(argv[i], "--title")) {
            args.title = QString::fromLocal8Bit(argv[i + 1]);
            args.contains = contains;
        } else if (!std::strcmp(argv[i], "--file"))
            args.file = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (args.title.isEmpty() || args.file.isEmpty()) {
        std::fprintf(stderr, "usage: %s --title T | --title-contains T --file F\n", name);
        return std::nullopt;
    }
    return args;
}

// The process's exit code: 0 once the whole file is typed.
inline int sendFile(platform::WindowSystem &windows, platform::KeystrokeInjector &injector,
                    const SendFileArgs &args, const char *name)
{
    core::AppSettings settings;
    settings.Target = args.title;
    if (args.contains)
        settings.TargetMatch = core::MatchMode::Contains;
    core::MacroTable macros;
    send::TargetActivation activation(windows, settings);
    send::SendControl control;
    send::KeystrokeSender keys(injector, activation, control);
    send::TextSender sender(keys, macros);
    if (!sender.SendTextFile(args.file)) {
        std::fprintf(stderr, "%s: sending failed\n", name);
        return 1;
    }
    return 0;
}

} // namespace brindle::bench
