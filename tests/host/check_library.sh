#!/bin/sh
# The Linux module serves every Scilab: it names no library of Scilab's (their
# names change with the version, libsciast.so.6 in 6.1), nor a path to one, so
# that the routines it calls are those of the Scilab process that loads it,
# and it needs no newer C library than CEILING (Debian 12's, whose Scilab 6.1.1
# is the oldest one it is made for).
#   check_library.sh OBJDUMP LIBRARY CEILING
# Exits 77 (skipped) when the build machine's C library is itself newer than
# CEILING: a library built there cannot load on Debian 12.
set -u
objdump=$1
library=$2
ceiling=$3
status=0
headers=$("$objdump" -p "$library") || { echo "FAILED: $objdump cannot read $library"; exit 1; }
needed=$(printf '%s\n' "$headers" | awk '$1 == "NEEDED" { print $2 }')
echo "needs: $(echo $needed)"
for name in $needed; do
    case $name in
        *sci*|*scilab*) echo "FAILED: $library is linked against Scilab's $name"; status=1 ;;
    esac
done
if printf '%s\n' "$headers" | grep -E '^ *(RPATH|RUNPATH) .*scilab'; then
    echo "FAILED: $library holds a search path into Scilab's libraries"
    status=1
fi
undefined=$("$objdump" -T "$library" | awk '/\*UND\*/ { print $NF }')
for routine in addCFunction sciprint Scierror scilab_internal_createDouble_safe; do
    printf '%s\n' "$undefined" | grep -qx "$routine" || { echo "FAILED: $routine is not left to the loading process"; status=1; }
done
newest=$("$objdump" -T "$library" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -t. -k1,1n -k2,2n | tail -n 1)
echo "newest C library version needed: ${newest:-none}"
above() {  # above A B: version A is newer than B
    [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -t. -k1,1n -k2,2n | tail -n 1)" = "$1" ]
}
if [ -n "$newest" ] && above "$newest" "$ceiling"; then
    host=$(getconf GNU_LIBC_VERSION 2>/dev/null | awk '{ print $2 }')
    if [ $status = 0 ] && [ -n "$host" ] && above "$host" "$ceiling"; then
        echo "SKIPPED: this machine's C library is $host, newer than $ceiling: a library built here needs"
        echo "GLIBC_$newest and will not load on Debian 12; build the archive to ship on Debian 12"
        exit 77
    fi
    echo "FAILED: $library needs GLIBC_$newest, newer than $ceiling"
    status=1
fi
[ $status = 0 ] && echo "library check: passed"
exit $status
