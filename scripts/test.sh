#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds Brindle Deck with its tests and
# runs them all: unit and widget tests, end-to-end tests of the real program on private
# X servers (Xvfb + openbox), on a headless sway, a headless KWin and a headless GNOME Shell,
# the unit and desktop tests again on Debian 13's desktops in a root file system of its own,
# the Windows build under Wine (scripts/windows.sh), the same non-display tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, short fuzzing runs, and the Debian
# package's install test.
# Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test
echo "=== setup: $SECONDS s"

build="$root/build/test"
building=$SECONDS
# The benchmarks are built too, though not run: a change to an interface they share with
# the program must not leave them unbuildable until someone measures.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_BUILD_TESTS=ON -DBRINDLE_BUILD_BENCH=ON
cmake --build "$build"
echo "=== build: $((SECONDS - building)) s"

failed=()
passed=0
times=()
started=$SECONDS
run() { # name command...
  local name=$1 start=$SECONDS
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed+=("$name")
  fi
  times+=("$(printf '%6d s  %s' $((SECONDS - start)) "$name")")
  echo "=== $name: $((SECONDS - start)) s"
}

run "formatting" "$root/scripts/format-check.sh"
run "unit and widget tests" ctest --test-dir "$build" -LE "e2e|wayland|kwin|gnome" --output-on-failure -j"$(nproc)"
# Each end-to-end test starts its own display, but they share the machine's two cores and
# focus timing: one at a time.
run "end-to-end tests" ctest --test-dir "$build" -L e2e --output-on-failure
# The Wayland tests run sway, the program and the targets as an unprivileged user (sway
# refuses root), who reads the build.
chmod -R a+rX "$build"
run "Wayland tests" ctest --test-dir "$build" -L wayland --output-on-failure
# A headless KWin, as the unprivileged user too; a KWin that cannot start fails the stage.
run "KDE tests" ctest --test-dir "$build" -L kwin --output-on-failure
# A headless GNOME Shell with our extension; a shell that cannot start fails the stage.
run "GNOME tests" ctest --test-dir "$build" -L gnome --output-on-failure
# Debian 13's desktops (Qt 6.8, sway 1.10, KWin 6, GNOME 48), in a root file system made
# once a machine: the build, the unit, sway, KDE and GNOME tests again there.
run "current desktops" "$root/scripts/current-desktops.sh"
# The Windows backend built with mingw-w64, run under Wine on private X servers.
run "Windows" "$root/scripts/windows.sh" "$root/build/windows"
run "sanitizer tests" "$root/scripts/sanitize.sh"
run "fuzzing" "$root/scripts/fuzz.sh"
run "package" "$root/scripts/package-test.sh" "$root/build/package"

echo "Stage times:"
printf '%s\n' "${times[@]}"
printf '%6d s  all stages\n%6d s  in all, setup and build included\n' $((SECONDS - started)) $SECONDS
((${#failed[@]} == 0)) || echo "Failed stages: ${failed[*]}"
echo "stages: $passed passed, ${#failed[@]} failed"
((${#failed[@]} == 0))
