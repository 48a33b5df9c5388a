#!/usr/bin/env bash
# Builds the Windows backend's tests with mingw-w64 and runs them under Wine: the logic
# tests, then the tests that type into real windows on a private X server, with a window
# manager and without. Then the whole program, against Qt base for Windows built from
# Debian's source (scripts/windows-qt.sh, cached outside the clone), gathered with its
# libraries into a folder, a zip and an installer: it is started under Wine and a click
# on a macro button must type into a recording window, and the installer must install
# and uninstall cleanly. Fails, saying why, when the toolchain, Wine or the display is
# missing or cannot start: the stage never passes without having run.
#   scripts/windows.sh [build-dir]      (default: build/windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$root/build/windows}" && cd "${1:-$root/build/windows}" && pwd)

for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver Xvfb makensis xdotool pkg-config; do
  command -v "$tool" >/dev/null || { echo "windows.sh: $tool is missing (scripts/deps.sh --test installs it)" >&2; exit 1; }
done

started=$SECONDS
cmake -S "$root/tests/win32" -B "$build/tests" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$build/tests"
echo "windows.sh: tests built in $((SECONDS - started)) s"

# A prefix of our own; with Mono and Gecko turned off nothing is downloaded.
export WINEPREFIX="$build/wineprefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all WINEARCH=win64
stop_wine() { wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; }
trap stop_wine EXIT
if ! wineboot -i >"$build/wineboot.log" 2>&1; then
  cat "$build/wineboot.log" >&2
  echo "windows.sh: Wine cannot start (see above)" >&2
  exit 1
fi
stop_wine

failed=0
wine "$build/tests/tst_win32logic.exe" || failed=1
# A Wine process keeps the display it started on: a fresh server for each display.
for wm in "" --no-wm; do
  echo "windows.sh: typing into real windows${wm:+ ($wm)}"
  "$root/tests/e2e/display.sh" run $wm -- wine "$build/tests/tst_win32backend.exe" || failed=1
  stop_wine
done

# The program. Qt Svg has no Windows build here: the pictures go as PNG renderings.
qt=$("$root/scripts/windows-qt.sh")
echo "windows.sh: Qt for Windows in $qt ($((SECONDS - started)) s)"
mkdir -p "$build/host"
g++ -std=c++20 -fPIC -O1 "$root/packaging/windows/svgtopng.cpp" $(pkg-config --cflags --libs Qt6Svg Qt6Gui) \
  -o "$build/host/svgtopng"
rm -rf "$build/assets"
XDG_RUNTIME_DIR="$build/host" "$build/host/svgtopng" "$root/assets" "$build/assets" 2>/dev/null
cmake -S "$root" -B "$build/program" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DBRINDLE_WINDOWS_PREFIX="$qt" -DCMAKE_PREFIX_PATH="$qt" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(gcc -dumpmachine)/cmake" \
  -DBRINDLE_BUILD_TESTS=ON -DBRINDLE_ASSETS_DIR="$build/assets" >/dev/null
cmake --build "$build/program"
"$root/packaging/windows/dist.sh" "$build/program/src/app/brindledeck.exe" "$qt" "$build/dist/BrindleDeck"
"$root/packaging/windows/installer.sh" "$build/dist/BrindleDeck" "$build/dist"
echo "windows.sh: the program built and packed ($((SECONDS - started)) s)"

# The unit tests that need neither a display nor POSIX, against the same Qt. Qt Test
# writes to a file: a Windows program's standard output under Wine may be no console.
echo "windows.sh: unit tests under Wine"
WINEPATH="$(winepath -w "$qt/bin");$(winepath -w "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")")"
WINEPATH+=";$(winepath -w "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")")"
export WINEPATH
while IFS= read -r test; do
  name=$(basename "$test" .exe)
  scratch=$(mktemp -d)
  status=0
  (cd "$scratch" && QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$(winepath -w "$qt/plugins")" \
    wine "$test" -o "$(winepath -w "$scratch")\\$name.txt,txt") || status=$?
  grep -E '^(FAIL|Totals)' -A3 "$scratch/$name.txt" 2>/dev/null || echo "$name: no report"
  ((status == 0)) && [[ -s $scratch/$name.txt ]] || { echo "windows.sh: $name failed" >&2; failed=1; }
  rm -rf "$scratch"
done < <(find "$build/program/tests" -name 'tst_*.exe' ! -name tst_win32backend.exe ! -name tst_win32logic.exe | sort)
unset WINEPATH
stop_wine

echo "windows.sh: the program under Wine"
"$root/tests/e2e/display.sh" run -- "$root/tests/win32/program.sh" "$build/dist/BrindleDeck" "$build/tests" || failed=1
stop_wine
echo "windows.sh: the installer under Wine"
"$root/tests/e2e/display.sh" run -- "$root/packaging/windows/installer-test.sh" "$build/dist" || failed=1
stop_wine

echo "windows.sh: $((SECONDS - started)) s"
exit $failed
