#!/usr/bin/env bash
# A private headless sway for the Wayland tests, and a command run inside it:
#   tests/e2e/sway.sh run [--devices HELPER] -- cmd args...
# exits with cmd's status. HELPER (brindle-seat-devices) gives the seat a pointer and a
# keyboard, as a user's seat has; a headless sway has none. sway refuses to run as root: as root, sway and the command run
# as the unprivileged user $BRINDLE_TEST_USER (default brindletest, created when missing),
# which must be able to read the build directory. Everything gets a private
# XDG_RUNTIME_DIR (mode 0700, owned by that user), removed afterwards. WAYLAND_DISPLAY is
# an absolute path, so the command may give itself another XDG_RUNTIME_DIR.
set -uo pipefail

devices=""
if [[ ${1:-} == run && ${2:-} == --devices && -n ${3:-} ]]; then
    devices=$3
    set -- run "${@:4}"
fi
if [[ ${1:-} != run || ${2:-} != -- ]]; then
    echo "usage: $0 run [--devices HELPER] -- cmd args..." >&2
    exit 2
fi
shift 2

user=$(id -un)
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    user=${BRINDLE_TEST_USER:-brindletest}
    if ! id "$user" >/dev/null 2>&1; then
        useradd --create-home --shell /bin/bash "$user" || exit 1
    fi
    as_user=(setpriv "--reuid=$user" "--regid=$(id -g "$user")" --init-groups)
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brindle-sway.XXXXXX") || exit 1
chmod 755 "$scratch"
runtime="$scratch/runtime"
mkdir -m 700 "$runtime"
cat >"$scratch/config" <<'CONF'
output HEADLESS-1 resolution 1280x800 position 0 0
focus_follows_mouse no
focus_on_window_activation focus
xwayland disable
CONF
chown -R "$user" "$scratch"

sway_pid=""
devices_pid=""
cleanup() {
    if [[ -n $devices_pid ]]; then
        kill "$devices_pid" 2>/dev/null
        wait "$devices_pid" 2>/dev/null
    fi
    if [[ -n $sway_pid ]]; then
        kill "$sway_pid" 2>/dev/null
        wait "$sway_pid" 2>/dev/null
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

base_env=(env -i "PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$(getent passwd "$user" | cut -d: -f6)"
          "USER=$user" "LANG=C.UTF-8" "XDG_RUNTIME_DIR=$runtime" "TMPDIR=$scratch")
for v in BRINDLE_BENCH_ROUNDS BRINDLE_TEST_VERBOSE QT_LOGGING_RULES; do
    [[ -n ${!v:-} ]] && base_env+=("$v=${!v}")
done

"${as_user[@]}" "${base_env[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$scratch/config" >"$scratch/sway.log" 2>&1 &
sway_pid=$!

socket=""
for _ in $(seq 100); do
    socket=$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -n1)
    display=$(cd "$runtime" && ls wayland-* 2>/dev/null | grep -v lock | head -n1)
    [[ -n $socket && -n $display ]] && break
    if ! kill -0 "$sway_pid" 2>/dev/null; then
        echo "sway did not start:" >&2
        cat "$scratch/sway.log" >&2
        exit 1
    fi
    sleep 0.1
done
if [[ -z $socket || -z $display ]]; then
    echo "sway did not open its sockets" >&2
    exit 1
fi

# What is built where the test user cannot read it (a checkout under /root) runs as
# ourselves; root may use the user's sockets.
run_as=("${as_user[@]}")
if ((${#as_user[@]})); then
    for arg in "$devices" "$@"; do
        if [[ $arg == /* && -e $arg ]] && ! "${as_user[@]}" test -r "$arg"; then
            echo "sway.sh: $user cannot read $arg; the test runs as $(id -un)" >&2
            run_as=()
            break
        fi
    done
fi

if [[ -n $devices ]]; then
    "${run_as[@]}" "${base_env[@]}" "WAYLAND_DISPLAY=$runtime/$display" "$devices" >"$scratch/devices.out" &
    devices_pid=$!
    for _ in $(seq 100); do
        grep -q ready "$scratch/devices.out" 2>/dev/null && break
        sleep 0.1
    done
    if ! grep -q ready "$scratch/devices.out" 2>/dev/null; then
        echo "the seat got no pointer and keyboard" >&2
        exit 1
    fi
fi

"${run_as[@]}" "${base_env[@]}" "WAYLAND_DISPLAY=$runtime/$display" "SWAYSOCK=$socket" "$@"
status=$?
if ((status != 0)) && [[ -s $scratch/sway.log ]]; then
    echo "--- sway log (last lines)" >&2
    tail -n 20 "$scratch/sway.log" >&2
fi
exit $status
