#!/bin/sh
# Installs what is missing, builds, and runs every test, stage by stage:
#   CTest       the unit tests, the tests in real Scilab against the simulated
#               instrument, the interactive sessions, the toolbox's tests
#   Windows     the Windows build's tests under Wine (scripts/test-windows.sh)
#   sanitizers, fuzzing, valgrind  (scripts/test-robust.sh; PORTAVO_ROBUST=0 skips them,
#               PORTAVO_VALGRIND=0 the valgrind stage alone)
#   drivers     as root (or once root has made its guest, for every user): the
#               kernel's serial drivers in a QEMU guest (scripts/test-drivers.sh);
#               PORTAVO_DRIVERS=0 skips it
#   Debian 13   with PORTAVO_DEBIAN13=1 (root): this build's library and archive
#               under Scilab 2024.1 in a Debian 13 root (scripts/test-debian13.sh)
# Before anything, it checks that every package the stages need is there
# (scripts/install-deps.sh); a user who cannot install them is given the one
# command for root, and nothing runs. Ends with one summary line per stage,
# the names of what failed, the skipped tests with their reasons, and
# "N passed, N failed". The output of each stage is kept in <build>/test-logs.
# CTest and Debian 13 run in the foreground, the other stages beside them
# (their output in their logs alone); each stage says when it starts and ends.
# No stage reads the terminal (its standard input is /dev/null); Ctrl-C ends
# the run.
#   PORTAVO_JOBS  how many cores each stage takes: its builds, and the tests
#                 CTest runs at once (default: the number of cores, nproc)
#   PORTAVO_SIDE_BY_SIDE=0  the stages one after the other, all shown
#   test.sh --help  prints this; it takes no other option or argument
set -eu
case $# in
    0) ;;
    *) if [ "$1" = --help ] || [ "$1" = -h ]; then
           sed -n '2,/^set -eu$/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
           exit 0
       fi
       echo "test.sh: unknown option or argument '$1' (test.sh --help: the settings are environment variables)" >&2
       exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PORTAVO_BUILD_DIR:-$root/build}
jobs=${PORTAVO_JOBS:-$(nproc)}

# The stages: stage NAME PACKAGE_SETS RESULTS COMMAND...
#   PACKAGE_SETS  what it needs, as sets of scripts/install-deps.sh ("-": nothing more)
#   RESULTS       reads "passed failed skipped names..." from its log (below)
stages() {
    stage CTest ctest ctest_results "$root/tests/ctest_with_reasons.sh" "$build" -j "$jobs"
    stage Windows windows ctest_results env PORTAVO_BUILD_DIR="$build" "$root/scripts/test-windows.sh"
    if [ "${PORTAVO_ROBUST:-1}" != 0 ]; then
        stage sanitizers robust gtest_results env PORTAVO_BUILD_DIR="$build" "$root/scripts/test-robust.sh" sanitizers
        stage fuzzing robust "verdict_results fuzzing" env PORTAVO_BUILD_DIR="$build" "$root/scripts/test-robust.sh" fuzzing
        if [ "${PORTAVO_VALGRIND:-1}" != 0 ]; then
            stage valgrind robust "verdict_results memcheck" env PORTAVO_BUILD_DIR="$build" "$root/scripts/test-robust.sh" valgrind
        else
            not_run valgrind "left out by PORTAVO_VALGRIND=0"
        fi
    else
        for left_out in sanitizers fuzzing valgrind; do not_run "$left_out" "left out by PORTAVO_ROBUST=0"; done
    fi
    # The drivers tier, as root or for a user whose guest root has made (test-drivers.sh --guest-ready).
    if [ "${PORTAVO_DRIVERS:-1}" = 0 ]; then
        not_run drivers "left out by PORTAVO_DRIVERS=0"
    else
        if why=$("$root/scripts/test-drivers.sh" --guest-ready 2>&1); then
            stage drivers drivers "verdict_results drivers" env PORTAVO_BUILD_DIR="$build" "$root/scripts/test-drivers.sh"
        else
            not_run drivers "${why#test-drivers.sh: }"
        fi
    fi
    if [ "${PORTAVO_DEBIAN13:-0}" = 1 ]; then
        stage "Debian 13" debian13 ctest_results env PORTAVO_BUILD_DIR="$build" "$root/scripts/test-debian13.sh"
    else
        not_run "Debian 13" "left out unless PORTAVO_DEBIAN13=1 (as root)"
    fi
}

