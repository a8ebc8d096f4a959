#!/bin/sh
# Runs every demo of a toolbox in real Scilab (scilab-cli) with the toolbox
# loaded, one session a demo, against the simulated instrument that each
# starts itself (portavo_sim); and checks that the demo gateway, which
# demo_gui reads, lists exactly the demos there are.
#   run_demos.sh TOOLBOX_FOLDER
set -u
toolbox=$(cd "$1" && pwd)
demos=$toolbox/demos
unset PORTAVO_SIM PORTAVO_DEVICE
failed=0

present=$(cd "$demos" && ls *.dem.sce | grep -vx 'portavo.dem.gateway.sce' | sort)
listed=$(scilab-cli -nb -nouserstartup -noatomsautoload -e "
exec('$demos/portavo.dem.gateway.sce', -1);
mprintf('listed %s\n', basename(subdemolist(:, 2)) + '.sce');
exit(0);" | sed -n 's/^listed //p' | sort)
if [ -z "$present" ] || [ "$present" != "$listed" ]; then
    echo "FAILED: the demo gateway lists '$(echo $listed)', the demos are '$(echo $present)'"
    failed=1
fi

for demo in $present; do
    scilab-cli -nb -nouserstartup -noatomsautoload -e "
try
    exec('$toolbox/loader.sce', -1);
    exec('$demos/$demo', -1);
    global portavo_sim_pids;
    if ~isempty(portavo_sim_pids) then error('the demo leaves a simulated instrument running'); end
catch
    [message, number] = lasterror();
    mprintf('\nFAILED: demo $demo: %s (error %d)\n', message, number);
    exit(1);
end
mprintf('\ndemo $demo: passed\n');
exit(0);" || failed=1
done
[ $failed = 0 ] && echo "demos: passed"
exit $failed
