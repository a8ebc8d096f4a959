#!/bin/sh
# Installs, from Debian's packages (Debian 12 or 13), what portavo needs.
#   install-deps.sh [--demo] [PACKAGE...]
# With --demo, only what building portavo and running the demo need;
# otherwise that, what the tests need, and the PACKAGEs named. Only missing
# packages are installed, through sudo when not root; without root and
# without sudo, prints the apt-get line to run as root and exits 1.
# Installing ser2net does not leave Debian's ser2net service enabled or
# running: its default configuration serves the machine's serial ports on
# local TCP ports, which no test needs.
set -eu
# dpkg-dev: Debian 13's scilab-cli calls dpkg-architecture without depending on it.
packages="cmake g++ make scilab-cli scilab-include dpkg-dev"
if [ "${1:-}" = --demo ]; then
    shift
else
    # libxml2-utils: xmllint, for the help pages; unzip: the Windows toolbox archive;
    # ser2net: the server in front of the simulated instrument for network ports;
    # sredird and socat: a second RFC 2217 server (no service of its own: socat
    # runs it for each connection of a test); iproute2: loopback in the private
    # network where name lookups are tested.
    packages="$packages libgtest-dev googletest python3 python3-serial libxml2-utils unzip ser2net sredird socat iproute2"
    # qemu-system-x86 and debootstrap: the virtual machine of the drivers tier
    # (scripts/test-drivers.sh) and the making of its guest.
    packages="$packages qemu-system-x86 debootstrap"
fi
packages="$packages $*"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
# Another apt-get may hold the lock for a while: wait for it rather than fail.
apt="apt-get -o DPkg::Lock::Timeout=600"
as_root=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "Missing Debian packages:$missing" >&2
        echo "Install them as root (this user has no sudo), then run this again:" >&2
        echo "    apt-get update && apt-get install -y --no-install-recommends$missing" >&2
        exit 1
    fi
    as_root="sudo"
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
