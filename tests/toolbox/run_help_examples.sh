#!/bin/sh
# Runs every example of every help page of a toolbox, in real Scilab
# (scilab-cli) with the toolbox loaded: one session a page, each example as
# the page has it. The examples talk to the simulated instrument (portavo_sim),
# never to a port of the machine, and each must stop the simulators it started.
#   run_help_examples.sh TOOLBOX_FOLDER
set -u
toolbox=$(cd "$1" && pwd)
unset PORTAVO_SIM PORTAVO_DEVICE
failed=0
count=0
for page in "$toolbox"/help/en_US/*.xml; do
    name=$(basename "$page" .xml)
    count=$((count + 1))
    # No example may open a port of this machine (COM numbers, device paths):
    # they talk to the simulated instrument, whose port portavo_sim() gives.
    if xmllint --xpath "//*[local-name()='programlisting']" "$page" |
            grep -Eq 'open_serial *\([^,]*, *([0-9]|"(/dev/|COM|\\\\))'; then
        echo "FAILED: an example of $name opens a port of this machine: use portavo_sim()"
        failed=1
        continue
    fi
    scilab-cli -nb -nouserstartup -noatomsautoload -e "
try
    exec('$toolbox/loader.sce', -1);
    doc = xmlRead('$page');
    listings = xmlXPath(doc, '//db:programlisting', ['db', 'http://docbook.org/ns/docbook']);
    if listings.size == 0 then error('no example'); end
    for i = 1:listings.size
        file = TMPDIR + '/example' + string(i) + '.sce';
        mputl(listings(i).content, file);
        exec(file, 0);
        global portavo_sim_pids;
        if ~isempty(portavo_sim_pids) then error('the example leaves a simulated instrument running'); end
        mprintf('\nexample %d of $name: passed\n', i);
    end
catch
    [message, number] = lasterror();
    mprintf('\nFAILED: example of $name: %s (error %d)\n', message, number);
    exit(1);
end
exit(0);" || failed=1
done
[ $count -gt 0 ] || { echo "FAILED: no help pages in $toolbox/help/en_US"; exit 1; }
[ $failed = 0 ] && echo "help examples: the examples of $count pages passed"
exit $failed
