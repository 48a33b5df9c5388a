#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds Brindle Deck with its tests and
# runs them all: unit and widget tests, end-to-end tests of the real program on private
# X servers (Xvfb + openbox), on a headless sway and on a headless GNOME Shell, the same
# non-display tests under AddressSanitizer and UndefinedBehaviorSanitizer, short fuzzing
# runs, and the Debian package's install test.
# Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test

build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_BUILD_TESTS=ON
cmake --build "$build"

failed=()
passed=0
run() { # name command...
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed+=("$name")
  fi
}

run "formatting" "$root/scripts/format-check.sh"
run "unit and widget tests" ctest --test-dir "$build" -LE "e2e|wayland|gnome" --output-on-failure -j"$(nproc)"
# Each end-to-end test starts its own display, but they share the machine's two cores and
# focus timing: one at a time.
run "end-to-end tests" ctest --test-dir "$build" -L e2e --output-on-failure
# The Wayland tests run sway, the program and the targets as an unprivileged user (sway
# refuses root), who reads the build.
chmod -R a+rX "$build"
run "Wayland tests" ctest --test-dir "$build" -L wayland --output-on-failure
# A headless GNOME Shell with our extension; a shell that cannot start fails the stage.
run "GNOME tests" ctest --test-dir "$build" -L gnome --output-on-failure
run "sanitizer tests" "$root/scripts/sanitize.sh"
run "fuzzing" "$root/scripts/fuzz.sh"
run "package" "$root/scripts/package-test.sh" "$root/build/package"

((${#failed[@]} == 0)) || echo "Failed stages: ${failed[*]}"
echo "stages: $passed passed, ${#failed[@]} failed"
((${#failed[@]} == 0))
