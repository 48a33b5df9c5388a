#!/usr/bin/env bash
# A private headless GNOME Shell for the GNOME tests, and a command run inside it:
#   tests/e2e/gnome.sh run [--without-extension | --extension DIR [--caller PROGRAM]...]
#                          [--xwayland] -- cmd args...
# exits with cmd's status, or 1 when the shell cannot be started. The shell runs on a
# virtual 1280x1024 monitor, with Brindle Deck's extension set up by its own setup
# command from DIR (the build's gnome-shell folder) for the given programs (the only
# ones it answers), and the tests' probe extension (tests/e2e/gnome) always: the window
# tree, clicks, and the overview closed before the command starts. --xwayland gives the
# shell its X server for X11 programs, as a GNOME session has, and the command DISPLAY
# and XAUTHORITY for it.
#
# IBus runs, as on every GNOME desktop: the shell starts it, and counts as up once it has
# connected to it.
#
# GNOME Shell needs a session bus and a system bus: both are private dbus-daemons here,
# the system one with a permissive policy (the shell's login-manager code dies without
# one). As root, the shell and the command run as the unprivileged user
# $BRINDLE_TEST_USER (default brindletest, created when missing), which must be able to
# read the build directory. Everything gets a private HOME and XDG_RUNTIME_DIR, removed
# afterwards; WAYLAND_DISPLAY is an absolute path, so the command may give itself
# another XDG_RUNTIME_DIR.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage() {
    echo "usage: $0 run [--without-extension | --extension DIR [--caller PROGRAM]...] [--xwayland] -- cmd args..." >&2
    exit 2
}
[[ ${1:-} == run ]] || usage
shift
with_extension=1
xwayland=0
extension=""
callers=()
while [[ $# -gt 0 && $1 != -- ]]; do
    case $1 in
    --without-extension) with_extension=0; shift ;;
    --xwayland) xwayland=1; shift ;;
    --extension) [[ $# -ge 2 ]] || usage; extension=$2; shift 2 ;;
    --caller) [[ $# -ge 2 ]] || usage; callers+=(--caller "$2"); shift 2 ;;
    *) usage ;;
    esac
done
[[ ${1:-} == -- ]] || usage
shift
if ((with_extension)) && [[ -z $extension || ${#callers[@]} -eq 0 ]]; then
    echo "gnome.sh: the extension needs --extension DIR and at least one --caller" >&2
    usage
fi

for tool in gnome-shell dbus-daemon gdbus gsettings ibus-daemon; do
    if ! command -v "$tool" >/dev/null; then
        echo "gnome.sh: $tool is missing: run scripts/deps.sh --test" >&2
        exit 1
    fi
done

user=$(id -un)
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    user=${BRINDLE_TEST_USER:-brindletest}
    if ! id "$user" >/dev/null 2>&1; then
        useradd --create-home --shell /bin/bash "$user" || exit 1
    fi
    as_user=(setpriv "--reuid=$user" "--regid=$(id -g "$user")" --init-groups)
fi

# The X server's socket folder must be root's and open to all, as a booted system has
# it: a fresh machine may not have it yet, and a compositor run as the test user would
# create it as that user's, which Xwayland then refuses.
if ((xwayland)) && [[ $(id -u) -eq 0 ]]; then
    mkdir -p /tmp/.X11-unix && chown root:root /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/brindle-gnome.XXXXXX") || exit 1
chmod 755 "$scratch"
extensions="$scratch/home/.local/share/gnome-shell/extensions"
mkdir -p "$extensions" "$scratch/home/.config"
# The probe, in the form this shell loads.
major=$(gnome-shell --version | grep -o '[0-9][0-9]*' | head -n 1)
probe="$extensions/brindletest@brindledeck.org"
mkdir -p "$probe"
printf '{"uuid": "brindletest@brindledeck.org", "name": "Brindle Deck test probe", "description": "For the tests of Brindle Deck only.", "shell-version": ["%s"], "version": 1}\n' \
    "$major" >"$probe/metadata.json"
if ((major >= 45)); then
    {
        printf "import %s from 'gi://%s';\n" Clutter Clutter Gio Gio GLib GLib Meta Meta St St
        echo "import * as Main from 'resource:///org/gnome/shell/ui/main.js';"
        echo "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';"
        cat "$here/gnome/probe.js"
        echo 'export default class ProbeExtension extends Extension {'
        echo '    enable() { this._probe = new Probe(); }'
        echo '    disable() { this._probe?.destroy(); this._probe = null; }'
        echo '}'
    } >"$probe/extension.js"
else
    {
        echo 'const { Clutter, Gio, GLib, Meta, St } = imports.gi;'
        echo 'const Main = imports.ui.main;'
        cat "$here/gnome/probe.js"
        echo 'class ProbeExtension {'
        echo '    enable() { this._probe = new Probe(); }'
        echo '    disable() { this._probe?.destroy(); this._probe = null; }'
        echo '}'
        echo '/* exported init */'
        echo 'function init() { return new ProbeExtension(); }'
    } >"$probe/extension.js"
fi
# Ours is set up the way a user sets it up, by its own command, inside the session.
setup=""
if ((with_extension)); then
    printf -v setup '%q ' "$extension/brindledeck-setup-gnome" --variants "$extension" "${callers[@]}"
fi
cat >"$scratch/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$scratch/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
CONF
chown -R "$user" "$scratch"

group=""
cleanup() {
    if [[ -n $group ]]; then
        kill -- "-$group" 2>/dev/null
        wait "$group" 2>/dev/null
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

base_env=(env -i "PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$scratch/home" "USER=$user" "LANG=C.UTF-8"
          "TMPDIR=$scratch" "XDG_CONFIG_HOME=$scratch/home/.config"
          "XDG_DATA_HOME=$scratch/home/.local/share" "XDG_CACHE_HOME=$scratch/home/.cache"
          "XDG_SESSION_TYPE=wayland" "XDG_CURRENT_DESKTOP=GNOME"
          "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$scratch/system_bus")
for v in BRINDLE_BENCH_ROUNDS BRINDLE_TEST_VERBOSE QT_LOGGING_RULES; do
    [[ -n ${!v:-} ]] && base_env+=("$v=${!v}")
done

# The shell and its buses, in a process group of their own that cleanup ends whole.
# About one start in four was seen to hang (spawning ibus-daemon, where it is
# installed): each attempt gets a deadline and a fresh runtime folder.
start_shell() { # attempt
    local runtime="$scratch/runtime$1" name="gnome-wayland-$1" x11=--no-x11
    ((xwayland)) && x11=""
    mkdir -m 700 "$runtime"
    chown "$user" "$runtime"
    env_now=("${base_env[@]}" "XDG_RUNTIME_DIR=$runtime" "DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus")
    cat >"$scratch/session.sh" <<EOF
dbus-daemon --config-file="$scratch/system.conf" --nofork --nopidfile &
dbus-daemon --session --address="unix:path=$runtime/bus" --nofork --nopidfile &
for _ in \$(seq 100); do
    [[ -S "$runtime/bus" && -S "$scratch/system_bus" ]] && break
    sleep 0.05
done
gsettings set org.gnome.shell enabled-extensions "['brindletest@brindledeck.org']"
$setup >/dev/null || exit 1
gsettings set org.gnome.desktop.session idle-delay 0
gsettings set org.gnome.desktop.screensaver lock-enabled false
# GNOME 48 centres new windows, which puts each over the last; 43 placed them apart.
gsettings set org.gnome.mutter center-new-windows false
exec gnome-shell --headless --wayland $x11 --wayland-display="$name" --virtual-monitor 1280x1024
EOF
    "${as_user[@]}" "${env_now[@]}" setsid bash "$scratch/session.sh" >"$scratch/shell$1.log" 2>&1 &
    group=$!
    display="$runtime/$name"
    local deadline=$((SECONDS + 60))
    while ((SECONDS < deadline)); do
        if ! kill -0 "$group" 2>/dev/null; then
            return 1
        fi
        # Up once the probe says the overview is closed, keys reach windows and the shell
        # has IBus, and our extension answers.
        if [[ -S $display ]] && "${as_user[@]}" "${env_now[@]}" gdbus call --session -d org.gnome.Shell \
            -o /org/brindledeck/TestProbe -m org.brindledeck.TestProbe.State 2>/dev/null |
            grep -q "^(false, true," &&
            "${as_user[@]}" "${env_now[@]}" gdbus call --session -d org.gnome.Shell \
                -o /org/brindledeck/TestProbe -m org.brindledeck.TestProbe.InputMethod 2>/dev/null |
            grep -q "^(true,)" &&
            { ((!with_extension)) || "${as_user[@]}" "${env_now[@]}" gdbus call --session -d org.gnome.Shell \
                -o /org/brindledeck/Shell -m org.brindledeck.Shell.Version >/dev/null 2>&1; }; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

started=0
for attempt in 1 2 3; do
    if start_shell "$attempt"; then
        started=1
        break
    fi
    echo "gnome.sh: GNOME Shell did not come up (attempt $attempt); its log ends:" >&2
    tail -n 15 "$scratch/shell$attempt.log" >&2
    kill -- "-$group" 2>/dev/null
    wait "$group" 2>/dev/null
    group=""
done
if ((!started)); then
    echo "gnome.sh: GNOME Shell could not be started" >&2
    exit 1
fi

# What is built where the test user cannot read it (a checkout under /root) runs as
# ourselves; root may use the user's sockets.
run_as=("${as_user[@]}")
if ((${#as_user[@]})); then
    for arg in "$@"; do
        if [[ $arg == /* && -e $arg ]] && ! "${as_user[@]}" test -r "$arg"; then
            echo "gnome.sh: $user cannot read $arg; the test runs as $(id -un)" >&2
            run_as=()
            break
        fi
    done
fi

# The shell's X server for X11 programs: its display and its key, from its command line.
x_env=()
if ((xwayland)); then
    xpid=$(pgrep -g "$group" -x Xwayland | head -n 1)
    if [[ -z $xpid ]]; then
        echo "gnome.sh: GNOME Shell started no Xwayland" >&2
        exit 1
    fi
    mapfile -d '' xargs_ <"/proc/$xpid/cmdline"
    for i in "${!xargs_[@]}"; do
        [[ ${xargs_[$i]} == :* ]] && x_env+=("DISPLAY=${xargs_[$i]}")
        [[ ${xargs_[$i]} == -auth ]] && x_env+=("XAUTHORITY=${xargs_[$((i + 1))]}")
    done
fi

"${run_as[@]}" "${env_now[@]}" "WAYLAND_DISPLAY=$display" "${x_env[@]}" "$@"
status=$?
if ((status != 0)) && [[ -s $scratch/shell$attempt.log ]]; then
    echo "--- GNOME Shell log (last lines)" >&2
    tail -n 20 "$scratch/shell$attempt.log" >&2
fi
exit $status
