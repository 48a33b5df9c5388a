#!/usr/bin/env bash
# The Windows typing benchmark under Wine on a private X server with openbox: builds it
# with mingw-w64 (into build/bench-win32) and prints its table.
#   bench/win32.sh [characters]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench-win32"
cmake -S "$root/bench/win32" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$build" >/dev/null
export WINEPREFIX="$build/wineprefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all WINEARCH=win64
if [[ ! -d $WINEPREFIX ]]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
trap 'wineserver -k 2>/dev/null || true' EXIT
"$root/tests/e2e/display.sh" run -- wine "$build/brindle-bench-win32.exe" "$@"
