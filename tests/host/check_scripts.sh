#!/bin/sh
# What the scripts take, and install-deps.sh's policy-rc.d:
# - test.sh, install-deps.sh and test-drivers.sh print their usage for --help
#   and refuse, with status 2 and before anything runs, an option they do not
#   know; install-deps.sh takes no package name, no option for apt-get and
#   expands no pattern of file names.
# - The policy-rc.d that install-deps.sh writes while apt-get installs ser2net
#   denies ser2net alone, and only while that script lives: after a SIGKILL
#   it answers as if there were none, and the next run removes it. This part
#   runs a copy of install-deps.sh whose policy-rc.d is in this test's folder
#   and whose apt-get waits until the test lets it go (nothing is installed).
#   check_scripts.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d) && [ -d "$work" ] ||
    { echo "FAILED: check_scripts.sh: cannot make a temporary folder in ${TMPDIR:-/tmp}"; exit 1; }
# The copy below, killed on purpose, is ended with the test whatever happens.
copy=""
trap '[ -z "$copy" ] || kill -9 $copy 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}

# refused EXPECTED_WORDS COMMAND...: exits 2 at once, saying EXPECTED_WORDS.
refused() {
    words=$1
    shift
    said=$(cd "$work" && "$@" 2>&1 </dev/null)
    status=$?
    [ $status = 2 ] || fail "$*: status $status, not 2 ($said)"
    printf '%s\n' "$said" | grep -qF -- "$words" || fail "$*: no '$words' in: $said"
}
touch "$work/a_file_that_a_pattern_would_find"
refused "unknown option or argument '--bogus'" "$src/scripts/test.sh" --bogus
refused "unknown option or argument 'ctest'" "$src/scripts/test.sh" ctest
refused "unknown option or set '--allow-unauthenticated'" "$src/scripts/install-deps.sh" --allow-unauthenticated somepkg
refused "unknown option or set '*'" "$src/scripts/install-deps.sh" '*'
refused "unknown option or set 'somepkg'" "$src/scripts/install-deps.sh" ctest somepkg
refused "--tests takes nothing after it" "$src/scripts/install-deps.sh" --tests ctest
refused "unknown option or set '--tests'" "$src/scripts/install-deps.sh" ctest --tests
refused "unknown option '--bogus'" "$src/scripts/test-drivers.sh" --bogus
for script in test.sh install-deps.sh test-drivers.sh; do
    said=$("$src/scripts/$script" --help 2>&1 </dev/null) || fail "$script --help: status $?"
    case $said in
        *"$script"*--help*) ;;
        *) fail "$script --help printed no usage: $said" ;;
    esac
done
# --help --bogus prints the usage, and starts nothing.
said=$("$src/scripts/test.sh" --help --bogus 2>&1 </dev/null) || fail "test.sh --help --bogus: status $?"
case $said in *"== "*) fail "test.sh --help --bogus started a run: $said" ;; esac

# The policy-rc.d, in a copy of install-deps.sh: ser2net is "missing", and
# apt-get is a wait for the file "go".
policy=$work/policy-rc.d
sed -e "s|^policy=/usr/sbin/policy-rc.d\$|policy='$policy'|" \
    -e 's|^\[ -z "\$missing" \] && exit 0$|missing=" ser2net"; as_root=""; id() { echo 0; }|' \
    -e "s|^\\\$as_root \\\$apt update -q\$|echo waiting >'$work/waiting'; while [ ! -e '$work/go' ]; do sleep 0.05; done; exit 0|" \
    "$src/scripts/install-deps.sh" >"$work/install-deps.sh"
grep -qF "$work/go" "$work/install-deps.sh" && grep -qF "policy='$policy'" "$work/install-deps.sh" ||
    { echo "FAILED: install-deps.sh no longer has the lines this test replaces"; exit 1; }
# answer SERVICE: what the policy answers for starting SERVICE, as invoke-rc.d asks it.
answer() {
    sh "$policy" --quiet "$1" start >/dev/null 2>&1
    echo $?
}
start_copy() {
    rm -f "$work/waiting" "$work/go"
    sh "$work/install-deps.sh" ctest >"$work/run.out" 2>&1 &
    copy=$!
    for _ in $(seq 1 400); do
        [ -e "$work/waiting" ] && return 0
        sleep 0.05
    done
    fail "the copy of install-deps.sh did not reach apt-get within 20 s: $(cat "$work/run.out")"
    exit 1
}
start_copy
[ -f "$policy" ] || { fail "no policy-rc.d while ser2net installs"; exit 1; }
[ "$(answer ser2net)" = 101 ] || fail "ser2net may start while it installs"
[ "$(answer ser2net.service)" = 101 ] || fail "ser2net.service may start while it installs"
[ -e /sbin/init ] && without=0 || without=101  # invoke-rc.d's own answer when there is no policy-rc.d
[ "$(answer cron)" = $without ] || fail "another service is answered $(answer cron), not $without, while ser2net installs"
kill -9 $copy
wait $copy 2>/dev/null
copy=""
[ -f "$policy" ] || fail "the test meant to leave a policy-rc.d behind (SIGKILL), and there is none"
[ "$(answer ser2net)" = $without ] || fail "after a SIGKILL, the left-over policy-rc.d still denies ser2net"
[ "$(answer cron)" = $without ] || fail "after a SIGKILL, the left-over policy-rc.d answers $(answer cron) for another service"
# The next run removes the left-over, makes its own, and removes that at its end.
start_copy
[ "$(answer ser2net)" = 101 ] || fail "the next run's policy-rc.d does not deny ser2net"
touch "$work/go"
wait $copy 2>/dev/null
copy=""
[ ! -e "$policy" ] || fail "a policy-rc.d is left after a run that ended: $(cat "$policy")"
# A policy-rc.d of someone else's is left alone.
printf '#!/bin/sh\nexit 101\n' >"$policy"
start_copy
touch "$work/go"
wait $copy 2>/dev/null
copy=""
[ "$(cat "$policy" 2>/dev/null)" = "$(printf '#!/bin/sh\nexit 101')" ] || fail "another policy-rc.d was changed or removed"

[ $failed = 0 ] && echo "scripts check: passed"
exit $failed
