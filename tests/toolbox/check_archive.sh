#!/bin/sh
# Checks what a toolbox archive holds, without installing it:
#   check_archive.sh [--jar JAR] ARCHIVE LIBRARY HELP_FOLDER COMMAND...
# One top-level folder, portavo/, with the files ATOMS and the toolbox need;
# the help pages of HELP_FOLDER; the module LIBRARY as built (the one the
# other tests ran), and the simulated instrument in a Linux (.tar.gz) archive
# only; a quit file that does not ulink. Its start file, run in scilab-cli
# with addinter, link, add_demo and add_help_chapter recorded instead of
# done, loads the library of the archive's own sci_gateway/cpp under the
# entry "portavo" with the COMMANDs, links the Xcos blocks' computational
# functions from it, adds the demos, and the help chapter when there is a jar.
# With --jar, the archive holds the help jar JAR as built, whose table of
# contents lists every page of HELP_FOLDER; without it, no help jar.
set -u
jar=""
if [ "${1:-}" = --jar ]; then
    jar=$2
    shift 2
fi
archive=$1
library=$2
help=$3
shift 3
commands=$(echo "$@")
library_file=$(basename "$library")
work=$(mktemp -d) && [ -d "$work" ] ||
    { echo "FAILED: check_archive.sh: cannot make a temporary folder in ${TMPDIR:-/tmp}" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}

case "$archive" in
    *.zip)    entries=$(unzip -Z1 "$archive") && unzip -q "$archive" -d "$work" || fail "unzip $archive"
              simulator=no ;;
    *.tar.gz) entries=$(tar -tzf "$archive") && tar -xzf "$archive" -C "$work" || fail "untar $archive"
              simulator=yes ;;
    *)        fail "not a .zip or .tar.gz: $archive"; exit 1 ;;
esac
outside=$(printf '%s\n' "$entries" | grep -v '^portavo/')
[ -z "$outside" ] || fail "entries outside portavo/: $outside"

tbx=$work/portavo
required="DESCRIPTION loader.sce unloader.sce etc/portavo.start etc/portavo.quit license.txt changelog.txt
          macros/lib macros/portavo_help.bin macros/portavo_sim.bin demos/portavo.dem.gateway.sce
          tests/unit_tests/exchange.tst sci_gateway/cpp/$library_file"
for page in "$help"/*.xml; do
    required="$required help/en_US/$(basename "$page")"
done
for file in $required; do
    [ -f "$tbx/$file" ] || fail "no $file"
done
cmp -s "$library" "$tbx/sci_gateway/cpp/$library_file" || fail "sci_gateway/cpp/$library_file is not the library built"
libraries=$(cd "$tbx" && find . -name '*.so' -o -name '*.dll' | sort | tr '\n' ' ')
[ "$libraries" = "./sci_gateway/cpp/$library_file " ] || fail "libraries: $libraries"
if [ $simulator = yes ]; then
    [ -x "$tbx/bin/portavo-sim" ] || fail "no bin/portavo-sim"
else
    [ ! -e "$tbx/bin" ] || fail "bin/ in an archive for Windows"
fi
grep -q '^Toolbox: portavo$' "$tbx/DESCRIPTION" || fail "DESCRIPTION: no 'Toolbox: portavo'"
grep -q "$library_file" "$tbx/etc/portavo.start" || fail "etc/portavo.start does not name $library_file"
! grep -q 'ulink *(' "$tbx/etc/portavo.quit" || fail "etc/portavo.quit unlinks the library"

# The start file as a session with graphics would run it ("NW" mode).
output=$(scilab-cli -nb -nouserstartup -noatomsautoload -e "
funcprot(0);
function addinter(library, entry, names)
    mprintf('addinter %s | %s | %s\n', library, entry, strcat(names, ' '));
endfunction
function id = link(library, names, kind)
    mprintf('link %s | %s | %s\n', library, strcat(names, ' '), kind);
    id = 0;
endfunction
function mode = getscilabmode()
    mode = 'NW';
endfunction
function add_demo(title, path)
    mprintf('add_demo %s | %s\n', title, path);
endfunction
function add_help_chapter(title, path, modules)
    mprintf('add_help_chapter %s | %s\n', title, path);
endfunction
try
    exec('$tbx/loader.sce', -1);
catch
    mprintf('FAILED: %s\n', lasterror());
end
exit(0);" 2>&1)
for call in "addinter $tbx/sci_gateway/cpp/$library_file | portavo | $commands" \
            "link $tbx/sci_gateway/cpp/$library_file | portavo_query_block portavo_receive_block portavo_send_block | c" \
            "add_demo portavo | $tbx/demos/portavo.dem.gateway.sce"; do
    printf '%s\n' "$output" | grep -qxF "$call" || fail "the start file does not call '$call': $output"
done
# The help jar, for the help browser: its table of contents (jhelptoc.xml)
# and its map (jhelpmap.jhm) give every page, and the jar holds each one.
tbx_jar=$tbx/jar/scilab_en_US_help.jar
if [ -n "$jar" ]; then
    if [ ! -f "$tbx_jar" ]; then
        fail "no jar/scilab_en_US_help.jar (the help browser would not show the pages)"
    else
        cmp -s "$jar" "$tbx_jar" || fail "jar/scilab_en_US_help.jar is not the help jar built ($jar)"
        jar_entries=$(unzip -Z1 "$tbx_jar")
        toc=$(unzip -p "$tbx_jar" scilab_en_US_help/jhelptoc.xml)
        map=$(unzip -p "$tbx_jar" scilab_en_US_help/jhelpmap.jhm)
        for page in "$help"/*.xml; do
            id=$(basename "$page" .xml)
            printf '%s\n' "$toc" | grep -qF "<tocitem target=\"$id\" text=\"$id\"/>" ||
                fail "the help jar's table of contents does not list $id"
            printf '%s\n' "$map" | grep -qF "<mapID target=\"$id\" url=\"$id.html\"/>" ||
                fail "the help jar's map does not give $id"
            printf '%s\n' "$jar_entries" | grep -qx "scilab_en_US_help/$id.html" || fail "the help jar has no $id.html"
        done
    fi
elif [ -e "$tbx/jar" ]; then
    fail "a help jar where none was built"
fi
# The help chapter, when there is a help jar.
chapter=$(printf '%s\n' "$output" | grep -c '^add_help_chapter portavo | ')
if [ -d "$tbx/jar" ]; then jars=1; else jars=0; fi
[ "$chapter" = "$jars" ] || fail "the start file adds $chapter help chapters, the archive has $jars help jar folders"

[ $failed = 0 ] && echo "archive $(basename "$archive"): passed"
exit $failed
