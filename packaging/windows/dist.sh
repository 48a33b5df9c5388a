#!/usr/bin/env bash
# Gathers the Windows program with what it needs to run into one folder: the executable,
# its Qt libraries and plugins, and the compiler's runtime libraries; the Qt libraries'
# debugging symbols are stripped.
#   packaging/windows/dist.sh EXE QT-PREFIX OUTPUT-FOLDER
set -euo pipefail
exe=$1 qt=$2 out=$3
rm -rf "$out"
mkdir -p "$out/platforms" "$out/styles" "$out/imageformats"
cp "$exe" "$out/"
for lib in Qt6Core Qt6Gui Qt6Widgets Qt6Network; do
  cp "$qt/bin/$lib.dll" "$out/"
done
cp "$qt/plugins/platforms/qwindows.dll" "$out/platforms/"
cp "$qt/plugins/styles/"*.dll "$out/styles/" 2>/dev/null || true
cp "$qt/plugins/imageformats/"*.dll "$out/imageformats/" 2>/dev/null || true
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do
  cp "$gcc_dir/$dll" "$out/"
done
cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)" "$out/"
find "$out" -name '*.dll' -o -name '*.exe' | xargs x86_64-w64-mingw32-strip --strip-unneeded
