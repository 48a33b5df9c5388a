// Brindle Deck's part inside GNOME Shell. GNOME gives ordinary programs no way to list,
// raise or type into other programs' windows; the shell itself can, and this extension
// lends Brindle Deck exactly that over D-Bus: the list of windows, activating one, and
// typing into the window that has the focus. It never turns on the shell's unsafe mode.
/* exported init */

const { Clutter, Gio, GLib, Meta, St } = imports.gi;
const Main = imports.ui.main;
const KeyboardManager = imports.misc.keyboardManager;

// Raised when the interface changes; the program checks it at start.
const InterfaceVersion = 1;
const ObjectPath = '/org/brindledeck/Shell';

const Iface = `<node>
  <interface name="org.brindledeck.Shell">
    <method name="Version">
      <arg type="u" direction="out" name="version"/>
    </method>
    <method name="ListWindows">
      <arg type="a(tssubb)" direction="out" name="windows"/>
    </method>
    <method name="Focus">
      <arg type="t" direction="out" name="window"/>
      <arg type="b" direction="out" name="keysReachIt"/>
      <arg type="b" direction="out" name="takesText"/>
    </method>
    <method name="Activate">
      <arg type="t" direction="in" name="window"/>
      <arg type="b" direction="in" name="maximize"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="SetKeepAbove">
      <arg type="b" direction="in" name="above"/>
      <arg type="b" direction="out" name="done"/>
    </method>
    <method name="Keymap">
      <arg type="s" direction="out" name="layouts"/>
      <arg type="s" direction="out" name="variants"/>
      <arg type="s" direction="out" name="options"/>
      <arg type="u" direction="out" name="group"/>
      <arg type="b" direction="out" name="capsLock"/>
      <arg type="b" direction="out" name="numLock"/>
    </method>
    <method name="Type">
      <arg type="t" direction="in" name="window"/>
      <arg type="a(yubs)" direction="in" name="steps"/>
      <arg type="u" direction="out" name="done"/>
      <arg type="u" direction="out" name="first"/>
      <arg type="u" direction="out" name="last"/>
    </method>
  </interface>
</node>`;

// Kinds of a step of Type: a key event; text; a key event of the paste keys that follow
// text, which count only when the text went through the clipboard.
const StepKey = 0, StepText = 1, StepPasteKey = 2;
const TextTypes = ['text/plain;charset=utf-8', 'UTF8_STRING', 'text/plain', 'STRING', 'TEXT'];

// The clipboard's text ('' when it is empty), or null when it holds something else (an
// image, files), which we could not put back.
function clipboardText() {
    const clipboard = St.Clipboard.get_default();
    const types = clipboard.get_mimetypes(St.ClipboardType.CLIPBOARD);
    if (types.length > 0 && !types.some(t => TextTypes.includes(t)))
        return Promise.resolve(null);
    return new Promise(resolve => {
        clipboard.get_text(St.ClipboardType.CLIPBOARD, (c, text) => resolve(text ?? ''));
    });
}

// How many frames, and at most how many milliseconds, a client gets to read our keys
// before text goes after them (see TypeAsync); how long it may take to show a paste, and
// how long after it has shown one the clipboard stays as it was for it.
const CatchUpLimit = 300;
const CatchUpFrames = 4;
const PasteLimit = 2000;
const PasteSettle = 150;

function ms(microseconds) {
    return Math.floor(microseconds / 1000) % 0x100000000;
}

// Resolves to true once `condition()` holds, or to false after `limit` milliseconds.
function until(condition, limit) {
    if (condition())
        return Promise.resolve(true);
    const deadline = GLib.get_monotonic_time() + limit * 1000;
    return new Promise(resolve => {
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, 1, () => {
            if (condition())
                resolve(true);
            else if (GLib.get_monotonic_time() >= deadline)
                resolve(false);
            else
                return GLib.SOURCE_CONTINUE;
            return GLib.SOURCE_REMOVE;
        });
    });
}

function wait(milliseconds) {
    return new Promise(resolve => {
        if (milliseconds > 0) {
            GLib.timeout_add(GLib.PRIORITY_DEFAULT, milliseconds, () => {
                resolve();
                return GLib.SOURCE_REMOVE;
            });
        } else {
            GLib.idle_add(GLib.PRIORITY_DEFAULT_IDLE, () => {
                resolve();
                return GLib.SOURCE_REMOVE;
            });
        }
    });
}

