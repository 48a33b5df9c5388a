#!/usr/bin/env bash
# A private headless KWin (KDE Plasma's compositor) for the KDE tests, and a command run
# inside it:
#   tests/e2e/kwin.sh run [--entry FILE]... [--xwayland] -- cmd args...
# exits with cmd's status, or 1 when KWin does not start. Each FILE is a desktop entry
# put among the session's applications, as a package installs one: KWin grants its
# window-management and fake-input protocols only to programs whose entry names them
# (X-KDE-Wayland-Interfaces) with the program's full path in Exec. --xwayland gives KWin
# its X server for X11 programs, as a Plasma session has, and the command DISPLAY (and
# XAUTHORITY when KWin gives its X server one) for it.
#
# KWin, its D-Bus session bus and the command run as the unprivileged user
# $BRINDLE_TEST_USER (default brindletest, created when missing) when started as root,
# with a private home (its kxkbrc, its applications) and XDG_RUNTIME_DIR, removed
# afterwards. WAYLAND_DISPLAY is an absolute path and DBUS_SESSION_BUS_ADDRESS is set, so
# the command may give itself other XDG_* folders.
set -uo pipefail

entries=()
xwayland=0
if [[ ${1:-} == run ]]; then
    shift
    while true; do
        if [[ ${1:-} == --entry && -n ${2:-} ]]; then
            entries+=("$2")
            shift 2
        elif [[ ${1:-} == --xwayland ]]; then
            xwayland=1
            shift
        else
            break
        fi
    done
    [[ ${1:-} == -- ]] && set -- run "$@"
fi
if [[ ${1:-} != run || ${2:-} != -- ]]; then
    echo "usage: $0 run [--entry FILE]... [--xwayland] -- cmd args..." >&2
    exit 2
fi
shift 2
if ((xwayland)) && ! command -v Xwayland >/dev/null; then
    echo "kwin.sh: Xwayland is not installed (Debian: xwayland): run scripts/deps.sh --test" >&2
    exit 1
fi

kwin=$(command -v kwin_wayland) || {
    echo "kwin.sh: kwin_wayland is not installed (Debian: kwin-wayland)" >&2
    exit 1
}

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
scratch=$(mktemp -d "${TMPDIR:-/tmp}/brindle-kwin.XXXXXX") || exit 1
chmod 755 "$scratch"
runtime="$scratch/runtime"
home="$scratch/home"
mkdir -m 700 "$runtime"
mkdir -p "$home/.config" "$home/.local/share/applications" "$scratch/bin"
# Debian's binary carries a file capability (CAP_SYS_NICE), which some sandboxes refuse
# to execute; a copy has none. It keeps its name: KWin finds its own Qt platform plugin
# by it.
cp "$kwin" "$scratch/bin/kwin_wayland" || exit 1
# No window decorations: a window's frame is its content, so tests can click by place.
# New windows where they cover the fewest others (KWin centres them all by default): the
# bar stays clickable beside the chat window it has just brought to the front.
printf '[org.kde.kdecoration2]\nNoPlugin=true\n\n[Windows]\nPlacement=Smart\n' >"$home/.config/kwinrc"
for entry in "${entries[@]}"; do
    cp "$entry" "$home/.local/share/applications/" || exit 1
done
# KDE Frameworks 6 finds desktop entries only through a menu file, which a system without
# Plasma's own lacks; version 5 reads the folder and ignores the file.
mkdir -p "$home/.config/menus"
cat >"$home/.config/menus/applications.menu" <<'MENU'
<Menu>
  <Name>Applications</Name>
  <DefaultAppDirs/>
  <DefaultDirectoryDirs/>
  <Include><All/></Include>
</Menu>
MENU
chown -R "$user" "$scratch"

