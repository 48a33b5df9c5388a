// Raised when the interface changes; the program checks it at start.
const InterfaceVersion = 2;
// What this copy is made of, filled in by the build: the program compares it with its own.
const BuildStamp = '@BRINDLE_GNOME_BUILD@';
const ObjectPath = '/org/brindledeck/Shell';

const Iface = `<node>
  <interface name="org.brindledeck.Shell">
    <method name="Version">
      <arg type="u" direction="out" name="version"/>
    </method>
    <method name="Build">
      <arg type="s" direction="out" name="stamp"/>
    </method>
    <method name="ListWindows">
      <arg type="a(tsasubbu)" direction="out" name="windows"/>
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

// How many frames, and at most how many milliseconds, a window that has just got the
// focus gets to take it in before keys go to it; how long it may take to show a paste,
// and how long after it has shown one the clipboard stays as it was for it.
const CatchUpLimit = 300;
const CatchUpFrames = 4;
const PasteLimit = 2000;
const PasteSettle = 150;
// How long a Type call may take in all: the program waits 5000 ms for the answer, and a
// call it has given up on must not type on. How long a text field may take to show text
// we committed before it is taken for one that does not tell (see TypeAsync).
const CallLimit = 3000;
const AnswerLimit = 1000;
// How long a preedit waits for its answer before it is shown with its cursor moved.
const PreeditRetry = 150;
// How long a window not known yet gets to answer an empty commit.
const EmptyTrial = 150;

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

// Whether user time `a` comes after `b`, on a clock that wraps as the X server's does.
function later(a, b) {
    const ahead = (a - b) >>> 0;
    return ahead !== 0 && ahead < 0x80000000;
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

// Whether the shell's input method (IBus) looks at key events for the focused text field
// before the window gets them: it passes each on again afterwards.
function keysPassTheInputMethod() {
    const im = Main.inputMethod;
    return im.currentFocus !== null && Boolean(im._context) && Boolean(im._currentSource);
}

// Keys reach a window only while the shell's own interface has not taken the keyboard:
// the overview, a menu, a modal dialog, the lock screen.
function keysReachWindows() {
    return !Main.overview.visible && Main.modalCount === 0 &&
        (global.stage.key_focus === null || global.stage.key_focus === global.stage);
}

// The one program the extension serves, as the D-Bus sender's process shows it: only the
// Brindle Deck binaries named in metadata.json ("allowed-callers", which its setup
// command writes) may use anything but Version. Listing windows hands out every window's
// title, which GNOME keeps from ordinary programs; activating one lets a program bring
// any window to the front; typing is the shell's keyboard. So none of them is open to
// just any program of the session.
//
// The sender's process id comes from the bus, which took it from the kernel when the
// process connected; its executable is /proc/PID/exe, compared with each allowed binary
// by device and inode, so that a copy of it elsewhere does not count, nor a file whose
// name merely reads like the allowed one's (the kernel shows a deleted executable as
// "PATH (deleted)", and anyone may name a file that). A binary replaced on disk while it
// runs (an upgrade) counts again once it is started anew. What this does not stop: a
// program of the same user that runs our binary with code of its own in it (LD_PRELOAD,
// a debugger), or that connects to the bus and then replaces itself with our binary
// while another process keeps that connection. Against those no check inside a session
// helps: the kernel treats every process of one user alike.
class Callers {
    constructor(paths) {
        this._paths = paths.filter(p => typeof p === 'string' && p.startsWith('/'));
        this._known = new Map(); // unique bus name: Promise of whether it may call
        this._gone = Gio.DBus.session.signal_subscribe('org.freedesktop.DBus', 'org.freedesktop.DBus',
            'NameOwnerChanged', '/org/freedesktop/DBus', null, Gio.DBusSignalFlags.NONE,
            (bus, sender, path, iface, signal, params) => {
                const [name, , owner] = params.deepUnpack();
                if (owner === '')
                    this._known.delete(name);
            });
    }

    destroy() {
        Gio.DBus.session.signal_unsubscribe(this._gone);
        this._known.clear();
    }

    allows(sender) {
        if (!this._known.has(sender))
            this._known.set(sender, this._check(sender));
        return this._known.get(sender);
    }

    async _check(sender) {
        try {
            const pid = await new Promise((resolve, reject) => {
                Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                    'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]),
                    new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, -1, null, (bus, result) => {
                        try {
                            resolve(bus.call_finish(result).deepUnpack()[0]);
                        } catch (e) {
                            reject(e);
                        }
                    });
            });
            const ran = fileKey(`/proc/${pid}/exe`);
            return ran !== null && this._paths.some(p => ran === fileKey(p));
        } catch (e) {
            return false; // gone already, or a process we may not look at
        }
    }
}

// The device and inode of the file a path leads to, or null.
function fileKey(path) {
    try {
        const info = Gio.File.new_for_path(path).query_info('unix::device,unix::inode',
            Gio.FileQueryInfoFlags.NONE, null);
        return `${info.get_attribute_uint32('unix::device')}:${info.get_attribute_uint64('unix::inode')}`;
    } catch (e) {
        return null;
    }
}

// What is exported on the bus: Version for anyone, every other method only once the
// caller has passed the check, as the service's own method (sync or ...Async).
function guardedFront(service, callers) {
    const front = {Version: () => service.Version()};
    for (const method of Gio.DBusNodeInfo.new_for_xml(Iface).interfaces[0].methods) {
        const name = method.name;
        if (name === 'Version')
            continue;
        const answer = `(${method.out_args.map(a => a.signature).join('')})`;
        front[`${name}Async`] = async (params, invocation) => {
            if (!await callers.allows(invocation.get_sender())) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                    'Brindle Deck\'s GNOME Shell extension answers only the Brindle Deck program it was set up for');
                return;
            }
            if (service[`${name}Async`]) {
                service[`${name}Async`](params, invocation);
                return;
            }
            try {
                const result = service[name](...params);
                invocation.return_value(new GLib.Variant(answer, method.out_args.length === 1 ? [result] : result));
            } catch (e) {
                logError(e, 'Brindle Deck');
                invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed', String(e));
            }
        };
    }
    return front;
}

// Where the shell's API moved between versions, the newer way when it is there.
function defaultSeat() {
    return (global.stage.context?.get_backend?.() ?? Clutter.get_default_backend()).get_default_seat();
}

function isMaximized(w) {
    return w.is_maximized?.() ?? (w.get_maximized() === Meta.MaximizeFlags.BOTH);
}

function maximize(w) {
    if (w.get_maximized)
        w.maximize(Meta.MaximizeFlags.BOTH);
    else
        w.maximize();
}

class Service {
    constructor(metadata) {
        const seat = defaultSeat();
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        // What was sent last (a step kind); the count of the answers of text fields to
        // the input method (where their cursor is, what their text is), and the text
        // field's text around its cursor as it last told it; whether the focus has moved
        // since the last text, with the count then.
        this._sent = StepKey;
        this._updates = 0;
        this._told = '';
        this._tellsText = false;
        this._silent = new Set(); // windows whose text fields never answered a commit
        // Windows whose text fields answer a commit at once with the text they had before
        // it, and never with the new one: the window answers for a field it only mirrors
        // (Firefox, whose pages live in processes of their own). Its answers run ahead of
        // what it has taken in. How many times a field has told its text.
        this._ahead = new Set();
        this._tells = 0;
        this._answering = new Set(); // windows whose text fields answered a commit with it
        this._ignoresEmpty = new Set(); // and ones that left an empty commit unanswered
        Main.inputMethod.connectObject(
            'cursor-location-changed', () => ++this._updates,
            'surrounding-text-set', () => {
                ++this._updates;
                const [text, cursor] = Main.inputMethod.getSurroundingText();
                this._told = `${cursor} ${text}`;
                this._tellsText = true;
                ++this._tells;
            }, this);
        // Whether we have shown text as preedit, and where its cursor was; a window that
        // gets the focus has no keys of ours on their way, and has told nothing yet.
        this._preedit = false;
        this._preeditAtEnd = false;
        global.display.connectObject('notify::focus-window', () => {
            this._sent = StepText;
            this._tellsText = false;
        }, this);
        this._freshFocus = false;
        this._updatesAtFocus = 0;
        // When each window last got the focus, as a count: of several windows the target
        // names, the one used last gets the macros. Kept from when the shell enabled us.
        this._focusCount = 0;
        this._focusOrder = new Map();
        this._noteFocus();
        global.display.connectObject('notify::focus-window', () => {
            this._freshFocus = true;
            this._updatesAtFocus = this._updates;
            this._noteFocus();
        }, this);
        this._callers = new Callers(metadata['allowed-callers'] ?? []);
        this._dbus = Gio.DBusExportedObject.wrapJSObject(Iface, guardedFront(this, this._callers));
        this._dbus.export(Gio.DBus.session, ObjectPath);
    }

    destroy() {
        Main.inputMethod.disconnectObject(this);
        global.display.disconnectObject(this);
        this._dbus.unexport();
        this._dbus = null;
        this._callers.destroy();
        // Let go of anything the device still holds now, not at the next collection.
        this._keyboard.run_dispose();
        this._keyboard = null;
    }

    Version() {
        return InterfaceVersion;
    }

    Build() {
        return BuildStamp;
    }

    // Each window with the names of its program (the X11 WM_CLASS instance and class; a
    // Wayland window's app id is both) and when it last got the focus (0: not since we
    // were enabled).
    ListWindows() {
        const windows = listWindows();
        const open = new Set(windows.map(w => w.get_id()));
        for (const id of this._focusOrder.keys()) {
            if (!open.has(id))
                this._focusOrder.delete(id);
        }
        return windows.map(w => {
            const names = [...new Set([w.get_wm_class_instance(), w.get_wm_class()].filter(n => n))];
            return [w.get_id(), w.get_title() ?? '', names, Math.max(w.get_pid(), 0),
                w.minimized, isMaximized(w),
                this._focusOrder.get(w.get_id()) ?? 0];
        });
    }

    Focus() {
        const w = global.display.focus_window;
        return [w ? w.get_id() : 0, keysReachWindows(), Main.inputMethod.currentFocus !== null];
    }

    Activate(id, wasMaximized) {
        const w = findWindow(id);
        if (!w)
            return false;
        if (wasMaximized)
            maximize(w);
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
        const locks = defaultSeat().get_keymap();
        return [keymap.layouts, keymap.variants, keymap.options, group,
            locks.get_caps_lock_state(), locks.get_num_lock_state()];
    }

    // Types `steps` into `window`, which must have the focus and take keys. A step is a
    // key event (an X key code, pressed or released) or text. Text is committed through
    // the input method where the window's text field takes that, and is put on the
    // clipboard for the paste keys that follow it where not; the user's clipboard text
    // is put back at the end. Answers how many steps were typed, and the times of the
    // first and the last event (milliseconds of the clock key events carry). A call
    // answers once the shell has passed every key press on to the window, so that the
    // focus may move on at once; one that cannot keep keys and text in order stops.
    async TypeAsync([id, steps], invocation) {
        const first = GLib.get_monotonic_time();
        const left = () => Math.max(0, CallLimit - (GLib.get_monotonic_time() - first) / 1000);
        const held = new Set();
        let done = 0;
        let saved, pasting = false, viaClipboard = false;
        // A pasting window fetches the clipboard when it reads the paste keys, and then
        // draws what it pasted; no other sign of it reaches the shell. The clipboard
        // changes again only once the window has drawn after the paste keys.
        const window = global.display.focus_window;
        const target = window?.get_compositor_private();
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
        // Key events go to the window by way of the shell's input thread (and its input
        // method), text at once. Every key press the shell passes on to the window sets
        // the window's user time to the press's time, unless a later one has already
        // (an input method passes each on again later, after the next ones have come):
        // the time of the last key press, how many times the shell is to set it, how
        // many times it has, and what waits for the rest (at once, as a call ends with
        // it). Events come in order, so those before the last press are there by then.
        //
        // An X11 program stamps the window with a user time of its own as it reads each
        // key press, from the X server's clock, which reads later than the time we gave
        // the press by as long as the keys took to get there. The shell keeps the later
        // time: it drops ours when a stamp for an earlier key came in before it handled
        // the last press, and nothing tells of that press. A stamp later than the last
        // press shows the shell is handling the keys that went before; once the stage
        // has drawn its next frame, which first handles every event queued for it, the
        // last press has been passed on too.
        const ownStamps = window?.get_client_type() === Meta.WindowClientType.X11;
        let lastPress = null, presses = 0, passed = 0, waiting = null, overtaken = false;
        const handed = window?.connect('notify::user-time', () => {
            const time = window.get_user_time();
            if (time === lastPress && ++passed >= presses)
                waiting?.(true);
            else if (ownStamps && lastPress !== null && later(time, lastPress) && !overtaken) {
                overtaken = true;
                const press = lastPress;
                this._nextFrame().then(() => {
                    if (lastPress !== press || passed >= presses)
                        return; // a later press is being waited for, or this one came
                    passed = presses;
                    waiting?.(true);
                });
            }
        });
        const passedOn = () => passed >= presses ? Promise.resolve(true) : new Promise(resolve => {
            const timer = GLib.timeout_add(GLib.PRIORITY_DEFAULT, Math.max(1, Math.ceil(left())), () => {
                waiting(false);
                return GLib.SOURCE_REMOVE;
            });
            waiting = all => {
                waiting = null;
                if (all)
                    GLib.source_remove(timer);
                resolve(all);
            };
        });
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
            if (committing && this._sent !== StepText && !await this._keysRead(id, text, passedOn, () => drawn, left))
                break; // the keys may not have been read: the text would overtake them
            if (kind === StepText && viaClipboard && !await pasted())
                break; // the last paste was never drawn: nothing more goes that way
            // An input method passes key events on once it has looked at them, but the
            // shell takes in a key's effect on the modifiers when it first sees it: Shift
            // would be let go before the key it is held for reached the window. So each
            // key event waits until the last key press has been passed on.
            if (kind !== StepText && keysPassTheInputMethod() && !await passedOn())
                break;
            if (!this._holdsFocus(id)) {
                this._clearPreedit();
                break;
            }
            if (committing) {
                this._clearPreedit();
                const told = this._told, updates = this._updates;
                Main.inputMethod.commit(text);
                this._sent = StepText;
                // The shell tells the window to take the text in an idle of its own once
                // it has handled the commit, which may wait for its next frame: nothing
                // goes after the text before that (a key would overtake it, a second text
                // replace it). A field that tells its text answers with it once it has
                // taken the text, and until then anything more it tells may have been on
                // its way before; for any other the stage's next frame has to do.
                const asking = this._tellsText && !this._silent.has(id) && !this._ahead.has(id);
                const tells = this._tells;
                const answered = asking && await until(() => this._told !== told, Math.min(AnswerLimit, left()));
                if (answered) {
                    this._answering.add(id);
                } else {
                    if (asking && this._updates === updates)
                        this._silent.add(id);
                    else if (asking && this._tells > tells && this._told === told)
                        this._ahead.add(id);
                    await this._nextFrame();
                }
            } else if (kind === StepText) {
                if (saved === undefined)
                    saved = await clipboardText();
                if (saved === null || !this._holdsFocus(id))
                    break; // the clipboard holds more than text: it stays as it is
                St.Clipboard.get_default().set_text(St.ClipboardType.CLIPBOARD, text);
                pasting = true;
            } else {
                drawnAtKey = drawn;
                const time = this._key(keycode, pressed);
                if (pressed) {
                    held.add(keycode);
                    if (time !== lastPress)
                        [lastPress, presses, passed, overtaken] = [time, 0, 0, false];
                    presses += keysPassTheInputMethod() ? UserTimesPerPassedOnPress : 1;
                } else {
                    held.delete(keycode);
                }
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
        // Keys still on their way would go to whichever window has the focus when they
        // arrive: the call answers once they are with this one.
        if (!await passedOn())
            done = Math.min(done, steps.length - 1);
        if (damaged)
            target.disconnect(damaged);
        if (handed)
            window.disconnect(handed);
        const last = GLib.get_monotonic_time();
        invocation.return_value(new GLib.Variant('(uuu)', [done, ms(first), ms(last)]));
    }

    _noteFocus() {
        const w = global.display.focus_window;
        if (w)
            this._focusOrder.set(w.get_id(), ++this._focusCount);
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

    // Whether the window has read the keys sent before `text`, which is to follow them.
    // GTK reads key events and text as they come, handles text at once and key events one
    // by one afterwards: text read together with keys goes before them. It reads nothing
    // more, though, until it has handled every key event it has read. So the text waits
    // until the shell has passed the keys on, and then until the window has answered the
    // text shown as preedit, as input methods show what is being composed: a field that
    // tells its text (GTK) answers every preedit with it; one that does not (a terminal)
    // tells where its cursor went. A window that moves no cursor for a preedit whose
    // cursor is where its own was (an emptied field, a preedit with its cursor at its
    // start) tells nothing, so a preedit left unanswered for a moment is shown again with
    // its cursor at its other end. A Qt 6.8 field at times only draws a preedit: a redraw
    // answers too. Only then is the text committed. The call's time is the limit.
    //
    // A window whose answers run ahead of its field answers the preedit before it has
    // handled the keys it read with it, and the preedit would overtake them: a key that
    // comes while a preedit is shown belongs to it, and a chat does not send on that
    // Enter (a line's text would join the line before). It is asked first in a way that
    // shows nothing, and so is a window not known yet, for a moment: until its first
    // commit nothing tells which kind it is.
    async _keysRead(id, text, passedOn, drawn, left) {
        if (!await passedOn())
            return false;
        if (this._ahead.has(id)) {
            if (!await this._readPast(left))
                return false;
        } else if (!this._answering.has(id) && !this._silent.has(id) && !this._ignoresEmpty.has(id)) {
            // Not known yet, maybe one whose answers run ahead: asked for a moment.
            if (!await this._readPast(() => Math.min(EmptyTrial, left())))
                this._ignoresEmpty.add(id);
        }
        const asked = this._updates, drawnAtAsk = drawn();
        const length = [...text].length;
        this._preeditAtEnd = !this._preeditAtEnd;
        for (const limit of [PreeditRetry, Infinity]) {
            const cursor = this._preeditAtEnd ? length : 0;
            Main.inputMethod.set_preedit_text(text, cursor, cursor, Clutter.PreeditResetMode.CLEAR);
            this._preedit = true;
            if (await until(() => this._updates > asked || drawn() > drawnAtAsk, Math.min(limit, left())))
                return true;
            this._preeditAtEnd = !this._preeditAtEnd;
        }
        this._clearPreedit();
        return false;
    }

    // Whether a window whose answers run ahead of its field has read what was sent before
    // now and handled the key events it read. It answers an empty commit, which adds
    // nothing and starts no preedit, as it reads it; key events it read with it wait in
    // its toolkit's queue, which it empties before it reads again. So the answer to a
    // second empty commit, sent once the first was answered, comes after those keys.
    // `limit()` tells how long each may take.
    async _readPast(limit) {
        for (let asked = 0; asked < 2; ++asked) {
            const updates = this._updates;
            Main.inputMethod.commit('');
            if (!await until(() => this._updates > updates, limit()))
                return false;
        }
        return true;
    }

    // The shell repeats a preedit it has set with every answer to the window: it goes
    // before anything else is sent.
    _clearPreedit() {
        if (!this._preedit)
            return;
        Main.inputMethod.set_preedit_text(null, 0, 0, Clutter.PreeditResetMode.CLEAR);
        this._preedit = false;
    }

    // Once the stage has drawn its next frame, and handled the events queued for it, and
    // the idles that follow them have run.
    async _nextFrame() {
        let drawn = false;
        const painted = global.stage.connect('after-paint', () => (drawn = true));
        global.stage.queue_redraw();
        await until(() => drawn, CatchUpLimit).finally(() => global.stage.disconnect(painted));
        await wait(0);
    }

    // Answers the event's time, as the window's user time counts it.
    _key(keycode, pressed) {
        const time = GLib.get_monotonic_time();
        this._keyboard.notify_key(time, keycode - 8,
            pressed ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
        return ms(time);
    }

    _holdsFocus(id) {
        const w = global.display.focus_window;
        return w !== null && w.get_id() === id && keysReachWindows();
    }
}
