#!/bin/sh
# The warning of the toolbox's packing (cmake/check_glibc.cmake) for a module
# that needs a newer C library than CEILING (Debian 12's): none for the
# module as built here, when this machine's C library is no newer; for a library that needs GLIBC_2.38, as one built on
# Debian 13 does, the warning that it does not load on Debian 12. That
# library is linked against a stand-in C library whose one symbol has the
# version GLIBC_2.38.
#   check_glibc_warning.sh CMAKE CXX OBJDUMP MODULE CEILING
set -u
cmake=$1
cxx=$2
objdump=$3
module=$4
ceiling=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d) && [ -d "$work" ] ||
    { echo "FAILED: check_glibc_warning.sh: cannot make a temporary folder in ${TMPDIR:-/tmp}" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT
failed=0

warning() {  # warning LIBRARY: what the packing says of it
    "$cmake" -DLIBRARY="$1" -DOBJDUMP="$objdump" -DGLIBC_CEILING="$ceiling" -P "$here/../../cmake/check_glibc.cmake" 2>&1
}

# Built against a C library no newer than CEILING, the module cannot need a
# newer one: no warning. Built against a newer one (Debian 13's), it may, and
# then the warning is the one checked below.
said=$(warning "$module")
built_with=$(getconf GNU_LIBC_VERSION 2>/dev/null | sed -n 's/^glibc \([0-9.]*\)$/\1/p')
newest=$(printf '%s\n%s\n' "${built_with:-0}" "$ceiling" | sort -V | tail -n 1)
if [ "$newest" = "$ceiling" ]; then
    if [ -n "$said" ]; then
        echo "FAILED: a warning for the module as built against C library $built_with: $said"
        failed=1
    fi
elif [ -n "$said" ] && ! printf '%s\n' "$said" | tr -s ' \n' ' ' | grep -qF "Build on Debian 12"; then
    echo "FAILED: the warning for the module as built against C library $built_with: $said"
    failed=1
fi

cd "$work"
echo 'GLIBC_2.38 { global: portavo_probe; local: *; };' >versions.map
echo 'extern "C" void portavo_probe() {}' >stand_in.cpp
echo 'extern "C" void portavo_probe(); extern "C" void portavo_use() { portavo_probe(); }' >user.cpp
if ! "$cxx" -shared -fPIC -nostdlib -Wl,-soname,libc.so.6 -Wl,--version-script=versions.map -o libc.so.6 stand_in.cpp ||
   ! "$cxx" -shared -fPIC -nostdlib -o libneeds238.so user.cpp ./libc.so.6; then
    echo "FAILED: the library that needs GLIBC_2.38 was not built"
    exit 1
fi
said=$(warning "$work/libneeds238.so")
for words in "libneeds238.so needs the C library 2.38" "version \`GLIBC_2.38' not found" "Build on Debian 12"; do
    printf '%s\n' "$said" | tr -s ' \n' ' ' | grep -qF "$words" || { echo "FAILED: no '$words' in: $said"; failed=1; }
done
[ $failed = 0 ] && echo "glibc warning: passed"
exit $failed
