// node service.test.js EXTENSION.js: the service of the extension's script form (the one
// for 43 and 44), run without a shell. The shell's libraries are stood in for by the
// little the checked methods use; files and processes are the real ones, so that the
// caller check meets the kernel's own /proc.
'use strict';
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');

const windows = [];
const senders = new Map(); // unique bus name → process id
const activated = [];

class FakeWindow {
    constructor(id, {minimized = false, maximized = false} = {}) {
        this.id = id;
        this.minimized = minimized;
        this.maximized = maximized;
    }
    get_id() { return this.id; }
    get_window_type() { return 0; }
    is_override_redirect() { return false; }
    get_maximized() { return this.maximized ? 3 : 0; }
    maximize(flags) {
        assert.equal(flags, 3, 'maximised both ways');
        this.maximized = true;
    }
    unminimize() { this.minimized = false; }
}

const Gio = {
    FileQueryInfoFlags: {NONE: 0},
    DBusCallFlags: {NONE: 0},
    DBusSignalFlags: {NONE: 0},
    File: {
        new_for_path: where => ({
            query_info() {
                const st = fs.statSync(where); // follows links, /proc/PID/exe included
                return {
                    get_attribute_uint32: () => st.dev,
                    get_attribute_uint64: () => st.ino,
                };
            },
        }),
    },
    DBus: {
        session: {
            signal_subscribe: () => 1,
            signal_unsubscribe() {},
            call(dest, objectPath, iface, method, params, type, flags, timeout, cancel, callback) {
                assert.equal(method, 'GetConnectionUnixProcessID');
                const pid = senders.get(params.value[0]);
                callback({
                    call_finish() {
                        if (pid === undefined)
                            throw new Error('no such name');
                        return {deepUnpack: () => [pid]};
                    },
                }, null);
            },
        },
    },
};
const GLib = {
    Variant: class {
        constructor(signature, value) {
            this.signature = signature;
            this.value = value;
        }
    },
    VariantType: class {},
    file_read_link: where => fs.readlinkSync(where),
};
const Meta = {WindowType: {NORMAL: 0, DIALOG: 3, MODAL_DIALOG: 4}, MaximizeFlags: {BOTH: 3}};
const context = vm.createContext({
    imports: {
        gi: {Clutter: {}, Gio, GLib, Meta, St: {}},
        ui: {main: {activateWindow: w => activated.push(w.id), inputMethod: {}, overview: {}}},
        misc: {keyboardManager: {}, extensionUtils: {}},
    },
    global: {get_window_actors: () => windows.map(w => ({meta_window: w}))},
    log() {},
    logError() {},
});
const source = fs.readFileSync(process.argv[2], 'utf8');
const {Service, Callers} = vm.runInContext(`${source}\n;({Service, Callers})`, context);

const failures = [];
async function check(name, body) {
    try {
        await body();
    } catch (e) {
        failures.push(`${name}: ${e.message}`);
    }
}

// A window asked back as it was: a minimised window that was maximised comes back
// maximised, on the first call.
const activations = [
    {name: 'minimised while maximised', state: {minimized: true, maximized: true}, maximize: true},
    {name: 'minimised, plain', state: {minimized: true}, maximize: false},
    {name: 'shown, maximised', state: {maximized: true}, maximize: true},
];

// What may call: the executable the caller runs, by device and inode; `run` names the
// file started, `allowed` the paths metadata.json lists (relative to a scratch folder).
const callers = [
    {name: 'the allowed binary', run: 'bin/brindledeck', allowed: ['bin/brindledeck'], passes: true},
    {name: 'a symbolic link to it', run: 'link/brindledeck', allowed: ['bin/brindledeck'], passes: true},
    {name: 'a copy elsewhere', run: 'copy/brindledeck', allowed: ['bin/brindledeck'], passes: false},
    {name: 'a file named as a deleted one', run: 'bin/brindledeck (deleted)', allowed: ['bin/brindledeck'],
        passes: false},
    {name: 'a file named as a deleted one, none at the allowed path', run: 'gone/brindledeck (deleted)',
        allowed: ['gone/brindledeck'], passes: false},
    {name: 'a relative path listed', run: 'bin/brindledeck', allowed: ['brindledeck'], passes: false},
];

async function main() {
    for (const row of activations) {
        await check(`Activate, ${row.name}`, () => {
            windows.length = 0;
            activated.length = 0;
            const w = new FakeWindow(7, row.state);
            windows.push(w);
            assert.equal(Service.prototype.Activate.call({}, 7, row.maximize), true);
            assert.equal(w.minimized, false, 'still minimised');
            assert.equal(w.maximized, row.maximize || Boolean(row.state.maximized), 'maximised');
            assert.deepEqual(activated, [7]);
        });
    }

    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'brindle-callers-'));
    const program = fs.realpathSync('/bin/sleep');
    for (const dir of ['bin', 'link', 'copy', 'gone'])
        fs.mkdirSync(path.join(scratch, dir));
    fs.copyFileSync(program, path.join(scratch, 'bin/brindledeck'));
    fs.copyFileSync(program, path.join(scratch, 'copy/brindledeck'));
    fs.copyFileSync(program, path.join(scratch, 'bin/brindledeck (deleted)'));
    fs.copyFileSync(program, path.join(scratch, 'gone/brindledeck (deleted)'));
    fs.symlinkSync(path.join(scratch, 'bin/brindledeck'), path.join(scratch, 'link/brindledeck'));
    for (const file of ['bin/brindledeck', 'copy/brindledeck', 'bin/brindledeck (deleted)',
        'gone/brindledeck (deleted)'])
        fs.chmodSync(path.join(scratch, file), 0o755);
    const started = [];
    try {
        for (const [n, row] of callers.entries()) {
            await check(`caller, ${row.name}`, async () => {
                const child = childProcess.spawn(path.join(scratch, row.run), ['30'], {stdio: 'ignore'});
                started.push(child);
                await new Promise((resolve, reject) => {
                    child.once('spawn', resolve);
                    child.once('error', reject);
                });
                const sender = `:1.${100 + n}`;
                senders.set(sender, child.pid);
                const allowed = row.allowed.map(p => (p.includes('/') ? path.join(scratch, p) : p));
                const check = new Callers(allowed);
                assert.equal(await check.allows(sender), row.passes);
                check.destroy();
            });
        }
        await check('caller, a process that is gone', async () => {
            const check = new Callers([path.join(scratch, 'bin/brindledeck')]);
            assert.equal(await check.allows(':1.999'), false);
        });
    } finally {
        for (const child of started)
            child.kill();
        fs.rmSync(scratch, {recursive: true, force: true});
    }

    for (const failure of failures)
        console.error(`FAIL: ${failure}`);
    process.exit(failures.length ? 1 : 0);
}

main();
