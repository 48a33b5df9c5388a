#pragma once

// For the backend tests: the key actions a user's text becomes, as the program's senders
// make them (line breaks and tabs are the named keys).

#include "platform/keyaction.h"

#include <QList>
#include <QString>

namespace brindle::e2e {

inline platform::KeyActions actionsFor(const QString &text)
{
    using platform::KeyAction;
    using platform::NamedKey;
    platform::KeyActions actions;
    for (char32_t c : text.toUcs4()) {
        if (c == U'\n')
            actions.push_back(KeyAction::ofKey(NamedKey::Enter));
        else if (c == U'\t')
            actions.push_back(KeyAction::ofKey(NamedKey::Tab));
        else
            actions.push_back(KeyAction::ofCharacter(c));
    }
    return actions;
}

} // namespace brindle::e2e
