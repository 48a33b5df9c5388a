#pragma once

#include "protocol.h"

#include <QString>
#include <QStringList>

namespace brindle::remote {

// What the program was started to do.
struct Invocation final {
    enum class Kind { RunBar, Help, Command, UsageError };
    Kind kind = Kind::RunBar;
    Request request; // Command
    QString error;   // UsageError: what is wrong, in one line
};

// Reads the arguments after the program's name. Without an option of ours the bar starts
// and the arguments are left to it (the backend choice, Qt's own); with one, it is the
// only thing asked and nothing else may come with it. A relative file is taken from
// `workingDir`, the caller's, since the bar that types it was started elsewhere.
Invocation ParseArguments(const QStringList &arguments, const QString &workingDir);

QString HelpText();

} // namespace brindle::remote
