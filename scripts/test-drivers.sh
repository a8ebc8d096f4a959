#!/bin/sh
# The kernel drivers of real lines: tests/drivers/*.tst (or the .tst files
# named) in real Scilab inside a QEMU guest, against a 16550 UART (the 8250
# driver, /dev/ttyS0) and two FTDI USB adapters on an emulated xHCI
# (ftdi_sio, /dev/ttyUSB*), the far end of each on this machine
# (tests/drivers/run_guest.py). The guest runs this build's library, from
# ./build (or $PORTAVO_BUILD_DIR) shared read-only.
# The guest, of this machine's Debian release (12, or 13, whose C library a
# library built there needs) from the archive that this machine's apt uses, is made
# once with debootstrap (needs root) and kept where every user of the machine
# finds it: /var/cache/portavo/drivers-guest, readable by all (each run boots
# a snapshot of it; nothing of a user's is written there). Root makes it at
# its first run, or with --make-guest:
#   test-drivers.sh [TEST.tst...]  the tests (all of them when none is named)
#   test-drivers.sh --make-guest   makes the guest, or makes it again, and nothing more
#   test-drivers.sh --guest-ready  exit 0 when this user can run the tier now;
#                                  otherwise says why, and what root runs for it
#   test-drivers.sh --help         prints this
# PORTAVO_DRIVERS_GUEST: a guest folder of another place, used as it is; one
# made of other packages is refused, not made again there. Its root becomes
# an ext4 image (mke2fs -d, no mount), booted with its own kernel and
# initramfs; it is made again when what it is made of changes. KVM when it
# boots the guest, TCG otherwise (PORTAVO_DRIVERS_ACCEL=tcg: TCG alone; =kvm:
# KVM tried again where it failed).
#   PORTAVO_DEBIAN_MIRROR  the archive to bootstrap from
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
mode=run
case "${1:-}" in
    --make-guest | --guest-ready) mode=${1#--}; shift ;;
    --help | -h) sed -n '2,/^set -eu$/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "test-drivers.sh: unknown option '$1' (test-drivers.sh --help)" >&2; exit 2 ;;
esac
[ $# = 0 ] || [ $mode = run ] || { echo "test-drivers.sh: --$mode takes nothing after it" >&2; exit 2; }
shared_guest=/var/cache/portavo/drivers-guest
guest=${PORTAVO_DRIVERS_GUEST:-$shared_guest}
. "$root/scripts/progress.sh"
# What the guest is made of: its packages and its init (which mounts the
# shares and hands over to tests/drivers/guest_main.sh, read from the tree).
packages=linux-image-amd64,initramfs-tools,kmod,udev,python3,python3-serial,socat,scilab-cli,procps
# scilab-full-bin: Xcos's simulator (libsciscicos), which scilab-cli alone
# (scilab-minimal-bin) lacks, for the Xcos blocks' test (xcos_unplug.tst).
packages=$packages,scilab-full-bin
suite=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release 2>/dev/null | tr -d '"')
case $suite in
    bookworm) ;;
    trixie) packages=$packages,dpkg-dev ;;  # Debian 13's scilab-cli calls dpkg-architecture
    *) suite=bookworm ;;
esac
init='#!/bin/sh
mount -t proc proc /proc 2>/dev/null
mount -t sysfs sysfs /sys 2>/dev/null
mount -t devtmpfs devtmpfs /dev 2>/dev/null
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
modprobe 9pnet_virtio
modprobe 9p
for word in $(cat /proc/cmdline); do
    case $word in portavo.src=*) src=${word#*=} ;; portavo.build=*) build=${word#*=} ;; esac
done
for share in src build; do
    eval point=\$$share
    mkdir -p "$point" 2>/dev/null
    mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose "$share" "$point"
done
exec /bin/sh "$src/tests/drivers/guest_main.sh" "$src" "$build" </dev/null'
recipe="$suite
$packages
$init"

# The guest boots with this tree and this build on its kernel's command line
# (portavo.src=, portavo.build=), whose words cannot hold a space.
case $root in
    *[[:space:]]*) echo "test-drivers.sh: the drivers tier cannot run from $root: the guest mounts the tree by its path, given on its kernel's command line, which cannot hold a space (clone it into a path without spaces)" >&2
                   exit 2 ;;
esac
[ "$(cat "$guest/recipe" 2>/dev/null)" = "$recipe" ] && [ -e "$guest/root.ext4" ] && guest_ok=1 || guest_ok=0
if [ $mode = guest-ready ]; then
    [ $guest_ok = 1 ] || [ "$(id -u)" = 0 ] && exit 0
    if [ -n "${PORTAVO_DRIVERS_GUEST:-}" ]; then
        echo "the guest in $guest (PORTAVO_DRIVERS_GUEST) is missing or made of other packages"
    else
        echo "its guest is made by root, once for every user of the machine: as root, run $root/scripts/test-drivers.sh --make-guest"
    fi
    exit 1
