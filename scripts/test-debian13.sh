#!/bin/sh
# Debian 13 and its Scilab 2024.1: runs the tests in real Scilab, the demo,
# the interactive sessions and the toolbox's tests (help, demos, the ATOMS round
# trip) on this machine's build in ./build (or $PORTAVO_BUILD_DIR), its
# library and archive as they are, inside a Debian 13 root made with
# debootstrap from the archive that this machine's apt uses. Checks the
# Windows build's declarations against Debian 13's Scilab headers too.
# Needs root (debootstrap, chroot, mounts).
#   PORTAVO_DEBIAN13_ROOT  where the root goes (default <build>/debian13-root);
#                          made once, and used again while it is complete
#                          with the packages named below
#   PORTAVO_DEBIAN_MIRROR  the archive to bootstrap from
# Every mount (debootstrap's own included) is made in a mount namespace of
# this script's own, so none outlives it, however it ends.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${PORTAVO_BUILD_DIR:-$root/build}" && pwd)
target=${PORTAVO_DEBIAN13_ROOT:-$build/debian13-root}
# What the tests need there; dpkg-dev: Debian 13's scilab-cli calls dpkg-architecture.
packages=scilab-cli,scilab-include,dpkg-dev,cmake,python3,python3-serial,ser2net,sredird,socat,iproute2,libxml2-utils,unzip,procps
# The desktop Scilab 2024.1, its own help and a virtual display: the help
# browser shows the pages of the toolbox's jar (tests/toolbox/atoms_round_trip.sh);
# dbus-x11: a D-Bus session bus, which debootstrap does not choose by itself.
packages=$packages,scilab,scilab-doc,xvfb,dbus-x11
# The Modbus tests' peers: pymodbus's server, and libmodbus for the server
# that this machine's build made on it (tests/fixtures/libmodbus_server.cpp).
packages=$packages,python3-pymodbus,libmodbus5

if [ "${1:-}" != --in-namespace ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "test-debian13.sh: needs root (debootstrap, chroot and mounts)" >&2
        exit 2
    fi
    command -v debootstrap >/dev/null || PATH=$PATH:/usr/sbin:/sbin
    command -v debootstrap >/dev/null || "$root/scripts/install-deps.sh" debian13
    for file in "$build/CTestTestfile.cmake" "$build/loader.sce"; do
        [ -e "$file" ] || { echo "test-debian13.sh: no build in $build (./scripts/build.sh)" >&2; exit 2; }
    done
    # A root made for another list of packages is made again.
    if [ "$(cat "$target/.portavo-complete" 2>/dev/null)" != "$packages" ]; then
        mirror=${PORTAVO_DEBIAN_MIRROR:-$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
            awk '$1 == "URIs:" && $2 !~ /security/ { print $2; exit }')}
        [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
        mirror=${mirror:-http://deb.debian.org/debian}
        echo "== a Debian 13 root in $target, from $mirror"
        if [ -n "$(ls -A "$target" 2>/dev/null)" ] && [ ! -e "$target/.portavo-root" ]; then
            echo "test-debian13.sh: $target holds files of something else: name another folder" >&2
            exit 2
        fi
        rm -rf "$target"
        mkdir -p "$target"
        touch "$target/.portavo-root"
        started=$(date +%s)
        if ! unshare --mount --propagation private \
                debootstrap --variant=minbase --include="$packages" trixie "$target" "$mirror" >"$build/debootstrap.log" 2>&1; then
            tail -n 30 "$build/debootstrap.log"
            echo "test-debian13.sh: debootstrap failed (the whole log: $build/debootstrap.log)" >&2
            exit 1
        fi
        echo "$packages" >"$target/.portavo-complete"
        echo "made in $(($(date +%s) - started)) s, $(du -sh "$target" | cut -f1)"
    fi
    echo "== the declarations of the Windows build against Debian 13's Scilab headers"
    "$root/tests/host/check_declarations.sh" "${CXX:-c++}" "$target/usr/include/scilab"
    exec unshare --mount --propagation private "$0" --in-namespace
fi

# In this script's own mount namespace: what is mounted here goes with it. The
# trap unmounts it anyway, on every way out.
mounted=""
unmount_all() {
    for point in $mounted; do umount -l "$point" 2>/dev/null || true; done
}
trap unmount_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
mount_bind() {  # mount_bind FROM: FROM at the same path inside the root
    mkdir -p "$target$1"
    mount --bind "$1" "$target$1"
    mounted="$target$1 $mounted"
}
# The root bound onto itself is a mount point, as a machine's root is: the
# tests that make a private mount namespace of their own can, in it.
mount --bind "$target" "$target"
mount -t proc proc "$target/proc"
mounted="$target/proc $target"
for point in /sys /dev /dev/pts "$root"; do mount_bind "$point"; done
case $build in "$root"/*) ;; *) mount_bind "$build" ;; esac

version=$(chroot "$target" dpkg-query -W -f='${Version}' scilab-cli)
echo "== the tests in real Scilab, the interactive sessions and the toolbox's tests under Scilab $version (Debian 13)"
# DEB_HOST_MULTIARCH: scilab-cli asks dpkg-architecture, which warns on every
# start where no C compiler is installed unless it is given.
multiarch=$(chroot "$target" dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)
status=0
chroot "$target" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    DEB_HOST_MULTIARCH="$multiarch" \
    "$root/tests/ctest_with_reasons.sh" "$build" -j "$(nproc)" -R '^(scilab|interactive|toolbox|examples)\.' </dev/null ||
    status=1
exit $status
