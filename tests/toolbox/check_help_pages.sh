#!/bin/sh
# Checks the help pages in a folder: each is valid against Scilab's schema
# for help pages, is named by its xml:id and its refname, and has an
# example; every command given has a page.
#   check_help_pages.sh HELP_FOLDER COMMAND...
set -u
folder=$1
shift
schema=/usr/share/scilab/modules/helptools/schema/scilab.rng
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}
[ -f "$schema" ] || { echo "FAILED: no schema at $schema (scilab-data)"; exit 1; }
pages=0
for page in "$folder"/*.xml; do
    [ -f "$page" ] || continue
    pages=$((pages + 1))
    name=$(basename "$page" .xml)
    xmllint --noout --relaxng "$schema" "$page" 2>&1 | grep -v ' validates$' && fail "$name: not valid"
    id=$(xmllint --xpath "string(/*/@*[local-name()='id'])" "$page")
    [ "$id" = "$name" ] || fail "$name: xml:id is '$id'"
    refname=$(xmllint --xpath "string(//*[local-name()='refname'])" "$page")
    [ "$refname" = "$name" ] || fail "$name: refname is '$refname'"
    examples=$(xmllint --xpath "count(//*[local-name()='programlisting'][@role='example'])" "$page")
    [ "$examples" -ge 1 ] || fail "$name: no example"
done
[ $pages -gt 0 ] || fail "no pages in $folder"
for command in "$@"; do
    [ -f "$folder/$command.xml" ] || fail "$command: no help page"
done
[ $failed = 0 ] && echo "help pages: $pages checked"
exit $failed