const WindowTypes = [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG, Meta.WindowType.MODAL_DIALOG];

// Bottom to top of the stack.
function listWindows() {
    return global.get_window_actors().map(a => a.meta_window)
        .filter(w => WindowTypes.includes(w.get_window_type()) && !w.is_override_redirect());
}

function findWindow(id) {
    return listWindows().find(w => w.get_id() === id) ?? null;
}

// Keys reach a window only while the shell's own interface has not taken the keyboard:
// the overview, a menu, a modal dialog, the lock screen.
function keysReachWindows() {
    return !Main.overview.visible && Main.modalCount === 0 &&
        (global.stage.key_focus === null || global.stage.key_focus === global.stage);
}

class Service {
    constructor() {
        const seat = Clutter.get_default_backend().get_default_seat();
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        // What was sent last (a step kind); the count of the answers of text fields to
        // the input method (where their cursor is, what their text is), and whether the
        // focus has moved since the last text, with the count then.
        this._sent = StepKey;
        this._updates = 0;
        Main.inputMethod.connectObject(
            'cursor-location-changed', () => ++this._updates,
            'surrounding-text-set', () => ++this._updates, this);
        this._freshFocus = false;
        this._updatesAtFocus = 0;
        global.display.connectObject('notify::focus-window', () => {
            this._freshFocus = true;
            this._updatesAtFocus = this._updates;
        }, this);
        this._dbus = Gio.DBusExportedObject.wrapJSObject(Iface, this);
        this._dbus.export(Gio.DBus.session, ObjectPath);
    }

    destroy() {
        Main.inputMethod.disconnectObject(this);
        global.display.disconnectObject(this);
        this._dbus.unexport();
        this._dbus = null;
        // Let go of anything the device still holds now, not at the next collection.
        this._keyboard.run_dispose();
        this._keyboard = null;
    }

    Version() {
        return InterfaceVersion;
    }

    ListWindows() {
        return listWindows().map(w => [w.get_id(), w.get_title() ?? '', w.get_wm_class() ?? '', Math.max(w.get_pid(), 0),
                w.minimized, w.get_maximized() === Meta.MaximizeFlags.BOTH]);
    }

    Focus() {
        const w = global.display.focus_window;
        return [w ? w.get_id() : 0, keysReachWindows(), Main.inputMethod.currentFocus !== null];
    }

    Activate(id, maximize) {
        const w = findWindow(id);
        if (!w)
            return false;
        if (maximize)
            w.maximize(Meta.MaximizeFlags.BOTH);
        if (w.minimized)
            w.unminimize();
        Main.activateWindow(w);
        return true;
    }

