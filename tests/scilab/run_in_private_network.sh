#!/bin/sh
# Runs a command in a network namespace of its own with loopback only
# (unshare -n, which needs root), so that nothing it does, a name lookup
# above all, leaves the machine; and in a mount namespace of its own
# (unshare -m), where a test may bind a hosts file of its own over
# /etc/hosts. A machine without /etc/hosts (a minimal Debian 12 has none)
# gets one in that namespace alone: /etc is a copy there, with an empty hosts
# file. Where that is not permitted it runs nothing and prints
# "SKIPPED: ..." and exits 77 (ctest then counts the test as skipped).
# usage: run_in_private_network.sh COMMAND [ARGUMENT...]
set -u
for test_file; do :; done  # the last argument names the test
if ! unshare -n -m true 2>/dev/null; then
    if [ "$(id -u)" != 0 ]; then
        why="unshare -n -m needs root"
    else
        why="unshare -n -m failed: a private mount namespace needs a root directory that is a mount point, which a chroot's is not unless its root is bound onto itself"
    fi
    echo "SKIPPED: ${test_file##*/}: no private network and mount namespace here ($why), so no name lookup is tried"
    exit 77
fi
exec unshare -n -m sh -c '
if ! ip link set lo up 2>/dev/null; then
    for test_file; do :; done
    echo "SKIPPED: ${test_file##*/}: loopback cannot be brought up in the private network namespace"
    exit 77
fi
if [ ! -e /etc/hosts ]; then
    etc=$(mktemp -d) && [ -d "$etc" ] || { echo "FAILED: no folder for a copy of /etc (TMPDIR ${TMPDIR:-/tmp})"; exit 1; }
    cp -a /etc/. "$etc/" 2>/dev/null
    : >"$etc/hosts"
    mount --bind "$etc" /etc || { echo "FAILED: /etc has no hosts file, and a copy with one cannot be bound over it"; exit 1; }
fi
exec "$@"' sh "$@"
