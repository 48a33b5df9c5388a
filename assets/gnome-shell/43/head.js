// Brindle Deck's part inside GNOME Shell. GNOME gives ordinary programs no way to list,
// raise or type into other programs' windows; the shell itself can, and this extension
// lends Brindle Deck exactly that over D-Bus: the list of windows, activating one, and
// typing into the window that has the focus. It never turns on the shell's unsafe mode.
//
// This is the extension as GNOME Shell 43 and 44 load it (a script with imports.*); the
// same service is put together for 45 and later as an ES module.
/* exported init */

const { Clutter, Gio, GLib, Meta, St } = imports.gi;
const Main = imports.ui.main;
const KeyboardManager = imports.misc.keyboardManager;
const ExtensionUtils = imports.misc.extensionUtils;

// These shells set a window's user time for a key press both when the input method is
// handed the press and when it passes it on.
const UserTimesPerPassedOnPress = 2;

