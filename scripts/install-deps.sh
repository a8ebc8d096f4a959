#!/bin/sh
# Installs, from Debian's packages (Debian 12 or 13), what portavo needs.
#   install-deps.sh --demo      what building portavo and running the demo need
#   install-deps.sh --tests     that, and what every stage of scripts/test.sh needs
#                               (the default)
#   install-deps.sh SET...      what building needs, and the sets named: ctest,
#                               windows, robust, drivers, debian13, bench
#   install-deps.sh --help      prints this
# Nothing else is taken: no package names, no options for apt-get.
# Only missing packages are installed: as root with apt-get, otherwise through
# sudo for a user who may use it. For any other user nothing is installed: it
# prints the one command that root runs, once, to install all of it
# (install-deps.sh --tests, or --demo), the packages that command installs,
# and exits 1.
# Installing ser2net does not leave Debian's ser2net service enabled or
# running: its default configuration serves the machine's serial ports on
# local TCP ports, which no test needs. While apt-get installs it, a
# policy-rc.d of this script's own keeps that service (and only that one)
# from starting; it has no effect once this script has ended, however it
# ended (SIGKILL too), and the next run removes such a left-over.
set -eu
set -f  # no word below is a pattern of file names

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
# bench: the benchmark (bench/run.sh); util-linux: taskset.
bench="python3-serial util-linux ser2net"

usage() { sed -n '2,/^set -eu$/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; }
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
case "${1:-}" in
    --help | -h) usage; exit 0 ;;
    --demo) [ $# = 1 ] || { echo "install-deps.sh: --demo takes nothing after it" >&2; exit 2; }
            wanted=demo; for_root=--demo ;;
    --tests | "") [ $# -le 1 ] || { echo "install-deps.sh: --tests takes nothing after it" >&2; exit 2; }
                  wanted="demo $all_sets"; for_root=--tests ;;
    *) wanted=demo; for_root="" ;;
esac
if [ -z "$for_root" ]; then
    for word in "$@"; do
        case " $all_sets bench " in
            *" $word "*) case " $for_root " in *" $word "*) ;; *) wanted="$wanted $word"; for_root="$for_root $word" ;; esac ;;
            *) echo "install-deps.sh: unknown option or set '$word' (the sets: $all_sets bench; install-deps.sh --help)" >&2
               exit 2 ;;
        esac
    done
    for_root=${for_root# }
fi
# missing_of SET...: the packages of the sets that are not installed.
missing_of() {
    packages=""
    for word; do
        eval "packages=\"\$packages \$$word\""
    done
    missing=""
    for package in $packages; do
        case " $missing " in *" $package "*) continue ;; esac
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
    done
}
# shellcheck disable=SC2086 # the sets are words
missing_of $wanted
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
        # The command for root is the one that installs what every stage of
        # test.sh needs (--tests; the demo's alone: --demo; the benchmark's:
        # bench), and the list shown is what that command installs.
        case " $for_root " in
            *" bench "*) for_root=bench; missing_of demo bench ;;
            " --demo ") ;;
            *) for_root=--tests
               # shellcheck disable=SC2086 # the sets are words
               missing_of demo $all_sets ;;
        esac
        echo "Missing Debian packages:$missing" >&2
        case " $missing " in
            *" ser2net "*) echo "This user cannot install them. As root, run once (it installs all that is missing, and keeps" >&2
                           echo "Debian's ser2net service off):" >&2 ;;
            *) echo "This user cannot install them. As root, run once (it installs all that is missing):" >&2 ;;
        esac
        echo "    $script $for_root" >&2
        echo "then run this again." >&2
        exit 1
    fi
fi
echo "Installing:$missing"

# ser2net, when it is among them: its service is kept from starting during the
# install by a policy-rc.d (which invoke-rc.d and deb-systemd-invoke ask)
# that denies ser2net alone, and only while this script runs: it knows this
# script by its process number and start time, and once that process has
# gone it answers as if there were no policy-rc.d. The service is disabled
# after the install.
case " $missing " in *" ser2net "*) quiet_ser2net=1 ;; *) quiet_ser2net=0 ;; esac
policy=/usr/sbin/policy-rc.d
mark="# portavo install-deps.sh: keeps ser2net from starting while it installs, no longer"
started_at() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20; }
# A policy-rc.d of ours whose script has ended (killed) is removed.
if [ -f "$policy" ] && [ "$(sed -n 2p "$policy")" = "$mark" ]; then
    owner=$(sed -n 's/^# owner \([0-9]*\) .*/\1/p' "$policy")
    if [ -z "$owner" ] || ! grep -qx "# owner $owner $(started_at "$owner")" "$policy"; then
        $as_root rm -f "$policy"
    fi
fi
own_policy=0
cleanup() {
    [ $own_policy = 1 ] && $as_root rm -f "$policy"
    return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
if [ $quiet_ser2net = 1 ] && [ ! -e "$policy" ]; then
    cat <<POLICY | $as_root tee "$policy" >/dev/null
#!/bin/sh
$mark
# owner $$ $(started_at $$)
if [ "\$(sed 's/^.*) //' /proc/$$/stat 2>/dev/null | cut -d' ' -f20)" = "$(started_at $$)" ]; then
    for word; do case \$word in ser2net | ser2net.service) exit 101 ;; esac; done
fi
# As without a policy-rc.d: a service starts, unless there is no init.
[ -e /sbin/init ] || exit 101
exit 0
POLICY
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
