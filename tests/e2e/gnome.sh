#!/usr/bin/env bash
# A private headless GNOME Shell for the GNOME tests, and a command run inside it:
#   tests/e2e/gnome.sh run [--without-extension] -- cmd args...
# exits with cmd's status, or 1 when the shell cannot be started. The shell runs on a
# virtual 1280x1024 monitor, with Brindle Deck's extension (assets/gnome-shell) enabled
# unless --without-extension, and the tests' probe extension (tests/e2e/gnome) always:
# the window tree, clicks, and the overview closed before the command starts.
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
root=$(cd "$here/../.." && pwd)
with_extension=1
if [[ ${1:-} == run && ${2:-} == --without-extension ]]; then
    with_extension=0
    set -- run "${@:3}"
fi
if [[ ${1:-} != run || ${2:-} != -- ]]; then
    echo "usage: $0 run [--without-extension] -- cmd args..." >&2
    exit 2
fi
shift 2

for tool in gnome-shell dbus-daemon gdbus gsettings; do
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

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brindle-gnome.XXXXXX") || exit 1
chmod 755 "$scratch"
extensions="$scratch/home/.local/share/gnome-shell/extensions"
mkdir -p "$extensions" "$scratch/home/.config"
enabled="'brindletest@brindledeck.org'"
cp -r "$here/gnome/brindletest@brindledeck.org" "$extensions/"
if ((with_extension)); then
    cp -r "$root/assets/gnome-shell/brindledeck@brindledeck.org" "$extensions/"
    enabled+=", 'brindledeck@brindledeck.org'"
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
    local runtime="$scratch/runtime$1" name="gnome-wayland-$1"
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
gsettings set org.gnome.shell enabled-extensions "[$enabled]"
gsettings set org.gnome.desktop.session idle-delay 0
gsettings set org.gnome.desktop.screensaver lock-enabled false
exec gnome-shell --headless --wayland --no-x11 --wayland-display="$name" --virtual-monitor 1280x1024
EOF
    "${as_user[@]}" "${env_now[@]}" setsid bash "$scratch/session.sh" >"$scratch/shell$1.log" 2>&1 &
    group=$!
    display="$runtime/$name"
    local deadline=$((SECONDS + 60))
    while ((SECONDS < deadline)); do
        if ! kill -0 "$group" 2>/dev/null; then
            return 1
        fi
        # Up once the probe says the overview is closed and keys reach windows, and our
        # extension answers.
        if [[ -S $display ]] && "${as_user[@]}" "${env_now[@]}" gdbus call --session -d org.gnome.Shell \
            -o /org/brindledeck/TestProbe -m org.brindledeck.TestProbe.State 2>/dev/null |
            grep -q "^(false, true," &&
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

"${run_as[@]}" "${env_now[@]}" "WAYLAND_DISPLAY=$display" "$@"
status=$?
if ((status != 0)) && [[ -s $scratch/shell$attempt.log ]]; then
    echo "--- GNOME Shell log (last lines)" >&2
    tail -n 20 "$scratch/shell$attempt.log" >&2
fi
exit $status
