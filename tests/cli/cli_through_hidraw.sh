#!/usr/bin/env bash
# talvek-cli against the virtual throttle seen only as a hidraw node (the hidraw stand-in
# preloaded): list names the node, dump, verify and restore do their jobs with the read-back
# matching, and the monitor notices the unplug.
#
# Usage: cli_through_hidraw.sh --cli PATH --throttle PATH --standin PATH
# Exit status: 0 passed, 1 failed.
set -euo pipefail

cli="" throttle="" standin=""
while [ $# -gt 0 ]; do
    case "$1" in
        --cli) cli=$(realpath "$2"); shift 2 ;;
        --throttle) throttle=$(realpath "$2"); shift 2 ;;
        --standin) standin=$(realpath "$2"); shift 2 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

. "$(dirname "$0")/../e2e/virtual_throttle.sh"

work=$(mktemp -d /tmp/talvek-cli-hidraw-XXXXXX)
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
monitor_pid=""

cleanup() {
    [ -z "$monitor_pid" ] || kill "$monitor_pid" 2>/dev/null || true
    stop_virtual_throttle
    rm -rf "$work"
}
trap cleanup EXIT

cli() {
    LD_PRELOAD="$standin" "$cli" "$@"
}

start_virtual_throttle "$throttle"

listed=$(cli list)
echo "$listed"
[ "$listed" = "/dev/hidraw0  1209:0001  Corvix Ostrel Throttle" ] ||
    fail "list showed \"$listed\", not the throttle's hidraw node"

cli dump "$work/dump.txt" || fail "dump failed"
cli verify "$work/dump.txt" || fail "verify of a fresh dump failed"
before=$(throttle_memory)
sed 's/^TrimCenDZ *= 0x[0-9A-Fa-f]*;/TrimCenDZ      = 0x2A;/' "$work/dump.txt" >"$work/changed.txt"
cli restore "$work/changed.txt" || fail "restore failed"
after=$(throttle_memory)
[ "$(echo "$after" | cut -d' ' -f19)" = "2A" ] || fail "after restore byte 18 is not 2A: $after"
[ "$(echo "$after" | cut -d' ' -f1-18,20-)" = "$(echo "$before" | cut -d' ' -f1-18,20-)" ] ||
    fail "restore changed more than byte 18"
cli verify "$work/changed.txt" || fail "verify after restore failed"
cli verify "$work/dump.txt" >/dev/null && fail "verify of the old dump matched after restore"

# Started with standard output closed, the dump fails and the node never takes the closed
# number: the throttle's last message is still a 64-byte read request, not the dump's text.
status=0
cli dump >&- 2>"$work/closed.err" || status=$?
[ "$status" = 1 ] || fail "dump with standard output closed exited with $status, not 1"
grep -q "^talvek-cli: cannot write the dump to standard output" "$work/closed.err" ||
    fail "dump with standard output closed said: $(cat "$work/closed.err")"
last=$(vt received)
last=${last#ok * }
[ "${last:0:5}" = "01 04" ] && [ "${#last}" = $((64 * 3 - 1)) ] ||
    fail "after a dump with standard output closed the throttle last received: ${last:0:60}"

cli monitor >"$work/monitor.txt" 2>&1 &
monitor_pid=$!
sleep 2
vt unplug >/dev/null
for _ in $(seq 1 80); do
    kill -0 "$monitor_pid" 2>/dev/null || break
    sleep 0.25
done
kill -0 "$monitor_pid" 2>/dev/null && fail "the monitor did not notice the unplug"
status=0
wait "$monitor_pid" || status=$?
monitor_pid=""
grep -q "went away" "$work/monitor.txt" || fail "the monitor did not say the throttle went away"
[ "$status" -ne 0 ] || fail "the monitor ended with success after the unplug"
echo "PASSED"
