#!/usr/bin/env bash
# The installer under Wine: a quiet install puts the program, every file of the zip, a
# Start-menu shortcut and an entry among the installed programs in place, the installed
# program runs, and the uninstaller leaves the drive as it found it (but Windows' own
# temporary files) and the entry gone. Needs WINEPREFIX and a display.
#   packaging/windows/installer-test.sh PACKAGE-FOLDER
set -euo pipefail
packages=$(cd "$1" && pwd)
setup=$(ls "$packages"/BrindleDeck-*-windows-setup.exe)
zip=$(ls "$packages"/BrindleDeck-*-windows.zip)
fail() { echo "installer-test.sh: FAIL: $*" >&2; exit 1; }
drive="$WINEPREFIX/drive_c"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\BrindleDeck'
listing() { (cd "$drive" && find . \( -ipath '*/temp' -o -ipath './windows' \) -prune -o -print | sort); }

profile=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")
appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")
installed="$profile/Programs/Brindle Deck"
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/Brindle Deck.lnk"
# What an earlier run of this test left in its prefix.
wine reg delete "$key" /f >/dev/null 2>&1 || true
rm -rf "$installed" "$shortcut"
# The user's programs folder is Windows' own (a fresh Wine prefix has none yet): it stays.
mkdir -p "$profile/Programs"
before=$(listing)
wine "$setup" /S || fail "the installer failed"
[[ -f $installed/brindledeck.exe ]] || fail "no program in $installed"
while IFS= read -r file; do
  [[ $file == */ ]] && continue
  [[ -f $installed/${file#*/} ]] || fail "$file of the zip was not installed"
done < <(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
[[ -f $shortcut ]] || fail "no Start-menu shortcut"
wine reg query "$key" /v UninstallString >/dev/null 2>&1 || fail "no entry among the installed programs"
help=$(wine "$installed/brindledeck.exe" --help 2>&1) || fail "the installed program did not run"
[[ $help == *--send* ]] || fail "the installed program's help says: $help"
echo "installer-test.sh: installed"

# The uninstaller runs a copy of itself from the temporary folder and returns at once.
wine "$installed/uninstall.exe" /S
for _ in $(seq 300); do
  [[ -e $installed ]] || break
  sleep 0.1
done
[[ ! -e $installed ]] || fail "the uninstaller left $(cd "$installed" && find . | head -5)"
wine reg query "$key" >/dev/null 2>&1 && fail "the uninstaller left its entry among the installed programs"
after=$(listing)
[[ $before == "$after" ]] || fail "the uninstaller left: $(diff <(echo "$before") <(echo "$after") | head -10)"
echo "installer-test.sh: uninstalled cleanly"
