#!/usr/bin/env bash
# The benchmarks in one command: installs what they need, builds Release into
# build/bench, runs everything on a private X server with openbox, prints the table and
# keeps it in bench/README.md with the command and the machine.
#   scripts/bench.sh [--quick]     (--quick: shorter timeouts and fewer repetitions)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --bench

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_BUILD_TESTS=OFF -DBRINDLE_BUILD_BENCH=ON
cmake --build "$build" --target brindledeck brindle-xlib-target brindle-qt-target brindle-bench-send \
  brindle-bench-xtest brindle-bench-bareqt brindle-bench-firstpaint brindle-bench-scaling

exec "$root/tests/e2e/display.sh" run -- \
  python3 "$root/bench/run.py" --build "$build" --readme "$root/bench/README.md" "$@"