kwin_pid=""
bus_pid=""
cleanup() {
    for pid in "$kwin_pid" "$bus_pid"; do
        [[ -n $pid ]] || continue
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

base_env=(env -i "PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$home" "USER=$user" "LANG=C.UTF-8"
          "XDG_RUNTIME_DIR=$runtime" "XDG_CONFIG_HOME=$home/.config" "XDG_DATA_HOME=$home/.local/share"
          "TMPDIR=$scratch")
for v in BRINDLE_BENCH_ROUNDS BRINDLE_TEST_VERBOSE QT_LOGGING_RULES; do
    [[ -n ${!v:-} ]] && base_env+=("$v=${!v}")
done

bus="unix:path=$runtime/bus"
"${as_user[@]}" "${base_env[@]}" dbus-daemon --session --nofork --nopidfile "--address=$bus" \
    >"$scratch/bus.log" 2>&1 &
bus_pid=$!
base_env+=("DBUS_SESSION_BUS_ADDRESS=$bus")

socket=brindle-kwin
x11=()
((xwayland)) && x11=(--xwayland)
"${as_user[@]}" "${base_env[@]}" "$scratch/bin/kwin_wayland" --virtual --width 1280 --height 1024 \
    --socket "$socket" --no-lockscreen "${x11[@]}" >"$scratch/kwin.log" 2>&1 &
kwin_pid=$!

# Up once its socket is there and it has taken its name on the bus (its last step).
up=""
for _ in $(seq 300); do
    if ! kill -0 "$kwin_pid" 2>/dev/null; then
        break
    fi
    if [[ -S $runtime/$socket ]] &&
        "${as_user[@]}" "${base_env[@]}" dbus-send --session --print-reply --dest=org.freedesktop.DBus \
            /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.kde.KWin 2>/dev/null |
        grep -q 'boolean true'; then
        up=1
        break
    fi
    sleep 0.1
done
if [[ -z $up ]]; then
    echo "KWin did not start:" >&2
    tail -n 30 "$scratch/kwin.log" >&2
    exit 1
fi

# KWin's X server for X11 programs: its display is the one whose lock file KWin holds (it
# opens the display's sockets itself, and KWin 6 starts Xwayland only once a client
# connects to them), its key (if any) is on Xwayland's command line; ready once it
# answers a client.
x_env=()
if ((xwayland)); then
    for _ in $(seq 300); do
        x_env=()
        for lock in /tmp/.X*-lock; do
            if [[ -f $lock && $(tr -d ' \n' <"$lock" 2>/dev/null) == "$kwin_pid" ]]; then
                number=${lock#/tmp/.X}
                x_env+=("DISPLAY=:${number%-lock}")
                break
            fi
        done
        xpid=$(pgrep -P "$kwin_pid" -x Xwayland | head -n 1)
        if [[ -n $xpid ]]; then
            mapfile -d '' xargs_ <"/proc/$xpid/cmdline"
            for i in "${!xargs_[@]}"; do
                [[ ${xargs_[$i]} == -auth ]] && x_env+=("XAUTHORITY=${xargs_[$((i + 1))]}")
            done
        fi
        if ((${#x_env[@]})) && "${as_user[@]}" "${base_env[@]}" "${x_env[@]}" xdpyinfo >/dev/null 2>&1; then
            break
        fi
        x_env=()
        kill -0 "$kwin_pid" 2>/dev/null || break
        sleep 0.1
    done
    if ((${#x_env[@]} == 0)); then
        echo "kwin.sh: KWin's Xwayland did not start or does not answer:" >&2
        tail -n 30 "$scratch/kwin.log" >&2
        exit 1
    fi
fi

# What is built where the test user cannot read it (a checkout under /root) runs as
# ourselves; root may use the user's sockets.
run_as=("${as_user[@]}")
if ((${#as_user[@]})); then
    for arg in "$@"; do
        if [[ $arg == /* && -e $arg ]] && ! "${as_user[@]}" test -r "$arg"; then
            echo "kwin.sh: $user cannot read $arg; the test runs as $(id -un)" >&2
            run_as=()
            break
        fi
    done
fi

"${run_as[@]}" "${base_env[@]}" "WAYLAND_DISPLAY=$runtime/$socket" "${x_env[@]}" "$@"
status=$?
if ((status != 0)) && [[ -s $scratch/kwin.log ]]; then
    echo "--- KWin log (last lines)" >&2
    tail -n 20 "$scratch/kwin.log" >&2
fi
exit $status
