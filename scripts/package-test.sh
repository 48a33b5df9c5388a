#!/usr/bin/env bash
# Builds the Debian package and checks that Brindle Deck installs and starts like a
# desktop application: the package's files and fields, the desktop entry and the AppStream
# metadata pass their validators, `dpkg -i` installs it with its dependencies resolved,
# the installed `brindledeck` opens its main window on a private X server with a window
# manager, the window's class matches the desktop entry, and `dpkg -r` removes it again
# (always, also when a step fails). On the way it takes the screenshot the metadata
# shows and keeps it as <build>/screenshots/main.png. Exits non-zero on any failure.
#
#   scripts/package-test.sh [build-dir]          (default: build/package)
#
# Installing needs root (or password-less sudo). Without it, or when a brindledeck
# package is already installed (it is not ours to replace), the package is unpacked
# into a scratch root with `dpkg -x` instead and its dependencies are checked against
# the installed packages. BRINDLE_PACKAGE_MODE=extract forces that.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
app_id=org.brindledeck.BrindleDeck
package=brindledeck

fail() {
    echo "package-test: FAIL: $*" >&2
    exit 1
}
note() { echo "package-test: $*"; }

# ---------------------------------------------------------------------------------------
# Second stage: runs under tests/e2e/display.sh, which has exported DISPLAY.
#   package-test.sh __launch <executable> <desktop-file> <screenshot-out>
# ---------------------------------------------------------------------------------------
launch_stage() {
    local exe=$1 desktop=$2 shot=$3
    local scratch app_pid="" wid="" deadline

    scratch=$(mktemp -d "${TMPDIR:-/tmp}/brindle-package.XXXXXX")
    # shellcheck disable=SC2064 # expand now: the trap must see this run's directory
    trap "[[ -n \${app_pid:-} ]] && kill \$app_pid 2>/dev/null; rm -rf '$scratch'" EXIT
    mkdir -p "$scratch/config/BrindleDeck" "$scratch/runtime" "$scratch/work" "$scratch/home"
    chmod 700 "$scratch/runtime"
    # With a target title stored the program goes straight to its bar instead of first
    # asking about a missing chat window.
    printf '[Other]\nTarget=Some Chat\n' >"$scratch/config/BrindleDeck/BrindleDeck.conf"

    (
        cd "$scratch/work"
        export XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime" HOME="$scratch/home"
        exec "$exe"
    ) >"$scratch/app.log" 2>&1 &
    app_pid=$!

    # Message boxes carry the program's title too: the bar is the one normal window.
    # Prints the bar's id; fails when a message box is up instead.
    find_bar() {
        local w type bar=""
        for w in $(xdotool search --all --onlyvisible --pid "$app_pid" --name '^Brindle Deck$' 2>/dev/null); do
            type=$(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null) || continue
            if [[ $type == *_NET_WM_WINDOW_TYPE_DIALOG* ]]; then
                fail "a message box titled \"Brindle Deck\" (window $w) is showing instead of the main window"
            fi
            [[ $type == *"= _NET_WM_WINDOW_TYPE_NORMAL" ]] && bar=$w
        done
        echo "$bar"
    }

    deadline=$((SECONDS + 20))
    while [[ -z $wid ]]; do
        if ! kill -0 "$app_pid" 2>/dev/null; then
            wait "$app_pid" || true
            cat "$scratch/app.log" >&2
            fail "$exe exited before it showed a window"
        fi
        ((SECONDS < deadline)) || fail "no main window titled \"Brindle Deck\" within 20 s"
        wid=$(find_bar) || exit 1
        [[ -n $wid ]] || sleep 0.2
    done
    note "main window $wid is up"

    # Launchers tie running windows to the desktop entry by the WM_CLASS class.
    local wm_class class wanted
    wm_class=$(xprop -id "$wid" WM_CLASS)
    class=$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' <<<"$wm_class")
    wanted=$(sed -n 's/^StartupWMClass=//p' "$desktop")
    [[ -n $class && $class == "$wanted" ]] ||
        fail "StartupWMClass=$wanted does not match the window's $wm_class"
    note "WM_CLASS class \"$class\" matches StartupWMClass"

    # Let the first resize and paint settle before the picture is taken.
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
    sleep 1.5
    [[ $(find_bar) == "$wid" ]] || fail "the main window went away or a message box came up"
    mkdir -p "$(dirname "$shot")"
    import -window "$wid" "$shot" || fail "could not take the screenshot"
    local colours size
    colours=$(identify -format '%k' "$shot")
    size=$(identify -format '%wx%h' "$shot")
    ((colours > 1)) || fail "the screenshot is one flat colour: the window drew nothing"
    note "screenshot $shot ($size, $colours colours)"

    # Close it as a user would: the window manager's close key sends WM_DELETE_WINDOW.
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers alt+F4
    deadline=$((SECONDS + 15))
    while kill -0 "$app_pid" 2>/dev/null; do
        ((SECONDS < deadline)) || fail "the program did not exit after its window was closed"
        sleep 0.2
    done
    local status=0
    wait "$app_pid" || status=$?
    app_pid=""
    if ((status != 0)); then
        cat "$scratch/app.log" >&2
        fail "the program exited with status $status after its window was closed"
    fi
    note "closed cleanly"
}

