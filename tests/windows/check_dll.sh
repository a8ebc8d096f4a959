#!/bin/sh
# Checks what portavo.dll exports and what it takes from Scilab's DLLs:
#   check_dll.sh <objdump> <portavo.dll> <folder of the .def files> <export>...
# It must export the gateway entry and the commands given, and nothing else;
# import each Scilab routine from the DLL whose .def lists it, and no other;
# (the blocks' Coserror from scicos.dll),
# and need no DLL but Scilab's and the system's (WS2_32 for network ports, SETUPAPI and
# CFGMGR32 for the port list).
set -eu
objdump=$1
dll=$2
defs=$3
shift 3
dump=$("$objdump" -p "$dll")
failed=0

# Binutils 2.40 (Debian 12) lists "[   0] name", 2.44 (Debian 13) "[   0] +base[   1]  0000 name": the name comes last.
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^[ \t]*\[ *[0-9]+\]/ { print $NF }' |
    sort | tr '\n' ' ')
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
if [ "$exports" != "$expected" ]; then
    echo "exports: '$exports', expected '$expected'"
    failed=1
fi

# "DLL Name: x.dll" starts each import table; the routine names follow it,
# as "vma hint name" (Debian 12's binutils) or "vma <none> hint name" (Debian 13's).
imports=$(printf '%s\n' "$dump" | awk '
    /DLL Name:/ { dll = $3; next }
    /^$/ { dll = "" }
    dll != "" && (NF == 3 || NF == 4) && $1 ~ /^[0-9a-f]+$/ { print dll ":" $NF }')
for def in "$defs"/*.def; do
    name=$(sed -n 's/^LIBRARY *//p' "$def" | tr -d '\r ')
    routines=$(sed '1,/^EXPORTS/d' "$def" | sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\) *$/\1/p')
    for routine in $routines; do
        if ! printf '%s\n' "$imports" | grep -qx "$name:$routine"; then
            echo "$routine is not imported from $name"
            failed=1
        fi
    done
    listed=$(printf '%s\n' "$imports" | sed -n "s/^$name://p" | sort | tr '\n' ' ')
    wanted=$(printf '%s\n' $routines | sort | tr '\n' ' ')
    if [ "$listed" != "$wanted" ]; then
        echo "$name: imports '$listed', expected '$wanted'"
        failed=1
    fi
done

# Besides Scilab's DLLs, only the system's.
for dll_name in $(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p'); do
    case "$dll_name" in
        api_scilab.dll|ast.dll|output_stream.dll|core.dll|scicos.dll|KERNEL32.dll|ADVAPI32.dll|msvcrt.dll|WS2_32.dll|SETUPAPI.dll|CFGMGR32.dll) ;;
        *) echo "unexpected DLL dependency: $dll_name"; failed=1 ;;
    esac
done

if [ "$failed" -eq 0 ]; then
    echo "portavo.dll: exports $exports; imports as the .def files list them"
fi
exit "$failed"
