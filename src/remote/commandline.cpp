/*
 * Turns the command line into an Invocation: help, a usage error, one command with its request, or
 * the default when no command is given. One pass over the arguments finds the option and its raw
 * value; only after it are stray arguments refused and the value checked for its kind. Nothing
 * here asks the bar or looks whether a file exists.
 */
#include "commandline.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace brindle::remote {

namespace {

struct Option final {
    const char *name;
    Request::Kind kind;
    bool takesValue;
};

// A new entry also needs its case in the switch of `ParseArguments`, or its value never reaches
// the request.
constexpr Option Options[] = {
    {"--send", Request::Kind::Macro, true}, {"--send-caption", Request::Kind::Caption, true},
    {"--file", Request::Kind::File, true},  {"--paste", Request::Kind::Paste, false},
    {"--stop", Request::Kind::Stop, false}, {"--list", Request::Kind::List, false},
};

Invocation UsageError(const QString &error)
{
    Invocation invocation;
    invocation.kind = Invocation::Kind::UsageError;
    invocation.error = error;
    return invocation;
}

// A button number as a person types it: digits only, from 1.
std::optional<int> ButtonNumber(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // `toInt` alone would also take a sign or spaces around the number, such as "+3".
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const int number = text.toInt(&ok);
    // Not ok when the digits overflow an int; "0" is refused, "007" gives 7. The upper limit is
    // left to the bar, which knows how many buttons it shows.
    if (!ok || number < 1)
        return std::nullopt;
    return number;
}

} // namespace

Invocation ParseArguments(const QStringList &arguments, const QString &workingDir)
{
    const Option *chosen = nullptr;
    QString value;
    QStringList others;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Help wins over a command before it, as in "--stop --help", but not where it stands as a
        // value: "--send --help" has taken it already and ends as a usage error.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            Invocation help;
            help.kind = Invocation::Kind::Help;
            return help;
        }
        const Option *option = nullptr;
        QString given;
        bool hasValue = false;
        for (const Option &candidate : Options) {
            const QLatin1String name(candidate.name);
            if (argument == name) {
                // The "=" must follow the whole name, so "--send-caption=x" is not taken for
                // "--send". Only the first "=" parts name from value: "--file=a=b" gives "a=b".
                // After "--file=" the value is given but empty, and the next argument is not taken
                // for it.
                option = &candidate;
            } else if (argument.startsWith(name + u'=')) {
                option = &candidate;
                given = argument.mid(name.size() + 1);
                hasValue = true;
            }
        }
        if (!option) {
            others << argument;
            continue;
        }
        // The same option twice is refused as well.
        if (chosen)
            return UsageError(QStringLiteral("one command at a time: %1 and %2")
                                  .arg(QLatin1String(chosen->name), QLatin1String(option->name)));
        chosen = option;
        if (!option->takesValue) {
            if (hasValue)
                return UsageError(QStringLiteral("%1 takes no value").arg(QLatin1String(option->name)));
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size())
                return UsageError(
                    QStringLiteral("%1 needs a value; see --help").arg(QLatin1String(option->name)));
            // Takes the next argument whatever it looks like, so a caption may begin with dashes;
            // the step keeps it from being read as an option.
            given = arguments[++i];
        }
        value = given;
    }

    if (!chosen)
        return {};
    // Judged after the loop, so a stray argument is refused before or after the command. That
    // includes "--backend=x11", which without a command passes through here without complaint.
    if (!others.isEmpty())
        return UsageError(QStringLiteral("unexpected argument \"%1\" with %2")
                              .arg(others.first(), QLatin1String(chosen->name)));

    Invocation command;
    command.kind = Invocation::Kind::Command;
    command.request.kind = chosen->kind;
    switch (chosen->kind) {
    case Request::Kind::Macro: {
        const std::optional<int> number = ButtonNumber(value);
        if (!number)
            return UsageError(QStringLiteral("--send takes a button number from 1, not \"%1\"").arg(value));
        command.request.position = *number;
        break;
    }
    case Request::Kind::Caption:
        command.request.text = value;
        break;
    case Request::Kind::File:
        if (value.isEmpty())
            return UsageError(QStringLiteral("--file needs a file"));
        // Made absolute here because the bar is another process, whose working directory may
        // differ: "notes.txt" given in /tmp becomes "/tmp/notes.txt".
        command.request.text = QFileInfo(QDir(workingDir), value).absoluteFilePath();
        break;
    case Request::Kind::Paste:
    case Request::Kind::Stop:
    case Request::Kind::List:
        break;
    }
    return command;
}

// Written by hand, apart from the Options table and the exit statuses of `RunCommandLine`: a
// change there must be made here too.
QString HelpText()
{
    return QStringLiteral(
        "Usage: brindledeck [--backend=x11|wayland]\n"
        "       brindledeck COMMAND\n"
        "\n"
        "Without a command, starts the bar of macro buttons. A command goes to the bar that\n"
        "is already running in this session, as if its own button had been used, so that a\n"
        "key the desktop binds to it types a macro:\n"
        "\n"
        "  --send N              type macro button N (counted from 1, as the bar shows them)\n"
        "  --send-caption TEXT   type the macro button captioned exactly TEXT\n"
        "  --file PATH           type the text file PATH line by line, as Send File does\n"
        "  --paste               type the clipboard's text, as Paste does\n"
        "  --stop                stop the send under way, as Stop does\n"
        "  --list                print the buttons' captions, one a line\n"
        "  --help                show this text\n"
        "\n"
        "  --backend=x11|wayland start the bar on this backend (also BRINDLE_BACKEND)\n"
        "\n"
        "Exit status of a command: 0 when the bar took it, 1 when the bar refused it (it is\n"
        "typing already, or has no such button) or is not running, 2 for a wrong command line.\n");
}

} // namespace brindle::remote
