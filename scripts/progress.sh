# Sourced by the stage scripts (scripts/test-*.sh):
#   with_progress WHAT COMMAND...
# runs COMMAND, and while it runs prints "  ... WHAT: N s" every 30 s, so that
# no long step of a stage is silent. Returns COMMAND's status. The line
# printer ends with COMMAND, however this shell ends. Its lines go to the
# script's output as it was when this file was sourced (descriptor 8), not
# where the call's own output is sent (with_progress ... >"$log" 2>&1).
exec 8>&1
with_progress() {
    progress_what=$1
    shift
    "$@" &
    progress_pid=$!
    (
        waited=0
        while sleep 1 && kill -0 "$progress_pid" 2>/dev/null; do
            waited=$((waited + 1))
            [ $((waited % 30)) != 0 ] || echo "  ... $progress_what: $waited s" >&8
        done
    ) &
    progress_ticker=$!
    progress_status=0
    wait "$progress_pid" || progress_status=$?
    kill "$progress_ticker" 2>/dev/null || true
    wait "$progress_ticker" 2>/dev/null || true
    return $progress_status
}
