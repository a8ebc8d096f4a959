#!/bin/sh
# Installs, from Debian's packages (Debian 12 or 13), what portavo needs.
#   install-deps.sh --demo      what building portavo and running the demo need
#   install-deps.sh --tests     that, and what every stage of scripts/test.sh needs
#                               (the default)
#   install-deps.sh SET...      what building needs, and the sets named (below);
#                               any other word is taken for a Debian package
# Only missing packages are installed: as root with apt-get, otherwise through
# sudo for a user who may use it. For any other user nothing is installed: it
# prints the one command that root runs, once, to install all of it
# (install-deps.sh --tests, or --demo), and exits 1.
# Installing ser2net does not leave Debian's ser2net service enabled or
# running: its default configuration serves the machine's serial ports on
# local TCP ports, which no test needs.
set -eu

# The package sets. A stage of test.sh that needs more names its set here, and
# the set goes into all_sets, so that --tests installs it.
# demo: building and the demo; dpkg-dev: Debian 13's scilab-cli calls
# dpkg-architecture without depending on it.
demo="cmake g++ make scilab-cli scilab-include dpkg-dev"
# scilab: the full Scilab, with Java (its recommended documentation left out),
# builds the help jar that every toolbox archive carries for the help browser.
demo="$demo scilab"
# ctest, the CTest stage: GoogleTest; python3 for the tests' helpers (with
# pyserial for the peers); libxml2-utils: xmllint, for the help pages; unzip:
# the Windows toolbox archive; ser2net: the server in front of the simulated
# instrument for network ports; sredird and socat: a second RFC 2217 server
# (no service of its own: socat runs it for each connection of a test);
# iproute2: loopback in the private network where name lookups are tested.
ctest="libgtest-dev googletest python3 python3-serial libxml2-utils unzip ser2net sredird socat iproute2"
# The help browser's test (tests/toolbox/atoms_round_trip.sh): scilab-doc,
# Scilab's own help, without which `help` stops before the browser opens;
# xvfb, the browser's display.
ctest="$ctest scilab-doc xvfb"
# The Modbus tests' peers (tests/scilab/modbus_peers.tst): pymodbus's server,
# and a server built on libmodbus (pkgconf finds it for CMake).
ctest="$ctest python3-pymodbus libmodbus-dev pkgconf"
# windows: the cross-build and Wine.
windows="g++-mingw-w64-x86-64 wine64"
# robust: the sanitizer and fuzzer runtimes of Debian's default clang (12 and
# 13 alike), and valgrind.
robust="clang libclang-rt-dev valgrind"
# drivers: the virtual machine of the drivers tier (scripts/test-drivers.sh,
# run as root) and the making of its guest (e2fsprogs: mke2fs, which Debian 13
# no longer installs by itself).
drivers="qemu-system-x86 debootstrap e2fsprogs"
# debian13: the Debian 13 root of test-debian13.sh (run as root).
debian13="debootstrap"
all_sets="ctest windows robust drivers debian13"

script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
case "${1:-}" in
    --demo) wanted=demo; for_root=--demo; shift ;;
    --tests | "") wanted="demo $all_sets"; for_root=--tests; [ $# = 0 ] || shift ;;
    *) wanted=demo; for_root=--tests ;;
esac
packages=""
extra=""
for word in $wanted "$@"; do
    case " $all_sets demo " in
        *" $word "*) eval "packages=\"\$packages \$$word\"" ;;
        *) packages="$packages $word"; extra="$extra $word" ;;
    esac
done
missing=""
for package in $packages; do
    case " $missing " in *" $package "*) continue ;; esac
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

# Another apt-get may hold the lock for a while: wait for it rather than fail.
apt="apt-get -o DPkg::Lock::Timeout=600"
as_root=""
if [ "$(id -u)" -ne 0 ]; then
    # sudo for a user whom it lets in without a password, or who is in the
    # sudo group (it then asks for the password); for no one else.
    if command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || id -nG | grep -qw sudo; }; then
        as_root="sudo"
    else
        echo "Missing Debian packages:$missing" >&2
        echo "This user cannot install them. As root, run once (it installs all that is missing, and keeps" >&2
        echo "Debian's ser2net service off):" >&2
        echo "    $script $for_root$extra" >&2
        echo "then run this again." >&2
        exit 1
    fi
fi
echo "Installing:$missing"

# ser2net, when it is among them: its service is kept from starting during the
# install (policy-rc.d), and disabled after it.
case " $missing " in *" ser2net "*) quiet_ser2net=1 ;; *) quiet_ser2net=0 ;; esac
policy=/usr/sbin/policy-rc.d
own_policy=0
cleanup() {
    [ $own_policy = 1 ] && $as_root rm -f "$policy"
    return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
if [ $quiet_ser2net = 1 ] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# portavo install-deps.sh: no service starts while it installs packages\nexit 101\n' |
        $as_root tee "$policy" >/dev/null
    $as_root chmod 755 "$policy"
    own_policy=1
fi

$as_root $apt update -q
# shellcheck disable=SC2086 # the packages are words
$as_root env DEBIAN_FRONTEND=noninteractive $apt install -y -q --no-install-recommends $missing

if [ $quiet_ser2net = 1 ]; then
    # update-rc.d disables it for systemd (through systemctl, or by its links
    # when systemctl is absent) and for System V init alike.
    $as_root /usr/sbin/update-rc.d ser2net disable >/dev/null 2>&1 || true
    if [ -d /run/systemd/system ]; then
        $as_root systemctl stop ser2net.service 2>/dev/null || true
    fi
    echo "ser2net: installed for the tests; Debian's ser2net service was kept from starting and is disabled"
    echo "(it would serve /dev/ttyS0 and /dev/ttyS1 on local TCP ports: 'systemctl enable --now ser2net' if you want it)"
fi
