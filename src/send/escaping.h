#pragma once

#include "core/macrotable.h"

#include <QString>

namespace brindle::send {

// Key strings that type `text` literally. Neither adds a final Enter.
QString EscapeKeys(const QString &text);
// As EscapeKeys, except that a caret becomes a line break ("{ENTER}"): that is how a
// macro text marks a new line.
QString EscapeMacroText(const QString &text);
// As EscapeMacroText, with a caret that breaks the line inside one message ("+{ENTER}")
// when the macro's lines are one message.
QString EscapeMacroText(const QString &text, core::LineBreaks breaks);

} // namespace brindle::send
