// Brindle Deck's part inside GNOME Shell. GNOME gives ordinary programs no way to list,
// raise or type into other programs' windows; the shell itself can, and this extension
// lends Brindle Deck exactly that over D-Bus: the list of windows, activating one, and
// typing into the window that has the focus. It never turns on the shell's unsafe mode.
/* exported init */

const { Clutter, Gio, GLib, Meta } = imports.gi;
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
      <arg type="a(ubs)" direction="in" name="steps"/>
      <arg type="u" direction="out" name="done"/>
      <arg type="u" direction="out" name="first"/>
      <arg type="u" direction="out" name="last"/>
    </method>
  </interface>
</node>`;

// Frames drawn after the last key event before text is committed, and the most
// milliseconds that takes (see TypeAsync).
const KeysSettleFrames = 3;
const KeysSettleLimit = 250;

function ms(microseconds) {
    return Math.floor(microseconds / 1000) % 0x100000000;
}

// Resolves once the stage has drawn `count` frames, or after `limit` milliseconds.
function frames(count, limit) {
    return new Promise(resolve => {
        let timeout = 0, painted = 0;
        const finish = () => {
            global.stage.disconnect(painted);
            GLib.source_remove(timeout);
            resolve();
        };
        painted = global.stage.connect('after-paint', () => {
            if (--count <= 0)
                finish();
            else
                global.stage.queue_redraw();
        });
        timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, limit, () => {
            timeout = 0;
            finish();
            return GLib.SOURCE_REMOVE;
        });
        global.stage.queue_redraw();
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
        this._keysSinceText = false;
        this._dbus = Gio.DBusExportedObject.wrapJSObject(Iface, this);
        this._dbus.export(Gio.DBus.session, ObjectPath);
    }

    destroy() {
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
    // key event (an X key code, pressed or released) or, when its text is not empty, text
    // committed through the input method, which needs a text field with the focus.
    // Answers how many steps were typed, and the times of the first and the last key
    // event (milliseconds of the clock key events carry).
    async TypeAsync([id, steps], invocation) {
        const first = GLib.get_monotonic_time();
        const held = new Set();
        let done = 0;
        for (const [keycode, pressed, text] of steps) {
            if (text !== '' && this._keysSinceText) {
                // GTK reads key events at its next frame but text at once: the keys
                // before the text get the frames it takes them to be read.
                await frames(KeysSettleFrames, KeysSettleLimit);
                this._keysSinceText = false;
            }
            if (!this._holdsFocus(id))
                break;
            if (text !== '') {
                if (Main.inputMethod.currentFocus === null)
                    break;
                Main.inputMethod.commit(text);
                // A second text before the first has gone out would replace it.
                await wait(0);
            } else {
                this._keysSinceText = true;
                this._key(keycode, pressed);
                if (pressed)
                    held.add(keycode);
                else
                    held.delete(keycode);
            }
            ++done;
        }
        // A call cut short leaves no key pressed, wherever the focus went.
        for (const keycode of [...held].reverse())
            this._key(keycode, false);
        const last = GLib.get_monotonic_time();
        invocation.return_value(new GLib.Variant('(uuu)', [done, ms(first), ms(last)]));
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
