#!/bin/sh
# The ATOMS round trip of a toolbox archive, offline, in a throwaway Scilab
# home: install it; in a new session, which autoloads it, talk to the
# simulated instrument that the toolbox carries (its tests/unit_tests) and
# print a help page on the console; remove it.
#   atoms_round_trip.sh ARCHIVE [jar]
# With "jar", the toolbox must also carry the help jar. Prints
# "round trip: passed", or "round trip: <stage> failed" for the first stage
# that failed (install, autoload, exchange, help, jar, remove) and exits 1.
set -u
archive=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
want_jar=${2:-}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
unset PORTAVO_SIM PORTAVO_DEVICE
# As root too, the toolbox goes into the throwaway home ('user'), and the
# archive is all there is (offline).
atoms_config="ATOMSALLUSERSWRITEACCESS = %F; atomsSetConfig('offLine', 'True');"

failed() {
    echo "round trip: $1 failed"
    exit 1
}

# Runs ATOMS commands in a session that does not load the toolbox; fails on an error.
atoms() {
    scilab-cli -nb -noatomsautoload -nouserstartup -scihome "$home" -e "
try
    $atoms_config
    $1
catch
    mprintf('%s\n', lasterror());
    exit(1);
end
exit(0);"
}

atoms "atomsInstall('$archive', 'user'); if ~atomsIsInstalled('portavo') then exit(1); end" || failed install

# The new session: each stage that passes prints its name.
output=$(scilab-cli -nb -nouserstartup -scihome "$home" -e "
function stage(name)
    mprintf('stage %s passed\n', name);
endfunction
try
    if atomsIsLoaded('portavo') & isdef('open_serial') & isdef('portavo_help') then stage('autoload'); end
    root = atomsGetLoadedPath('portavo');
    exec(root + '/tests/unit_tests/exchange.tst', -1);
    stage('exchange');
    portavo_help('open_serial');
    stage('help');
    if ~isempty(listfiles(root + '/jar/*.jar')) then stage('jar'); end
catch
    mprintf('%s\n', lasterror());
end
exit(0);" 2>&1)
printf '%s\n' "$output"
for stage in autoload exchange help ${want_jar:+jar}; do
    printf '%s\n' "$output" | grep -qx "stage $stage passed" || failed $stage
done
# The page itself, as the console shows it.
for line in "open_serial - opens a serial port and returns its handle" "Syntax" "    h = open_serial(slot, port, baud)" \
            "Examples" "See also"; do
    printf '%s\n' "$output" | grep -qxF "$line" || failed help
done

atoms "atomsRemove('portavo', 'user'); if atomsIsInstalled('portavo') then exit(1); end" || failed remove
[ ! -e "$home/atoms/portavo" ] || failed remove
echo "round trip: passed"
