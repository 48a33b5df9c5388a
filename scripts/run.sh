#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds Brindle Deck and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_BUILD_TESTS=OFF
cmake --build "$root/build/release" --target brindledeck
exec "$root/build/release/src/app/brindledeck" "$@"
