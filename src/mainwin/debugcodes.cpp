/*
 * Holds the texts and tests of the special mode: the prompt it shows, the codes it accepts and the
 * key press that opens it. The functions keep no state, so the result depends on the arguments
 * alone.
 */
#include "debugcodes.h"

#include <QStringList>

namespace brindle::mainwin {

namespace {
constexpr quint32 X11GraveKeycode = 49; // TLDE on every evdev keymap
} // namespace

QString SpecialModePrompt()
{
    return QStringList{QStringLiteral("Enter Special BrindleDeck Debugging Code:"), QString(),
                       QStringLiteral("PANELHOME - restore default window position"),
                       QStringLiteral("KEYSHOME - restore default macros"),
                       QStringLiteral("??? - many more, try to find em!")}
        .join(QLatin1Char('\n'));
}

SpecialCode ParseSpecialCode(const QString &entered)
{
    // The whole text has to match: "panelhome" is accepted, but "panelhome " with a trailing space
    // gives None.
    const QString code = entered.toUpper();
    if (code == QLatin1String("PANELHOME"))
        return SpecialCode::PanelHome;
    if (code == QLatin1String("KEYSHOME"))
        return SpecialCode::KeysHome;
    if (code == QLatin1String("ICONBAR"))
        return SpecialCode::IconBar;
    return SpecialCode::None;
}

bool IsSpecialModeKey(const KeyStroke &stroke)
{
    // Other flags, such as the keypad one, are masked out first, so they can't spoil the
    // comparison. Shift+Ctrl still fails it.
    const Qt::KeyboardModifiers held =
        stroke.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held != Qt::ShiftModifier)
        return false;
    switch (stroke.key) {
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
    case Qt::Key_Dead_Grave:
    case Qt::Key_Dead_Tilde:
        return true;
    default:
        break;
    }
    // Reached when the symbol didn't match. The scan code is compared only under X11, since 49 may
    // be a different key elsewhere.
    return stroke.x11 && stroke.nativeScanCode == X11GraveKeycode;
}

} // namespace brindle::mainwin
