// Brindle Deck's part inside GNOME Shell. GNOME gives ordinary programs no way to list,
// raise or type into other programs' windows; the shell itself can, and this extension
// lends Brindle Deck exactly that over D-Bus: the list of windows, activating one, and
// typing into the window that has the focus. It never turns on the shell's unsafe mode.
//
// This is the extension as GNOME Shell 45 and later load it (an ES module); the same
// service is put together for 43 and 44 as a script with imports.*.

import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import St from 'gi://St';

import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as KeyboardManager from 'resource:///org/gnome/shell/misc/keyboardManager.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

// Since GNOME 45 the input method takes a key press before the window's user time is set,
// which happens once, as it passes the press on.
const UserTimesPerPassedOnPress = 1;

