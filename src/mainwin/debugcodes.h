#pragma once

#include <QString>
#include <Qt>
#include <QtGlobal>

namespace brindle::mainwin {

enum class SpecialCode { None, PanelHome, KeysHome, IconBar };

// The prompt of the special mode's input box.
QString SpecialModePrompt();
inline const QString SpecialModeTitle = QStringLiteral("Special Mode");

// The code the entered text names: it is taken in upper case, untrimmed.
SpecialCode ParseSpecialCode(const QString &entered);

// A key press as the special-mode door sees it.
struct KeyStroke final {
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;
    quint32 nativeScanCode = 0; // the X keycode under X11
    bool x11 = false;           // the native code comes from an X server
};

// Shift alone with the key that carries the grave accent and the tilde on a US layout.
// The key is known by its symbol, or, on layouts that put other symbols there, by its
// place on the keyboard (X keycode 49).
bool IsSpecialModeKey(const KeyStroke &stroke);

} // namespace brindle::mainwin
