#!/bin/sh
# Installs, from Debian's packages, what portavo needs to build and test.
# Only missing packages are installed; apt-get runs through sudo when not root.
set -eu
# libxml2-utils: xmllint, for the help pages; unzip: the Windows toolbox archive;
# ser2net: the server in front of the simulated instrument for network ports;
# sredird and socat: a second RFC 2217 server (no service of its own: socat
# runs it for each connection of a test); iproute2: loopback in the private
# network where name lookups are tested.
packages="cmake g++ make libgtest-dev googletest scilab-cli scilab-include python3 python3-serial libxml2-utils unzip ser2net sredird socat iproute2 $*"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
echo "Installing:$missing"
# Another apt-get may hold the lock for a while: wait for it rather than fail.
apt="apt-get -o DPkg::Lock::Timeout=600"
$as_root $apt update -q
DEBIAN_FRONTEND=noninteractive $as_root $apt install -y -q --no-install-recommends $missing
