#!/usr/bin/env bash
# The whole program under Wine: a bar with two macros whose target is a recording window;
# a click on the first button and a `--send 2` from the command line must type exactly
# their texts there. Run on a private X server (DISPLAY set), with WINEPREFIX set.
#   tests/win32/program.sh PROGRAM-FOLDER TESTS-FOLDER
set -euo pipefail
program=$(cd "$1" && pwd) tests=$(cd "$2" && pwd)
work=$(mktemp -d)
recorder_pid="" bar_pid=""
cleanup() {
  [[ -z $bar_pid ]] || kill "$bar_pid" 2>/dev/null || true
  [[ -z $recorder_pid ]] || kill "$recorder_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "program.sh: FAIL: $*" >&2; exit 1; }

key='HKCU\Software\BrindleDeck\BrindleDeck'
wine reg delete "$key" /f >/dev/null 2>&1 || true
setting() { wine reg add "$key\\$1" /v "$2" /t REG_SZ /d "$3" /f >/dev/null; }
setting Other Target 'Brindle chat'
setting Buttons Number 2
setting Buttons Cap0 Hello
setting Buttons Text0 'héllo ß 漢字 😀~'
setting Buttons Cap1 Two
setting Buttons Text1 'second {+}1'

wait_window() { # name
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1) && [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
wait_text() { # file expected
  for _ in $(seq 100); do
    [[ -f $1 && $(<"$1") == "$2" ]] && return 0
    sleep 0.1
  done
  return 1
}

wine "$tests/brindlerecorder.exe" 'Brindle chat' "$(winepath -w "$work/chat.txt")" --live &
recorder_pid=$!
wait_window 'Brindle chat' >/dev/null || fail "the recording window did not open"
start_bar() {
  (cd "$work" && exec wine "$program/brindledeck.exe") >"$work/bar.log" 2>&1 &
  bar_pid=$!
  disown "$bar_pid" # its end, forced, is no news
  bar=$(wait_window 'Brindle Deck') || { cat "$work/bar.log" >&2; fail "the bar did not open"; }
  # Its window shows before the bar has loaded its macros under Wine.
  sleep 3
}
stop_bar() {
  wine taskkill /f /im brindledeck.exe >/dev/null 2>&1 || true
  for _ in $(seq 100); do
    xdotool search --name '^Brindle Deck$' >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the bar did not end"
}
start_bar

# The first of two buttons below a toolbar of 27 pixels (405 twips at 96 dpi).
eval "$(xdotool getwindowgeometry --shell "$bar")"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + 27 + (HEIGHT - 27) / 4)) click 1
# A macro's text is typed as it is written: its braces and tildes too.
expected=$'héllo ß 漢字 😀~\r' # and the Enter that ends a line of chat
wait_text "$work/chat.txt" "$expected" || { fail "the click typed \"$(od -c "$work/chat.txt" 2>/dev/null)\""; }
echo "program.sh: a click on the first button typed its text"

(cd "$work" && wine "$program/brindledeck.exe" --send 2) || fail "--send 2 failed"
expected=$'héllo ß 漢字 😀~\rsecond {+}1\r'
wait_text "$work/chat.txt" "$expected" || fail "--send 2 typed \"$(od -c "$work/chat.txt" 2>/dev/null)\""
echo "program.sh: --send 2 typed the second button's text"

# The other ways to name the target, each read as the bar starts.
for mode in 'contains:rindle ch' 'pattern:^Brindle c.at$' 'application:BrindleRecorder' 'application:brindlerecorder.exe'; do
  stop_bar
  setting Other TargetMatch "${mode%%:*}"
  setting Other Target "${mode#*:}"
  start_bar
  before=$(<"$work/chat.txt")
  (cd "$work" && wine "$program/brindledeck.exe" --send 2) || fail "--send 2 failed ($mode)"
  wait_text "$work/chat.txt" "$before"$'second {+}1\r' || fail "$mode: typed \"$(od -c "$work/chat.txt")\""
  echo "program.sh: the target named by $mode"
done

# The session's end saves as Exit Program does: the bar's new place is in the settings.
stop_bar
wine reg delete "$key\\Window" /f >/dev/null 2>&1 || true
start_bar
xdotool windowmove "$bar" 300 200
sleep 1
wine reg query "$key\\Window" /v X >/dev/null 2>&1 && fail "the bar saved its place before its end"
wineboot --end-session
for _ in $(seq 100); do
  xdotool search --name '^Brindle Deck$' >/dev/null 2>&1 || break
  sleep 0.1
done
wine reg query "$key\\Window" /v X 2>/dev/null | grep -q 'REG_SZ *4500' ||
  fail "the session's end did not save the bar's place: $(wine reg query "$key\\Window" 2>&1 | tr -s ' ' | head -8)"
echo "program.sh: the session's end saved the bar's place"
