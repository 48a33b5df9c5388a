#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds Brindle Deck with its tests and
# runs them all: the unit and widget tests, then the end-to-end tests on a virtual X
# server with a window manager. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test

build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_BUILD_TESTS=ON
cmake --build "$build"

status=0
ctest --test-dir "$build" -LE e2e --output-on-failure -j"$(nproc)" || status=1
# End-to-end tests share one display and its keyboard focus: one at a time.
"$root/tests/e2e/display.sh" run -- ctest --test-dir "$build" -L e2e --output-on-failure || status=1
exit $status
