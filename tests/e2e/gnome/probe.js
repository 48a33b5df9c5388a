// What Brindle Deck's tests need of a headless GNOME Shell (tests/e2e/gnome.sh): the
// windows with their places and focus, a pointer to click with, and the overview out of
// the way. Installed by the test script only, put together in the form the running shell
// loads (a script with imports.* before GNOME 45, an ES module since); never shipped.

const Iface = `<node>
  <interface name="org.brindledeck.TestProbe">
    <method name="Windows">
      <arg type="a(tssbbiiii)" direction="out" name="windows"/>
    </method>
    <method name="State">
      <arg type="b" direction="out" name="overview"/>
      <arg type="b" direction="out" name="keysReachWindows"/>
      <arg type="s" direction="out" name="keyFocus"/>
    </method>
    <method name="InputMethod">
      <arg type="b" direction="out" name="connected"/>
    </method>
    <method name="Clipboard">
      <arg type="as" direction="out" name="types"/>
      <arg type="s" direction="out" name="text"/>
    </method>
    <method name="SetClipboard">
      <arg type="s" direction="in" name="type"/>
      <arg type="ay" direction="in" name="data"/>
    </method>
    <method name="HideOverview"/>
    <method name="ShowOverview"/>
    <method name="Click">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
    </method>
    <method name="Activate">
      <arg type="t" direction="in" name="window"/>
    </method>
    <method name="SlowInputMethod">
      <arg type="u" direction="in" name="delay"/>
    </method>
    <method name="Minimize">
      <arg type="t" direction="in" name="window"/>
    </method>
    <method name="Maximize">
      <arg type="t" direction="in" name="window"/>
    </method>
    <method name="Focus">
      <arg type="t" direction="in" name="window"/>
    </method>
  </interface>
</node>`;

// An input method that looks at every key event for a text field and passes it on,
// unchanged, `delay` milliseconds later, as IBus does in its own time: it stands in for
// the shell's connection to IBus.
function slowContext(delay) {
    const context = {
        process_key_event_async(keyval, keycode, state, timeout, cancellable, callback) {
            GLib.timeout_add(GLib.PRIORITY_DEFAULT, delay, () => {
                callback(context, null);
                return GLib.SOURCE_REMOVE;
            });
        },
        process_key_event_async_finish: () => false, // not taken: passed on
    };
    for (const method of ['focus_in', 'focus_out', 'reset', 'set_capabilities', 'set_content_type',
        'set_cursor_location', 'set_surrounding_text', 'set_client_commit_preedit'])
        context[method] = () => {};
    context.needs_surrounding_text = () => false;
    return context;
}

function findWindow(id) {
    return global.get_window_actors().map(a => a.meta_window).find(w => w.get_id() === id) ?? null;
}

class Probe {
    constructor() {
        const seat = (global.stage.context?.get_backend?.() ?? Clutter.get_default_backend()).get_default_seat();
        this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this._dbus = Gio.DBusExportedObject.wrapJSObject(Iface, this);
        this._dbus.export(Gio.DBus.session, '/org/brindledeck/TestProbe');
        // The shell starts in the overview; a user's first window closes it.
        this._startup = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
        if (!Main.layoutManager._startingUp)
            Main.overview.hide();
    }

    destroy() {
        this.SlowInputMethod(0);
        Main.layoutManager.disconnect(this._startup);
        this._dbus.unexport();
        this._pointer.run_dispose();
    }

    Windows() {
        const focus = global.display.focus_window;
        return global.get_window_actors().map(a => a.meta_window).map(w => {
            const r = w.get_frame_rect();
            return [w.get_id(), w.get_title() ?? '', w.get_wm_class() ?? '', w === focus, w.minimized,
                r.x, r.y, r.width, r.height];
        });
    }

    State() {
        const focus = global.stage.key_focus;
        return [Main.overview.visible,
            !Main.overview.visible && Main.modalCount === 0 && (focus === null || focus === global.stage),
            focus ? focus.toString() : ''];
    }

    // Whether the shell has its connection to IBus, which every GNOME desktop runs.
    InputMethod() {
        return Boolean(Main.inputMethod._context);
    }

    ClipboardAsync(params, invocation) {
        const clipboard = St.Clipboard.get_default();
        const types = clipboard.get_mimetypes(St.ClipboardType.CLIPBOARD);
        clipboard.get_text(St.ClipboardType.CLIPBOARD, (c, text) => {
            invocation.return_value(new GLib.Variant('(ass)', [types, text ?? '']));
        });
    }

    SetClipboard(type, data) {
        St.Clipboard.get_default().set_content(St.ClipboardType.CLIPBOARD, type, new GLib.Bytes(data));
    }

    HideOverview() {
        Main.overview.hide();
    }

    ShowOverview() {
        Main.overview.show();
    }

    Click(x, y) {
        const t = GLib.get_monotonic_time();
        this._pointer.notify_absolute_motion(t, x, y);
        this._pointer.notify_button(t, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
        this._pointer.notify_button(t, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
    }

    Activate(id) {
        const w = findWindow(id);
        if (w)
            Main.activateWindow(w);
    }

    SlowInputMethod(delay) {
        const im = Main.inputMethod;
        if (delay > 0 && !this._shellsInputMethod) {
            this._shellsInputMethod = {context: im._context, source: im._currentSource};
            im._currentSource = im._currentSource ?? {};
        } else if (delay === 0 && this._shellsInputMethod) {
            im._context = this._shellsInputMethod.context;
            im._currentSource = this._shellsInputMethod.source;
            this._shellsInputMethod = null;
            return;
        }
        if (delay > 0)
            im._context = slowContext(delay);
    }

    Minimize(id) {
        findWindow(id)?.minimize();
    }

    Maximize(id) {
        findWindow(id)?.maximize(Meta.MaximizeFlags.BOTH);
    }

    // The keyboard focus without raising: the top-most window is then another.
    Focus(id) {
        findWindow(id)?.focus(global.get_current_time());
    }
}
