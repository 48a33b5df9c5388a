#!/usr/bin/env bash
# Builds and tests Brindle Deck on the desktops that people run today, in a Debian 13
# (trixie) root file system made on this machine: Qt 6.8, GCC 14, sway 1.10, KWin 6 and
# GNOME Shell 48.
#   scripts/current-desktops.sh             make or reuse the root, build, run the unit,
#                                           sway, KDE and GNOME tests there
#   scripts/current-desktops.sh -- cmd...   run one command there (the clone is /src)
# Needs root. The root file system lives outside the clone, in $BRINDLE_ROOTFS_CACHE
# (default /var/cache/brindledeck), and is made anew when it is missing or when the list of
# packages it should hold has changed; the build goes to build/trixie in the clone, its
# compiler cache beside the root file system. BRINDLE_JOBS: how many jobs the build and
# the unit tests run at once (default: one a core). Every command runs in private mount, process
# and network namespaces: nothing stays mounted or running afterwards, and the compositors'
# X displays cannot meet this machine's. Exits non-zero when any stage fails.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cache=${BRINDLE_ROOTFS_CACHE:-/var/cache/brindledeck}
rootfs="$cache/trixie"

# Inside the namespaces (see enter below): mounts what the root needs, then runs the
# command in it.
if [[ ${1:-} == --inside ]]; then
    rootfs=$2
    shift 2
    mount -t proc proc "$rootfs/proc"
    mount --rbind /sys "$rootfs/sys"
    mount --rbind /dev "$rootfs/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$rootfs/dev/shm"
    mount -t tmpfs -o mode=1777 tmpfs "$rootfs/tmp"
    mount -t tmpfs -o mode=755 tmpfs "$rootfs/run"
    mkdir -p "$rootfs/src" "$cache/ccache"
    mount --bind "$src" "$rootfs/src"
    mount --bind "$cache/ccache" "$rootfs/var/cache/ccache"
    [[ -e /etc/resolv.conf ]] && cp -L /etc/resolv.conf "$rootfs/etc/resolv.conf" 2>/dev/null
    ip link set lo up 2>/dev/null || true
    keep=()
    for v in BRINDLE_TEST_USER BRINDLE_TEST_VERBOSE CI QT_LOGGING_RULES; do
        [[ -n ${!v:-} ]] && keep+=("$v=${!v}")
    done
    exec chroot "$rootfs" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root \
        LANG=C.UTF-8 CCACHE_DIR=/var/cache/ccache DEBIAN_FRONTEND=noninteractive "${keep[@]}" "$@"
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "current-desktops.sh: needs root (debootstrap, chroot, namespaces)" >&2
    exit 1
fi

# enter [--network] cmd...: runs cmd in the root file system $rootfs. Only making the root
# needs this machine's network (for its packages); the tests get a network of their own.
# Ending unshare ends everything in the namespaces.
enter() {
    local net=(--net)
    if [[ $1 == --network ]]; then
        net=()
        shift
    fi
    unshare --mount --pid --fork --kill-child --propagation private "${net[@]}" -- "$0" --inside "$rootfs" "$@"
}

# The build and test dependencies, by Debian 13's names, and what the build here adds.
packages=$(BRINDLE_DEBIAN=trixie "$src/scripts/deps.sh" --test --list; echo ccache)
packages=$(sort -u <<<"$packages")

mirror() { # the Debian mirror this machine's own packages come from
    local uri
    uri=$(grep -hs -m1 -E '^URIs:' /etc/apt/sources.list.d/debian.sources | awk '{print $2}')
    [[ -n $uri ]] || uri=$(awk '$1 == "deb" && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
    echo "${BRINDLE_DEBIAN_MIRROR:-$uri}"
}

make_rootfs() {
    local fresh="$rootfs.new" url
    url=$(mirror)
    if [[ -z $url ]]; then
        echo "current-desktops.sh: no Debian mirror in this machine's apt sources; set BRINDLE_DEBIAN_MIRROR" >&2
        return 1
    fi
    if ! command -v debootstrap >/dev/null; then
        apt-get -o DPkg::Lock::Timeout=900 update -qq
        apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends debootstrap
    fi
    rm -rf "$fresh"
    debootstrap --variant=minbase trixie "$fresh" "$url" >"$cache/debootstrap.log" 2>&1 || {
        tail -n 20 "$cache/debootstrap.log" >&2
        return 1
    }
    mkdir -p "$fresh/var/cache/ccache"
    # Nobody reads the documentation in there.
    cat >"$fresh/etc/dpkg/dpkg.cfg.d/brindle-nodoc" <<'CFG'
path-exclude=/usr/share/doc/*
path-exclude=/usr/share/man/*
path-exclude=/usr/share/info/*
CFG
    local made=$rootfs
    rootfs=$fresh
    enter --network sh -c "apt-get update -qq && apt-get install -y -qq --no-install-recommends $(tr '\n' ' ' <<<"$packages") >/var/log/brindle-install.log 2>&1 || { tail -n 30 /var/log/brindle-install.log; exit 1; }; apt-get clean"
    printf '%s\n' "$packages" >"$fresh/etc/brindle-packages"
    rootfs=$made
    rm -rf "$rootfs"
    mv "$fresh" "$rootfs"
}

mkdir -p "$cache"
started=$SECONDS
# Many may use the root at once; one remakes it while no one does.
current() { [[ -f $rootfs/etc/brindle-packages && $(cat "$rootfs/etc/brindle-packages") == "$packages" ]]; }
exec 9>"$cache/trixie.lock"
flock -s 9
if ! current; then
    flock 9
    if ! current; then
        echo "=== making the Debian 13 root file system in $rootfs"
        make_rootfs
    fi
    flock -s 9
fi
echo "=== root file system: $((SECONDS - started)) s"

if [[ ${1:-} == -- ]]; then
    shift
    enter "$@"
    exit
fi

failed=()
stage() { # name command...: one stage, timed, in the root file system
    local name=$1 start=$SECONDS
    shift
    echo "=== trixie: $name"
    if ! enter "$@"; then
        failed+=("$name")
    fi
    echo "=== trixie: $name: $((SECONDS - start)) s"
}

jobs=${BRINDLE_JOBS:-$(nproc)}
stage build sh -c "cmake -S /src -B /src/build/trixie -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRINDLE_BUILD_TESTS=ON -DBRINDLE_BUILD_BENCH=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null &&
    cmake --build /src/build/trixie -j $jobs && chmod -R a+rX /src/build/trixie"
if ((${#failed[@]})); then
    echo "current desktops: the build failed" >&2
    exit 1
fi
ctest=(ctest --test-dir /src/build/trixie --output-on-failure)
stage "unit and widget tests" "${ctest[@]}" -LE "e2e|wayland|kwin|gnome" -j"$jobs"
stage "Wayland tests (sway)" "${ctest[@]}" -L wayland
stage "KDE tests (KWin 6)" "${ctest[@]}" -L kwin
stage "GNOME tests (GNOME Shell 48)" "${ctest[@]}" -L gnome
if ((${#failed[@]})); then
    echo "current desktops: failed: ${failed[*]}" >&2
    exit 1
fi
