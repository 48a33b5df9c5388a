#pragma once

#include "keys/keystringparser.h"
#include "platform/keyaction.h"

#include <QString>
#include <QStringList>

namespace brindle::testing {

// A short readable form of key actions, so that a failing comparison shows what was
// typed: "a S-b C-<F5> <Enter> U+00E9".
inline QString describe(const platform::KeyActions &actions)
{
    static const char *const names[] = {
        "Enter", "Tab",  "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
        "Up",    "Down", "Left",   "Right",     "F1",     "F2",     "F3",   "F4",  "F5",     "F6",
        "F7",    "F8",   "F9",     "F10",       "F11",    "F12",    "F13",  "F14", "F15",    "F16",
    };
    QStringList parts;
    for (const auto &a : actions) {
        QString mods;
        if (a.modifiers & platform::ShiftModifier)
            mods += u'S';
        if (a.modifiers & platform::ControlModifier)
            mods += u'C';
        if (a.modifiers & platform::AltModifier)
            mods += u'A';
        QString key;
        if (a.type == platform::KeyAction::Type::Named)
            key = QStringLiteral("<%1>").arg(QLatin1String(names[static_cast<int>(a.key)]));
        else if (a.character > 32 && a.character < 127)
            key = QChar(static_cast<char16_t>(a.character));
        else
            key =
                QStringLiteral("U+%1").arg(static_cast<uint>(a.character), 4, 16, QLatin1Char('0')).toUpper();
        parts << (mods.isEmpty() ? key : mods + u'-' + key);
    }
    return parts.join(u' ');
}

// What a key string types, described; "ERROR" when it does not parse.
inline QString describeKeys(const QString &keyString)
{
    const QByteArray utf8 = keyString.toUtf8();
    const auto parsed = keys::KeyStringParser::parse(std::string_view(utf8.constData(), utf8.size()));
    return parsed.ok() ? describe(parsed.actions) : QStringLiteral("ERROR");
}

} // namespace brindle::testing
