#pragma once

#include <QString>

namespace brindle::send {

// Key strings that type `text` literally. Neither adds a final Enter.
QString EscapeKeys(const QString &text);
// As EscapeKeys, except that a caret becomes a line break ("{ENTER}"): that is how a
// macro text marks a new line.
QString EscapeMacroText(const QString &text);

} // namespace brindle::send
