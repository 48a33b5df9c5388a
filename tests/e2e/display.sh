#!/usr/bin/env bash
# A private X server (Xvfb), with or without a window manager (openbox), for tests.
#
# As a library:
#   source tests/e2e/display.sh
#   brindle_display_start [--no-wm]     # exports DISPLAY
#   ...
#   brindle_display_stop                # also runs on EXIT
#
# As a command:
#   tests/e2e/display.sh run [--no-wm] -- cmd args...
# starts the display, runs cmd, stops everything and exits with cmd's status.

_brindle_xvfb_pid=""
_brindle_wm_pid=""
_brindle_saved_display="${DISPLAY-}"
_brindle_had_display="${DISPLAY+set}"
_brindle_display_log=""

_brindle_wait_for() { # timeout-in-tenths command...
    local tries=$1
    shift
    while ((tries-- > 0)); do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

_brindle_wm_ready() {
    # The window manager is there once the root names a check window that names itself.
    local check self
    check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
    [[ -n $check ]] || return 1
    self=$(xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
    [[ $self == "$check" ]]
}

brindle_display_stop() {
    if [[ -n $_brindle_wm_pid ]]; then
        kill "$_brindle_wm_pid" 2>/dev/null
        wait "$_brindle_wm_pid" 2>/dev/null
        _brindle_wm_pid=""
    fi
    if [[ -n $_brindle_xvfb_pid ]]; then
        kill "$_brindle_xvfb_pid" 2>/dev/null
        wait "$_brindle_xvfb_pid" 2>/dev/null
        _brindle_xvfb_pid=""
    fi
    if [[ -n $_brindle_display_log ]]; then
        rm -f "$_brindle_display_log"
        _brindle_display_log=""
    fi
    if [[ $_brindle_had_display == set ]]; then
        export DISPLAY="$_brindle_saved_display"
    else
        unset DISPLAY
    fi
}

brindle_display_start() {
    local with_wm=1
    while (($#)); do
        case $1 in
            --no-wm) with_wm=0 ;;
            *) echo "brindle_display_start: unknown option $1" >&2; return 2 ;;
        esac
        shift
    done
    if [[ -n $_brindle_xvfb_pid ]]; then
        echo "brindle_display_start: a display is already running" >&2
        return 1
    fi
    trap brindle_display_stop EXIT
    _brindle_display_log=$(mktemp "${TMPDIR:-/tmp}/brindle-xvfb.XXXXXX")

    # Several test runs may start servers at once: when one loses the race for a
    # number, Xvfb exits at once and the next number is tried.
    local n attempt
    for ((attempt = 0; attempt < 50; attempt++)); do
        n=$((100 + (RANDOM % 800)))
        if [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; then
            continue
        fi
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$_brindle_display_log" 2>&1 &
        _brindle_xvfb_pid=$!
        if _brindle_wait_for 100 xdpyinfo -display ":$n"; then
            break
        fi
        kill "$_brindle_xvfb_pid" 2>/dev/null
        wait "$_brindle_xvfb_pid" 2>/dev/null
        _brindle_xvfb_pid=""
    done
    if [[ -z $_brindle_xvfb_pid ]]; then
        echo "brindle_display_start: could not start Xvfb" >&2
        cat "$_brindle_display_log" >&2
        return 1
    fi
    export DISPLAY=":$n"

    if ((with_wm)); then
        openbox --sm-disable >/dev/null 2>&1 &
        _brindle_wm_pid=$!
        if ! _brindle_wait_for 100 _brindle_wm_ready; then
            echo "brindle_display_start: openbox did not come up on $DISPLAY" >&2
            brindle_display_stop
            return 1
        fi
    fi
    return 0
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -u
    if [[ ${1-} != run ]]; then
        echo "usage: $0 run [--no-wm] -- command [args...]" >&2
        exit 2
    fi
    shift
    opts=()
    while (($#)) && [[ $1 != -- ]]; do
        opts+=("$1")
        shift
    done
    if [[ ${1-} != -- || $# -lt 2 ]]; then
        echo "usage: $0 run [--no-wm] -- command [args...]" >&2
        exit 2
    fi
    shift
    brindle_display_start "${opts[@]}" || exit 1
    "$@"
    status=$?
    brindle_display_stop
    exit "$status"
fi