    // Only for the caller's own windows: no program moves another's above the rest.
    SetKeepAboveAsync([above], invocation) {
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [invocation.get_sender()]),
            new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, -1, null, (bus, result) => {
                let done = false;
                try {
                    const [pid] = bus.call_finish(result).deepUnpack();
                    for (const w of listWindows().filter(x => x.get_pid() === pid)) {
                        if (above)
                            w.make_above();
                        else
                            w.unmake_above();
                        done = true;
                    }
                } catch (e) {
                    logError(e, 'Brindle Deck');
                }
                invocation.return_value(new GLib.Variant('(b)', [done]));
            });
    }

    Keymap() {
        const manager = KeyboardManager.getKeyboardManager();
        const keymap = manager._currentKeymap ?? {layouts: 'us', variants: '', options: ''};
        const group = manager.currentLayout?.groupIndex ?? 0;
        const locks = Clutter.get_default_backend().get_default_seat().get_keymap();
        return [keymap.layouts, keymap.variants, keymap.options, group,
            locks.get_caps_lock_state(), locks.get_num_lock_state()];
    }

    // Types `steps` into `window`, which must have the focus and take keys. A step is a
    // key event (an X key code, pressed or released) or text. Text is committed through
    // the input method where the window's text field takes that, and is put on the
    // clipboard for the paste keys that follow it where not; the user's clipboard text
    // is put back at the end. Answers how many steps were typed, and the times of the
    // first and the last event (milliseconds of the clock key events carry).
    async TypeAsync([id, steps], invocation) {
        const first = GLib.get_monotonic_time();
        const held = new Set();
        let done = 0;
        let saved, pasting = false, viaClipboard = false;
        // A pasting window fetches the clipboard when it reads the paste keys, and then
        // draws what it pasted; no other sign of it reaches the shell. The clipboard
        // changes again only once the window has drawn after the paste keys.
        const target = global.display.focus_window?.get_compositor_private();
        let drawn = 0, drawnAtKey = 0;
        const damaged = target?.connect('damaged', () => ++drawn);
        const pasted = async () => {
            if (!pasting)
                return true;
            pasting = false;
            if (!await until(() => drawn > drawnAtKey, PasteLimit))
                return false;
            await wait(PasteSettle);
            return true;
        };
        for (const [kind, keycode, pressed, text] of steps) {
            if (kind === StepPasteKey && !viaClipboard) {
                ++done; // the text was committed: no paste
                continue;
            }
            if (this._freshFocus) {
                // A window that has just got the focus takes text once its text field has
                // told the input method about itself again; GTK drops keys that come
                // before it has taken the focus in, which takes it a frame or two.
                if (kind === StepText)
                    await until(() => this._updates > this._updatesAtFocus, CatchUpLimit);
                else
                    await this._caughtUp(() => this._updates > this._updatesAtFocus);
                this._freshFocus = false;
            }
            if (kind === StepText)
                viaClipboard = Main.inputMethod.currentFocus === null;
            const committing = kind === StepText && !viaClipboard;
            if (committing && this._sent !== StepText) {
                // GTK reads key events at its next frame, and text at once: text after
                // keys waits until the stage has drawn a few frames since, which lets the
                // client draw one of its own. Keys after text need no wait. (The client's
                // answers to the input method, where its cursor went, come too late or
                // not at all to be waited for.)
                await this._caughtUp();
            }
            if (kind === StepText && viaClipboard && !await pasted())
                break; // the last paste was never drawn: nothing more goes that way
            if (!this._holdsFocus(id))
                break;
            if (committing) {
                Main.inputMethod.commit(text);
                // A second text before the first has gone out would replace it.
                await wait(0);
                this._sent = StepText;
            } else if (kind === StepText) {
                if (saved === undefined)
                    saved = await clipboardText();
                if (saved === null || !this._holdsFocus(id))
                    break; // the clipboard holds more than text: it stays as it is
                St.Clipboard.get_default().set_text(St.ClipboardType.CLIPBOARD, text);
                pasting = true;
            } else {
                drawnAtKey = drawn;
                this._key(keycode, pressed);
                if (pressed)
                    held.add(keycode);
                else
                    held.delete(keycode);
                this._sent = StepKey;
            }
            ++done;
        }
        // A call cut short leaves no key pressed, wherever the focus went.
        for (const keycode of [...held].reverse())
            this._key(keycode, false);
        if (typeof saved === 'string') {
            // The user's text comes back once the window has what we pasted.
            if (!await pasted())
                done = Math.min(done, steps.length - 1);
            St.Clipboard.get_default().set_text(St.ClipboardType.CLIPBOARD, saved);
        }
        if (damaged)
            target.disconnect(damaged);
        const last = GLib.get_monotonic_time();
        invocation.return_value(new GLib.Variant('(uuu)', [done, ms(first), ms(last)]));
    }

    _caughtUp(answered = () => false) {
        let drawn = 0;
        const painted = global.stage.connect('after-paint', () => {
            if (++drawn < CatchUpFrames)
                global.stage.queue_redraw();
        });
        global.stage.queue_redraw();
        return until(() => answered() || drawn >= CatchUpFrames, CatchUpLimit)
            .finally(() => global.stage.disconnect(painted));
    }

    _key(keycode, pressed) {
        this._keyboard.notify_key(GLib.get_monotonic_time(), keycode - 8,
            pressed ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
    }

    _holdsFocus(id) {
        const w = global.display.focus_window;
        return w !== null && w.get_id() === id && keysReachWindows();
    }
}

class Extension {
    enable() {
        this._service = new Service();
    }

    disable() {
        this._service?.destroy();
        this._service = null;
    }
}

function init() {
    return new Extension();
}