# First what every stage needs, then the build, then the stages.
sets=""
stage() { [ "$2" = - ] || sets="$sets $2"; }
not_run() { :; }
stages
echo "== the packages that the stages need (scripts/install-deps.sh)"
# shellcheck disable=SC2086 # the sets are words
"$root/scripts/install-deps.sh" ctest $sets
echo "== the build in $build (scripts/build.sh)"
PORTAVO_BUILD_DIR=$build "$root/scripts/build.sh"
logs=$build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
summary=""

log_of() { echo "$logs/$(echo "$1" | tr ' ' '_').log"; }
# run STAGE COMMAND...: runs a stage, its output shown and kept in its log
# (with "beside", kept in its log alone), its standard input /dev/null. Says
# when it starts and how long it took.
run() {
    stage=$1
    shift
    log=$(log_of "$stage")
    started=$(date +%s)
    if [ "$where" = beside ]; then
        echo "== $stage: started beside the others (its output: $log)"
        echo "$stage" >"$logs/.beside"
        { rc=0; "$@" </dev/null 2>&1 || rc=$?; echo "stage status: $rc"; } >"$log"
    else
        echo "== $stage: started (its output is kept in $log too)"
        { rc=0; "$@" </dev/null 2>&1 || rc=$?; echo "stage status: $rc"; } | tee "$log"
    fi
    took=$(($(date +%s) - started))
    echo "stage time: $took s" >>"$log"
    echo "== $stage: ended after $took s, status $(sed -n 's/^stage status: //p' "$log")"
}