fi
if [ $guest_ok = 0 ] || [ $mode = make-guest ]; then
    if [ -n "${PORTAVO_DRIVERS_GUEST:-}" ] && [ -e "$guest/root.ext4" ] && [ $guest_ok = 0 ]; then
        echo "test-drivers.sh: the guest in $guest was made of other packages or another init: name another folder, or remove it" >&2
        exit 2
    fi
    if [ "$(id -u)" != 0 ]; then
        echo "test-drivers.sh: the guest in $guest is to be made, which needs root (debootstrap): as root, run" >&2
        echo "    $root/scripts/test-drivers.sh --make-guest" >&2
        exit 2
    fi
    case $guest in
        *[[:space:]]*) echo "test-drivers.sh: debootstrap cannot make a root in a path with a space ($guest): name another folder (PORTAVO_DRIVERS_GUEST)" >&2
                       exit 2 ;;
    esac
    # One root at a time makes it (two trees of the machine may run as root at once).
    mkdir -p "$(dirname "$guest")"
    exec 9>"$guest.lock"
    flock 9
    [ "$(cat "$guest/recipe" 2>/dev/null)" = "$recipe" ] && [ -e "$guest/root.ext4" ] && [ $mode = run ] && guest_ok=1
fi
if [ $guest_ok = 0 ] || [ $mode = make-guest ]; then
    command -v debootstrap >/dev/null || PATH=$PATH:/usr/sbin:/sbin
    command -v debootstrap >/dev/null || "$root/scripts/install-deps.sh" drivers
    mirror=${PORTAVO_DEBIAN_MIRROR:-$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '$1 == "URIs:" && $2 !~ /security/ { print $2; exit }')}
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
    mirror=${mirror:-http://deb.debian.org/debian}
    if [ -n "$(ls -A "$guest" 2>/dev/null)" ] && [ ! -e "$guest/recipe" ] && [ ! -e "$guest/.portavo-guest" ]; then
        echo "test-drivers.sh: $guest holds files of something else: name another folder" >&2
        exit 2
    fi
    if ! unshare --mount --propagation private true 2>/dev/null; then
        echo "test-drivers.sh: no mount namespace of its own can be made here for debootstrap's mounts" >&2
        echo "(unshare --mount --propagation private failed: in a chroot, its root must be a mount point)" >&2
        exit 2
    fi
    started=$(date +%s)
    rm -rf "$guest"
    mkdir -p "$guest"
    touch "$guest/.portavo-guest"
    echo "== the drivers guest in $guest: Debian $suite, from $mirror (about 2 minutes, once)"
    # debootstrap's mounts are made in a mount namespace of its own: none outlives it.
    if ! with_progress "making the drivers guest (debootstrap, log: $guest/debootstrap.log)" unshare --mount --propagation private \
            debootstrap --variant=minbase --include="$packages" "$suite" "$guest/root" "$mirror" >"$guest/debootstrap.log" 2>&1; then
        tail -n 30 "$guest/debootstrap.log"
        echo "test-drivers.sh: debootstrap failed (the whole log: $guest/debootstrap.log)" >&2
        exit 1
    fi
    printf '%s\n' "$init" >"$guest/root/sbin/portavo-init"
    chmod 755 "$guest/root/sbin/portavo-init"
    rm -rf "$guest/root/var/cache/apt/archives"/*.deb "$guest/root/var/lib/apt/lists"/*_Packages
    cp "$guest/root/boot"/vmlinuz-* "$guest/vmlinuz"
    cp "$guest/root/boot"/initrd.img-* "$guest/initrd.img"
    size=$(du -sm "$guest/root" | cut -f1)
    mke2fs -q -t ext4 -L portavo -d "$guest/root" "$guest/root.ext4" "$((size + size / 4 + 256))M"
    rm -rf "$guest/root"
    # Every user of the machine boots it: readable by all (a kernel in /boot is root's alone).
    chmod 755 "$guest"
    [ "$guest" != "$shared_guest" ] || chmod 755 "$(dirname "$guest")"
    chmod 644 "$guest/vmlinuz" "$guest/initrd.img" "$guest/root.ext4"
    printf '%s\n' "$recipe" >"$guest/recipe"
    echo "made in $(($(date +%s) - started)) s, $(du -sh "$guest/root.ext4" | cut -f1)"
fi
[ $mode = run ] || exit 0
build=$(cd "${PORTAVO_BUILD_DIR:-$root/build}" && pwd)
case $build in
    *[[:space:]]*) echo "test-drivers.sh: the drivers tier cannot run with the build in $build: the guest mounts it by its path, given on its kernel's command line, which cannot hold a space" >&2
                   exit 2 ;;
esac

command -v qemu-system-x86_64 >/dev/null || "$root/scripts/install-deps.sh" drivers
if [ $# -eq 0 ]; then
    set -- "$root"/tests/drivers/*.tst
fi
started=$(date +%s)
status=0
python3 "$root/tests/run_owned.py" python3 "$root/tests/drivers/run_guest.py" --guest "$guest" --build "$build" \
    --accel "${PORTAVO_DRIVERS_ACCEL:-auto}" "$@" || status=$?
echo "the drivers tier took $(($(date +%s) - started)) s"
exit $status
