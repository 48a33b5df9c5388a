#pragma once

#include "protocol.h"

#include <QDBusMessage>
#include <QString>

#include <optional>

namespace brindle::remote {

// The call that asks the running bar for `request`.
QDBusMessage CallFor(const Request &request);

// What the command line says and ends with, given the bar's answer (or the bus's error).
struct Answer final {
    int status = 0;
    QString output; // for standard output
    QString error;  // one line for standard error, without the program's name
};
Answer Interpret(const Request &request, const QDBusMessage &reply);

// When the arguments ask the running bar something (or for --help): does it, without a
// display and without touching the settings, and gives the exit status. Nothing when the
// bar itself is to start.
std::optional<int> RunCommandLine(int argc, char **argv);

} // namespace brindle::remote