# What a stage ran: "passed failed skipped name..." read from its log.
ctest_results() {  # CTest's closing lines; plus GoogleTest's failures inside a test
    awk '
        /tests passed, [0-9]+ tests? failed out of [0-9]+/ { total = $NF; failed = $(NF - 5); found = 1 }
        /^The following tests FAILED:/ { listing = "failed"; next }
        /^The following tests did not run:/ { listing = "skipped"; next }
        listing && /^[ \t]+[0-9]+ - / {
            sub(/^[ \t]+[0-9]+ - /, ""); sub(/ \(.*$/, "")
            if (listing == "failed") { names = names " " $0; failed_test[$0] = 1 } else skipped++
            next
        }
        listing { listing = "" }
        /^\[  FAILED  \] [A-Za-z_]/ && !/listed below/ { sub(/^\[  FAILED  \] /, ""); sub(/[ ,].*$/, ""); inner[$0] = 1 }
        # A test that ran cases of its own counts as its cases (ctest_with_reasons.sh).
        /^cases of [^ ]+: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$/ {
            name = $3; sub(/:$/, "", name)
            cases[name] = $4 " " $6 " " $8
        }
        END {
            for (n in inner) if (index(names " ", " " n " ") == 0) names = names " " n
            if (!found) { print 0, 1, 0, "(CTest did not run to its end)"; exit }
            for (name in cases) {
                split(cases[name], c, " ")
                was = (name in failed_test) ? 1 : 0
                f = (was && c[2] == 0) ? 1 : c[2]  # failed outside its cases: one failure
                total += c[1] + f + c[3] - 1
                failed += f - was
                skipped += c[3]
            }
            print total - failed - skipped, failed, skipped + 0, names
        }' "$1"
}
gtest_results() {  # GoogleTest's closing lines, of one or more runs
    awk '
        /^\[==========\] [0-9]+ tests? from .* ran/ { total += $2; found = 1 }
        /^\[  SKIPPED \] [0-9]+ tests?[.,]/ { skipped += $4 }
        /^\[  FAILED  \] [A-Za-z_]/ && !/listed below/ { sub(/^\[  FAILED  \] /, ""); sub(/[ ,].*$/, ""); if (!seen[$0]++) { names = names " " $0; failed++ } }
        END {
            if (!found) { print 0, failed ? failed : 1, 0, names " (the unit tests did not run to their end)"; exit }
            print total - failed - skipped, failed + 0, skipped + 0, names
        }' "$1"
}
verdict_results() {  # verdict_results PREFIX LOG: lines "<prefix> <name>: passed|failed"
    awk -v prefix="$1" '
        $1 == prefix && $NF == "passed" { passed++ }
        $1 == prefix && $NF == "failed" { failed++; name = $2; sub(/:$/, "", name); names = names " " name }
        END {
            if (passed + failed == 0) { print 0, 1, 0, "(it did not run to its end)"; exit }
            print passed + 0, failed + 0, 0, names
        }' "$2"
}

# summarize STAGE LOG "passed failed skipped names...": the stage's lines in the
# summary, with the reason of each skipped test ("skipped NAME: REASON" in its log).
summarize() {
    log=$2
    set -- "$1" $3
    stage=$1 passed=$2 failed=$3 skipped=$4
    shift 4
    # A stage that failed otherwise than in a test (a build, a set-up) counts as one failure.
    if [ "$stage_failed" = 1 ] && [ "$failed" = 0 ]; then
        failed=1
        set -- "(the stage failed outside its tests: see its log)"
    fi
    line=$(printf '%-11s %d passed, %d failed' "$stage:" "$passed" "$failed")
    [ "$skipped" = 0 ] || line="$line, $skipped skipped"
    [ "$failed" = 0 ] || line="$line: $*"
    summary="$summary$line
$(grep '^skipped [^ ]*: ' "$log" | sed 's/^/            /')
"
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
}
total_passed=0
total_failed=0
total_skipped=0

# The stages run side by side, in two lines of their own: CTest and then
# Debian 13 (which runs the same build's tests in Real Scilab) here, the
# others (each with build folders of its own, or none) beside them, one after
# the other, each output kept in its log. PORTAVO_SIDE_BY_SIDE=0: one after the
# other, all shown.
beside_stage() {
    [ "${PORTAVO_SIDE_BY_SIDE:-1}" != 0 ] || return 1
    case $1 in CTest | "Debian 13") return 1 ;; esac
    return 0
}
stage() {
    name=$1
    shift 3
    if beside_stage "$name"; then
        [ "$where" = beside ] || return 0
    else
        [ "$where" = here ] || return 0
    fi
    run "$name" "$@"
}
not_run() { :; }
# What runs in a background list ignores SIGINT (as every background list of
# a shell script does): Ctrl-C, or the end of this script, ends both lines
# and all they started, descendants first.
end_tree() {
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do end_tree "$child"; done
    kill -TERM "$1" 2>/dev/null || true
}
# Both lines run as background lists, so that this shell, waiting for them,
# takes a signal at once.
beside=""
here=""
trap '[ -z "$here" ] || end_tree $here; [ -z "$beside" ] || end_tree $beside' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
where=beside
stages &
beside=$!
where=here
stages &
here=$!
wait $here || true
here=""
# What runs beside still: a line every 30 s.
waited=0
while kill -0 $beside 2>/dev/null; do
    sleep 1
    waited=$((waited + 1))
    if [ $((waited % 30)) = 0 ]; then
        echo "== still running beside: $(cat "$logs/.beside" 2>/dev/null) (waited $waited s for it; its output: $(log_of "$(cat "$logs/.beside" 2>/dev/null)"))"
    fi
done
wait $beside || true
beside=""

# The summary, stage by stage in their order; the end of the log of a stage
# that ran beside and failed.
stage() {
    name=$1 results=$3
    log=$(log_of "$name")
    stage_failed=0
    grep -qx "stage status: 0" "$log" 2>/dev/null || stage_failed=1
    if beside_stage "$name" && [ $stage_failed = 1 ]; then
        echo
        echo "== the end of $name's output ($log):"
        tail -n 40 "$log"
    fi
    summarize "$name" "$log" "$($results "$log")"
}
# not_run STAGE REASON: a stage that cannot run here, said so in the summary.
not_run() {
    summary="$summary$(printf '%-11s not run: %s' "$1:" "$2")
"
}
stages
rm -f "$logs/.beside"

echo
echo "== summary (the output of each stage: $logs)"
printf '%s' "$summary" | grep -v '^$'
if [ $total_skipped = 0 ]; then
    echo "$total_passed passed, $total_failed failed"
else
    echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
fi
[ $total_failed = 0 ]
