#!/bin/sh
# Runs a command in a network namespace of its own with loopback only
# (unshare -n, which needs root), so that nothing it does, a name lookup
# above all, leaves the machine; and in a mount namespace of its own
# (unshare -m), where a test may bind a hosts file of its own over
# /etc/hosts. Where that is not permitted it runs nothing and prints
# "SKIPPED: ..." and exits 77 (ctest then counts the test as skipped).
# usage: run_in_private_network.sh COMMAND [ARGUMENT...]
set -u
for test_file; do :; done  # the last argument names the test
if ! unshare -n -m true 2>/dev/null; then
    echo "SKIPPED: ${test_file##*/}: no private network and mount namespace here (unshare -n -m needs root, and a private mount namespace needs a root directory that is a mount point, which a chroot's is not), so no name lookup is tried"
    exit 77
fi
exec unshare -n -m sh -c '
if ! ip link set lo up 2>/dev/null; then
    for test_file; do :; done
    echo "SKIPPED: ${test_file##*/}: loopback cannot be brought up in the private network namespace"
    exit 77
fi
exec "$@"' sh "$@"
