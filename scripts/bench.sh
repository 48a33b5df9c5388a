#!/usr/bin/env bash
# The benchmarks in one command: installs what they need, builds Release into
# build/bench, runs everything on a private X server with openbox, prints the table and
# keeps it in bench/README.md with the command and the machine; before that, the Wayland
# typing rows on a headless sway (bench/wayland.py), a headless KWin (bench/kwin.py) and a
# headless GNOME Shell (bench/gnome.py).
#   scripts/bench.sh [--quick]     (--quick: shorter timeouts and fewer repetitions)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --bench

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_BUILD_TESTS=OFF -DBRINDLE_BUILD_BENCH=ON
cmake --build "$build" --target brindledeck brindle-xlib-target brindle-qt-target brindle-bench-send \
  brindle-bench-xtest brindle-bench-bareqt brindle-bench-firstpaint brindle-bench-scaling \
  brindle-bench-send-wayland brindle-seat-devices brindle-bench-send-kde brindle-bench-fakeinput \
  brindle-bench-send-gnome brindle-bench-remotedesktop brindle-browser-target
# Peak memory of a send against the size of its text.
cmake --build "$build" --target brindle-bench-memory

# Wayland first, on a headless sway of its own: Brindle Deck against wtype. Its table is
# printed here; bench/README.md keeps it by hand in its Wayland section.
chmod -R a+rX "$build"
wayland_args=()
[[ " $* " == *" --quick "* ]] && wayland_args+=(--quick)
"$root/tests/e2e/sway.sh" run --devices "$build/bench/brindle-seat-devices" -- python3 "$root/bench/wayland.py" --build "$build" "${wayland_args[@]}" ||
  echo "bench.sh: the Wayland benchmark failed" >&2
# KDE Plasma, on a headless KWin of its own: the KDE backend against a fake-input typer.
"$root/tests/e2e/kwin.sh" run --entry "$build/bench/kde/brindle-bench-send-kde.desktop" \
  --entry "$build/bench/kde/brindle-bench-fakeinput.desktop" -- \
  python3 "$root/bench/kwin.py" --build "$build" "${wayland_args[@]}" ||
  echo "bench.sh: the KDE benchmark failed" >&2
# GNOME next, on a headless GNOME Shell with our extension: against mutter's own
# remote-desktop interface.
"$root/tests/e2e/gnome.sh" run --extension "$build/gnome-shell" --caller "$build/bench/brindle-bench-send-gnome" -- python3 "$root/bench/gnome.py" --build "$build" "${wayland_args[@]}" ||
  echo "bench.sh: the GNOME benchmark failed" >&2

exec "$root/tests/e2e/display.sh" run -- \
  python3 "$root/bench/run.py" --build "$build" --readme "$root/bench/README.md" "$@"