if [[ ${1-} == __launch ]]; then
    shift
    launch_stage "$@"
    exit 0
fi

# ---------------------------------------------------------------------------------------
# First stage: build, inspect, validate, install, launch, remove.
# ---------------------------------------------------------------------------------------
build=$(realpath -m "${1:-$root/build/package}")

need=(cmake:cmake cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev
    desktop-file-validate:desktop-file-utils appstreamcli:appstream
    Xvfb:xvfb openbox:openbox xdotool:xdotool xprop:x11-utils
    import:imagemagick identify:imagemagick)
missing=()
for n in "${need[@]}"; do
    command -v "${n%%:*}" >/dev/null || missing+=("${n#*:}")
done
((${#missing[@]} == 0)) || fail "missing tools; install the Debian packages: $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')"

work=$(mktemp -d "${TMPDIR:-/tmp}/brindle-deb.XXXXXX")
installed_by_us=0
sudo_cmd=()
cleanup() {
    local status=$?
    if ((installed_by_us)); then
        note "removing the package"
        "${sudo_cmd[@]}" dpkg -r "$package" >/dev/null || {
            echo "package-test: FAIL: dpkg -r $package failed" >&2
            status=1
        }
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
# An interrupted run still removes what it installed.
trap 'exit 130' INT TERM HUP

note "building into $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target brindledeck
rm -f "$build/${package}_"*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build/${package}_"*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made no single ${package}_*.deb in $build"
deb=${debs[0]}
note "built $(basename "$deb")"

# --- the package's fields --------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == "$package" ]] || fail "Package is $(field Package)"
[[ $(field Section) == utils ]] || fail "Section is $(field Section)"
[[ $(field Maintainer) == "The Brindle Deck Team <team@brindledeck.example>" ]] ||
    fail "Maintainer is $(field Maintainer)"
[[ -n $(field Description | sed -n '2p') ]] || fail "the long description is missing"
depends=$(field Depends)
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 libx11-6 libxtst6; do
    [[ ",$depends," =~ [,\ \|]${lib}[,\ \(\|] ]] || fail "Depends lacks $lib: $depends"
done
note "Depends: $depends"

# --- its files, unpacked, and their validators -----------------------------------------
dpkg-deb -x "$deb" "$work/root"
exe_in_pkg="$work/root/usr/bin/brindledeck"
desktop="$work/root/usr/share/applications/$app_id.desktop"
metainfo="$work/root/usr/share/metainfo/$app_id.metainfo.xml"
icon="$work/root/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
[[ -x $exe_in_pkg ]] || fail "the package has no executable usr/bin/brindledeck"
file -b "$exe_in_pkg" | grep -q ELF || fail "usr/bin/brindledeck is not an ELF executable"
[[ -f $desktop ]] || fail "the package has no desktop entry $app_id.desktop"
[[ -f $metainfo ]] || fail "the package has no AppStream metadata $app_id.metainfo.xml"
[[ -f $icon ]] || fail "the package has no scalable icon $app_id.svg"
file -b "$icon" | grep -qi svg || fail "the icon is not an SVG image"
[[ -f $work/root/usr/share/doc/$package/copyright ]] || fail "the package has no copyright file"

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
grep -qx "Exec=/usr/bin/brindledeck" "$desktop" || fail "the desktop entry does not run /usr/bin/brindledeck"
grep -qx "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management" "$desktop" ||
    fail "the desktop entry does not ask KWin for the protocols the KDE backend uses"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli rejects the metadata"

# The GNOME Shell extension ships in both forms and is set up per user by a command of
# its own: run as packaged, against a GNOME Shell of each form (stand-ins that say their
# version and keep the settings), it must find its form and name the packaged program.
setup="$work/root/usr/bin/brindledeck-setup-gnome"
[[ -x $setup ]] || fail "the package has no executable usr/bin/brindledeck-setup-gnome"
for shell_version in 43.9 46.2; do
    fake="$work/gnome-$shell_version"
    mkdir -p "$fake/bin" "$fake/home"
    printf '#!/bin/sh\necho "GNOME Shell %s"\n' "$shell_version" >"$fake/bin/gnome-shell"
    printf '#!/bin/sh\n[ "$1" = get ] && echo "@as []"\nexit 0\n' >"$fake/bin/gsettings"
    chmod +x "$fake/bin/gnome-shell" "$fake/bin/gsettings"
    HOME="$fake/home" XDG_DATA_HOME="" PATH="$fake/bin:$PATH" "$setup" >/dev/null ||
        fail "brindledeck-setup-gnome failed as packaged (GNOME Shell $shell_version)"
    metadata="$fake/home/.local/share/gnome-shell/extensions/brindledeck@brindledeck.org/metadata.json"
    grep -qF "\"$(readlink -f "$work/root/usr/bin/brindledeck")\"" "$metadata" ||
        fail "the extension set up for GNOME Shell $shell_version does not answer the packaged brindledeck"
done
note "GNOME Shell extension: both forms set up as packaged"
# The tree check ties the metadata to its desktop entry and icon.
appstreamcli validate-tree --no-net "$work/root" >/dev/null ||
    fail "appstreamcli validate-tree rejects the installed tree"
note "desktop entry and AppStream metadata are valid"

# --- install -----------------------------------------------------------------------------
mode=${BRINDLE_PACKAGE_MODE:-install}
if [[ $mode == install ]]; then
    if [[ $(id -u) -ne 0 ]]; then
        if sudo -n true 2>/dev/null; then
            sudo_cmd=(sudo -n)
        else
            note "not root and no password-less sudo: unpacking instead of installing"
            mode=extract
        fi
    fi
fi
if [[ $mode == install ]] && dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    note "a $package package is already installed here; leaving it alone and unpacking instead"
    mode=extract
fi

if [[ $mode == install ]]; then
    # Counts as ours from here on: a dpkg -i that fails half-way also has to go.
    installed_by_us=1
    "${sudo_cmd[@]}" dpkg -i "$deb" || fail "dpkg -i failed (are its dependencies installed?)"
    dpkg-query -W -f='${Status}' "$package" | grep -q 'install ok installed' ||
        fail "dpkg left $package unconfigured"
    exe=$(command -v brindledeck) || fail "brindledeck is not on PATH after installing"
    [[ $exe == /usr/bin/brindledeck ]] || fail "brindledeck resolves to $exe, not the installed /usr/bin/brindledeck"
    installed_desktop=/usr/share/applications/$app_id.desktop
    [[ -f $installed_desktop ]] || fail "$installed_desktop is not installed"
    note "installed with dpkg -i"
else
    # Without dpkg's own check, every dependency (one of each alternative) must be installed.
    IFS=',' read -ra groups <<<"$depends"
    for group in "${groups[@]}"; do
        ok=0
        IFS='|' read -ra alts <<<"$group"
        for alt in "${alts[@]}"; do
            name=$(sed 's/(.*)//; s/[[:space:]]//g' <<<"$alt")
            if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'ok installed'; then
                ok=1
                break
            fi
        done
        ((ok)) || fail "dependency not installed: $group"
    done
    exe=$exe_in_pkg
    installed_desktop=$desktop
    note "unpacked with dpkg -x into a scratch root"
fi

# --- start it on a private display, screenshot, close --------------------------------------
"$root/tests/e2e/display.sh" run -- "$root/scripts/package-test.sh" __launch \
    "$exe" "$installed_desktop" "$build/screenshots/main.png" || fail "the installed program did not start and close as it should"

note "PASS"
