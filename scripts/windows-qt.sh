#!/usr/bin/env bash
# Builds Qt base for Windows (mingw-w64) from Debian's own source of the Qt the machine
# has, into a cache outside the clone that later runs reuse:
#   /var/cache/brindledeck/qt-mingw-<version>    (BRINDLE_QT_CACHE overrides the folder)
# It is built again when missing or when Debian's Qt changes version. Prints the prefix.
# The sources come through a private apt list (no deb-src line is added to the machine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
cache=${BRINDLE_QT_CACHE:-/var/cache/brindledeck}
prefix="$cache/qt-mingw-${version//[^A-Za-z0-9.+-]/_}"
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

work="$prefix.build"
rm -rf "$work/build" "$prefix"
mkdir -p "$work/lists/partial" "$work/archives/partial"
started=$SECONDS
# Debian's source of qt6-base, from the archive the machine's own packages come from.
uri=$(cat /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's/^URIs: *\([^ ]*\).*/\1/p' | head -1)
[[ -n $uri ]] || uri=$(sed -n 's/^deb  *\(\[[^]]*\] *\)\{0,1\}\([^ ]*\) .*/\2/p' /etc/apt/sources.list 2>/dev/null | head -1)
[[ -n $uri ]] || { echo "windows-qt.sh: no Debian archive in the machine's apt sources" >&2; exit 1; }
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "deb-src $uri $suite main" >"$work/sources.list"
apt_private=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
             -o Dir::State::Lists="$work/lists" -o Dir::Cache::Archives="$work/archives"
             -o Debug::NoLocking=1)
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
if [[ -z $src ]]; then
  apt-get "${apt_private[@]}" update -qq >&2
  (cd "$work" && apt-get "${apt_private[@]}" source -qq "qt6-base=$version" >&2)
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
fi
[[ -n $src ]] || { echo "windows-qt.sh: Debian's qt6-base source did not unpack" >&2; exit 1; }

# Debian's source drops wintab.h (tablets) and is built here without OpenGL, so without
# the choice between OpenGL implementations at run time. Network stays: the command
# line's commands go over a local socket.
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(gcc -dumpmachine)/cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
  -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
  -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >&2
cmake --build "$work/build" -j"${BRINDLE_QT_JOBS:-$(nproc)}" >&2
cmake --install "$work/build" >&2
touch "$prefix/.complete"
rm -rf "$work"
echo "windows-qt.sh: Qt $version for Windows built in $((SECONDS - started)) s" >&2
echo "$prefix"
