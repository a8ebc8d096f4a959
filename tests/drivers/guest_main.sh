#!/bin/sh
# In the drivers guest, run by its init (process 1) from the read-only share
# of the source tree: starts udev, runs each test the host names in real
# Scilab, reports each result and the status to the host, and powers off.
src=$1
build=$2
here=$src/tests/drivers
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root LANG=C.UTF-8
# Debian 13's scilab-cli asks dpkg-architecture, which warns at each start
# where no C compiler is installed unless this is given.
export DEB_HOST_MULTIARCH=x86_64-linux-gnu
export PORTAVO_DRIVERS_DIR="$here"
finish() {
    python3 "$here/host_request.py" status "$1" >/dev/null
    echo 1 >/proc/sys/kernel/sysrq
    echo o >/proc/sysrq-trigger
    sleep 60
}
trap 'finish 1' EXIT
/lib/systemd/systemd-udevd --daemon >/dev/null 2>&1
udevadm trigger --action=add
udevadm settle --timeout=120
for serial in TESTSER1 TESTSER2; do
    n=0
    until ls /dev/serial/by-id/ 2>/dev/null | grep -q "$serial"; do
        n=$((n + 1))
        [ $n -lt 600 ] || { echo "guest: adapter $serial did not appear"; break; }
        sleep 0.1
    done
done
echo "guest: up in $(cut -d' ' -f1 /proc/uptime) s; lines: $(ls /dev/serial/by-id/ | tr '\n' ' ')"
tests=$(python3 "$here/host_request.py" tests | sed 's/^ok //')
status=0
for test in $tests; do
    name=$(basename "$test")
    echo "== $name"
    started=$(cut -d' ' -f1 /proc/uptime)
    python3 "$here/host_request.py" reset >/dev/null
    if PORTAVO_SCILAB_TIMEOUT=600 python3 "$src/tests/run_owned.py" \
            sh "$src/tests/scilab/run_scilab_test.sh" "$build" "$test" </dev/null; then
        result=passed
    else
        result=failed
        status=1
        echo "-- the kernel's last words:"
        dmesg | tail -n 15
    fi
    echo "== $name: $result in $(echo "$(cut -d' ' -f1 /proc/uptime) $started" | awk '{ printf "%.1f", $1 - $2 }') s"
    python3 "$here/host_request.py" result "$name" "$result" >/dev/null
done
trap - EXIT
finish $status
