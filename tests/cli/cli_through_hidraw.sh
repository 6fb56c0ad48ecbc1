#!/usr/bin/env bash
# talvek-cli against the virtual throttle seen only as a hidraw node (the hidraw stand-in
# preloaded): list names the node, dump, verify and restore do their jobs with the read-back
# matching, the monitor notices the unplug, and the node's lock keeps a second program out as a
# kernel node's does.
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
monitor_pid="" holder_pid="" first_pid=""

cleanup() {
    [ -z "$monitor_pid" ] || kill "$monitor_pid" 2>/dev/null || true
    [ -z "$holder_pid" ] || kill "$holder_pid" 2>/dev/null || true
    [ -z "$first_pid" ] || kill "$first_pid" 2>/dev/null || true
    [ ! -s "$work/sleeper" ] || kill "$(cat "$work/sleeper")" 2>/dev/null || true
    stop_virtual_throttle
    rm -rf "$work"
}
trap cleanup EXIT

cli() {
    LD_PRELOAD="$standin" "$cli" "$@"
}

# Output reports of 8 bytes: a write is 12 requests of 4 bytes, 250 ms apart, long enough for
# a second restore to meet the first.
printf '#!/bin/sh\nexec "%s" --output-length 8 "$@"\n' "$throttle" >"$work/slow-throttle"
chmod +x "$work/slow-throttle"
start_virtual_throttle "$work/slow-throttle"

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
# number: the throttle's last message is still an 8-byte read request, not the dump's text.
status=0
cli dump >&- 2>"$work/closed.err" || status=$?
[ "$status" = 1 ] || fail "dump with standard output closed exited with $status, not 1"
grep -q "^talvek-cli: cannot write the dump to standard output" "$work/closed.err" ||
    fail "dump with standard output closed said: $(cat "$work/closed.err")"
last=$(vt received)
last=${last#ok * }
[ "${last:0:5}" = "01 04" ] && [ "${#last}" = $((8 * 3 - 1)) ] ||
    fail "after a dump with standard output closed the throttle last received: ${last:0:60}"

# Runs the command until it succeeds, for up to 20 s.
wait_for() {
    for _ in $(seq 1 400); do
        "$@" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

# Another program holds the node's lock (flock(1), through the stand-in too, until its sleep is
# ended): a restore waits its 2 s, names the holder and writes nothing.
before=$(throttle_memory)
sed 's/^TrimCenDZ *= 0x[0-9A-Fa-f]*;/TrimCenDZ      = 0x3C;/' "$work/dump.txt" >"$work/other.txt"
LD_PRELOAD="$standin" flock /dev/hidraw0 sh -c "echo \$\$ >'$work/sleeper'; exec sleep 60" &
holder_pid=$!
wait_for test -s "$work/sleeper" || fail "flock did not take the node"
status=0
cli restore "$work/other.txt" >"$work/held.txt" 2>&1 || status=$?
cat "$work/held.txt"
[ "$status" -eq 1 ] || fail "restore ended with $status while flock held the node"
grep -qF "/dev/hidraw0 is in use by flock (pid $holder_pid), so nothing was done" "$work/held.txt" ||
    fail "restore did not name the lock's holder"
[ "$(throttle_memory)" = "$before" ] || fail "restore wrote while another program held the node"
kill "$(cat "$work/sleeper")"
wait "$holder_pid" || true
holder_pid=""

# Two restores at once: the first holds the node for its whole write (12 requests, each stored
# 1 s late); the second waits 2 s, names the first and changes nothing, and the first's write
# is kept whole.
cli dump "$work/slow.txt" || fail "dump failed"
vt delay-commit 1000 >/dev/null
sed 's/^TrimCenDZ *= 0x[0-9A-Fa-f]*;/TrimCenDZ      = 0x2B;/' "$work/slow.txt" >"$work/first.txt"
sed 's/^TrimCenDZ *= 0x[0-9A-Fa-f]*;/TrimCenDZ      = 0x3D;/' "$work/slow.txt" >"$work/second.txt"
backups=$(ls "$work/state/talvek-calibration/backups" | wc -l)
LD_PRELOAD="$standin" "$cli" restore "$work/first.txt" >"$work/first.out" 2>&1 &
first_pid=$!
wait_for grep -qF "Saved a backup" "$work/first.out" || fail "the first restore made no backup"
status=0
cli restore "$work/second.txt" >"$work/second.out" 2>&1 || status=$?
cat "$work/second.out"
[ "$status" -eq 1 ] || fail "the second restore ended with $status"
grep -qF "/dev/hidraw0 is in use by talvek-cli (pid $first_pid), so nothing was done" \
    "$work/second.out" || fail "the second restore did not name the first"
status=0
wait "$first_pid" || status=$?
first_pid=""
cat "$work/first.out"
[ "$status" -eq 0 ] || fail "the first restore ended with $status"
after=$(throttle_memory)
[ "$(echo "$after" | cut -d' ' -f19)" = "2B" ] || fail "the throttle does not hold the first file"
[ "$(ls "$work/state/talvek-calibration/backups" | wc -l)" -eq $((backups + 1)) ] ||
    fail "the second restore made a backup"

vt delay-commit 0 >/dev/null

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
