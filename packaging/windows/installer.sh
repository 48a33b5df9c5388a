#!/usr/bin/env bash
# Packs the gathered Windows program (packaging/windows/dist.sh) as a zip and as an NSIS
# installer, beside it:  OUTPUT/BrindleDeck-<version>-windows.zip and ...-setup.exe.
#   packaging/windows/installer.sh PROGRAM-FOLDER OUTPUT-FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$1" && pwd) out=$(mkdir -p "$2" && cd "$2" && pwd)
version=$(sed -n 's/^project(BrindleDeck VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
name="BrindleDeck-$version-windows"

rm -f "$out/$name.zip"
(cd "$(dirname "$program")" && python3 -m zipfile -c "$out/$name.zip" "$(basename "$program")")

# The installer's file lists: what goes where, and what the uninstaller takes away again.
files="$out/files.nsh" unfiles="$out/unfiles.nsh"
: >"$files"
: >"$unfiles"
while IFS= read -r dir; do
  rel=${dir#"$program"}
  win=${rel//\//\\}
  printf 'SetOutPath "$INSTDIR%s"\n' "$win" >>"$files"
  find "$dir" -maxdepth 1 -type f -printf '%f\n' | sort | while IFS= read -r f; do
    printf 'File "%s/%s"\n' "$dir" "$f" >>"$files"
    printf 'Delete "$INSTDIR%s\\%s"\n' "$win" "$f" >>"$unfiles"
  done
done < <(find "$program" -type d | sort)
# Folders deepest first, each only when empty.
find "$program" -mindepth 1 -type d | sort -r | while IFS= read -r dir; do
  rel=${dir#"$program"}
  printf 'RMDir "$INSTDIR%s"\n' "${rel//\//\\}" >>"$unfiles"
done
makensis -V2 -DVERSION="$version" -DFILES="$files" -DUNFILES="$unfiles" -DOUTFILE="$out/$name-setup.exe" \
  "$here/brindledeck.nsi"
echo "$out/$name.zip"
echo "$out/$name-setup.exe"
