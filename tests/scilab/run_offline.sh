#!/bin/sh
# Runs one .tst file in real Scilab inside a network namespace of its own,
# with loopback only (unshare -n), so that the name lookups it makes fail
# without any query leaving the machine, and in a mount namespace of its own
# (unshare -m), where the test may bind a hosts file of its own over
# /etc/hosts. Needs root; where that is not permitted the test is skipped,
# saying so.
# usage: run_offline.sh BUILD_DIR TEST_FILE
set -u
here=$(cd "$(dirname "$0")" && pwd)
if ! unshare -n -m true 2>/dev/null; then
    echo "SKIPPED: $(basename "$2"): no private network namespace here (unshare -n needs root)"
    exit 0
fi
exec unshare -n -m sh -c 'ip link set lo up 2>/dev/null; exec "$0" "$@"' "$here/run_scilab_test.sh" "$@"
