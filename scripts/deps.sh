#!/usr/bin/env bash
# Installs the Debian 12 packages Brindle Deck needs. `deps.sh` alone: to build and run;
# `deps.sh --test`: also what the tests need (a virtual X server, a window manager, ...);
# `deps.sh --bench`: also what the benchmarks need. `--list` after either prints the
# names instead of installing them. The names are Debian 12's; on Debian 13 (or with
# BRINDLE_DEBIAN=trixie, for a root file system being made) the few that differ there.
set -euo pipefail
mode=${1:-}
list=0
[[ ${2:-} == --list || ${1:-} == --list ]] && list=1
[[ $mode == --list ]] && mode=""
release=${BRINDLE_DEBIAN:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libx11-dev libxtst-dev libx11-xcb-dev libxcb-xkb-dev libxkbcommon-dev
  libwayland-dev libwayland-bin librust-wayland-protocols-dev qt6-wayland
  plasma-wayland-protocols libdbus-1-dev
  fonts-dejavu-core
)
if [[ $mode == --bench ]]; then
  packages+=(libbenchmark-dev libxdamage-dev xterm xdotool xvfb xauth openbox x11-utils time python3
             sway foot wtype kwin-wayland gnome-shell chromium firefox-esr)
  packages+=(dbus-daemon) # a private session bus for the command-line commands
fi
if [[ $mode == --test ]]; then
  packages+=(xvfb xauth openbox xdotool x11-utils xterm wmctrl imagemagick
             desktop-file-utils appstream dpkg-dev file clang libclang-rt-14-dev
             sway foot)
  packages+=(chromium firefox-esr) # real browsers as targets
  packages+=(wl-clipboard) # the user's clipboard around emoji pasted on Wayland
  packages+=(kwin-wayland xwayland zenity dbus) # the KDE stage: a headless KWin and its X server, a GTK entry
  packages+=(dbus-daemon) # dbus-run-session: a private session bus for the command-line commands
  packages+=(gnome-shell zenity) # the GNOME stage: a headless GNOME Shell and a GTK target
  packages+=(nodejs) # parses the GNOME Shell extension's form for GNOME 45 and later
  packages+=(clang-format) # the formatting stage
  packages+=(libbenchmark-dev libxdamage-dev) # the test build compiles the benchmarks too
  packages+=(ibus) # every GNOME desktop runs it, and its input method changes how keys arrive
  # The Windows stage runs on the machine itself, not in Debian 13's root file system.
  [[ $release == trixie ]] || packages+=(g++-mingw-w64-x86-64-posix wine wine64 nsis)
fi
if [[ $release == trixie ]]; then
  # The wlr protocol files moved to a package of their own; clang's runtime is version 19.
  packages=("${packages[@]/#libclang-rt-14-dev/libclang-rt-19-dev}" librust-wayland-protocols-wlr-dev)
  # Chromium 13x there wants a user namespace for its sandbox, which a chrooted process
  # cannot make; its setuid helper stands in.
  [[ $mode == --test || $mode == --bench ]] && packages+=(chromium-sandbox)
  # Qt's SVG icon plugin is a package of its own there (Debian 12's libqt6svg6 holds it).
  packages+=(qt6-svg-plugins)
fi
if ((list)); then
  printf '%s\n' "${packages[@]}" | sort -u
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]}; run this as root or install them with apt-get." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
