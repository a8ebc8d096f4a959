#!/bin/sh
# The ATOMS round trip (atoms_round_trip.sh) must fail, at the stage named,
# for archives made broken from a good one; and pass for the good one
# unpacked and packed again the same way, so that the repacking is not
# what breaks the others.
#   broken_archives.sh ARCHIVE
set -u
here=$(cd "$(dirname "$0")" && pwd)
archive=$1
work=$(mktemp -d) && [ -d "$work" ] ||
    { echo "FAILED: broken_archives.sh: cannot make a temporary folder in ${TMPDIR:-/tmp}" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT
status=0

# case | stage that must fail | what is done to the unpacked toolbox (in portavo/)
cases='unchanged|passed|true
no library|autoload|rm portavo/sci_gateway/cpp/libportavo.so
no loader|autoload|rm portavo/loader.sce
DESCRIPTION without a License field|install|sed -i "/^License:/d" portavo/DESCRIPTION
DESCRIPTION without a space after the colons|install|sed -i "s/^\([A-Za-z]*\): /\1:/" portavo/DESCRIPTION
DESCRIPTION only for a Scilab before 6|install|sed -i "s/^ScilabVersion:.*/ScilabVersion: < 6.0/" portavo/DESCRIPTION
no help pages|help|rm portavo/help/en_US/*.xml
no simulated instrument|exchange|rm portavo/bin/portavo-sim
no help chapter in the help browser|browser|sed -i "/add_help_chapter/d" portavo/etc/portavo.start'

n=0
failed=0
printf '%s\n' "$cases" | { while IFS='|' read -r name stage change; do
    n=$((n + 1))
    dir=$work/$n
    mkdir -p "$dir"
    tar -xzf "$archive" -C "$dir"
    if ! (cd "$dir" && sh -c "$change"); then
        echo "FAILED: $name: the change did not apply"
        failed=1
        continue
    fi
    tar -czf "$dir/portavo_broken.bin.tar.gz" -C "$dir" portavo
    # The help browser is tried only where that is the stage that must fail.
    with_jar=""
    [ "$stage" = browser ] && with_jar=jar
    result=$("$here/atoms_round_trip.sh" "$dir/portavo_broken.bin.tar.gz" $with_jar 2>&1 | tail -n 1)
    if [ "$stage" = passed ]; then expected="round trip: passed"; else expected="round trip: $stage failed"; fi
    if [ "$result" = "$expected" ]; then
        echo "ok: $name: $result"
    else
        echo "FAILED: $name: '$result', expected '$expected'"
        failed=1
    fi
done; exit $failed; } || status=1
[ $status = 0 ] && echo "broken archives: passed"
exit $status
