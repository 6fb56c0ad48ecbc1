#!/usr/bin/env bash
# Runs one whole calibration as a user would: the real TalvekCalibration next to a virtual
# throttle, SPACE pressed with xdotool, the throttle moved as each instruction asks. Then checks
# the parameter memory the throttle holds against values worked out by hand, unplugs the
# throttle and waits for the completion message and the program's end.
#
# Usage: scripted_calibration.sh --app PATH --throttle PATH --arithmetic PATH
#                                [--screenshots DIR] [--describe] [--hidraw LIBRARY]
# With --hidraw the program runs with the hidraw stand-in LIBRARY preloaded, which shows the
# virtual throttle only as a hidraw node: the whole calibration goes through the hidraw path.
# Needs an X display ($DISPLAY; xvfb-run gives one) with no other copy of the tool on it.
# Exit status: 0 passed, 1 failed, 77 skipped (no display or no xdotool).
set -euo pipefail

app="" throttle="" arithmetic="" shots="" describe=0 hidraw=""
while [ $# -gt 0 ]; do
    case "$1" in
        --app) app=$2; shift 2 ;;
        --throttle) throttle=$2; shift 2 ;;
        --arithmetic) arithmetic=$2; shift 2 ;;
        --screenshots) shots=$2; shift 2 ;;
        --describe) describe=1; shift ;;
        --hidraw) hidraw=$(realpath "$2"); shift 2 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
for f in "$app" "$throttle" "$arithmetic"; do
    [ -x "$f" ] || { echo "not an executable: '$f' (build the project first)" >&2; exit 2; }
done
app=$(realpath "$app") throttle=$(realpath "$throttle") arithmetic=$(realpath "$arithmetic")
[ -z "$shots" ] || { mkdir -p "$shots" && shots=$(realpath "$shots"); }
if [ -z "${DISPLAY:-}" ]; then
    echo "SKIPPED: no X display (run under xvfb-run)."
    exit 77
fi
if ! command -v xdotool >/dev/null; then
    echo "SKIPPED: xdotool is not installed (scripts/setup-deps.sh installs it)."
    exit 77
fi

. "$(dirname "$0")/virtual_throttle.sh"
. "$(dirname "$0")/calibration_moves.sh"

TITLE='Corvix Ostrel Calibration Tool  (Version 1.07)'
TITLE_PATTERN='^Corvix Ostrel Calibration Tool  \(Version 1\.07\)$'
step_wait=${STEP_WAIT:-1.0}

work=$(mktemp -d /tmp/talvek-e2e-XXXXXX)
mkdir -m 700 "$work/runtime"
mkdir "$work/cwd"
# Only this run's virtual throttle is found.
export XDG_RUNTIME_DIR="$work/runtime"
# The last step's backup lands here.
export XDG_STATE_HOME="$work/state"
app_pid=""

cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
        kill "$app_pid" 2>/dev/null || true
    fi
    stop_virtual_throttle
    rm -rf "$work"
}
trap cleanup EXIT

visible_windows() {
    xdotool search --onlyvisible --name "$TITLE_PATTERN" 2>/dev/null || true
}

shot() {
    [ -n "$shots" ] || return 0
    import -window "$1" "$shots/$2.png"
}

shot_step() {
    shot "$dialog" "$1"
}

press_space() {
    kill -0 "$app_pid" 2>/dev/null || fail "TalvekCalibration ended before the calibration did"
    xdotool windowfocus "$dialog" 2>/dev/null || true
    xdotool key --clearmodifiers space
    sleep "$step_wait"
}

write_calibration_defaults "$work/cwd/talvek_calibration.txt"

start_virtual_throttle "$throttle"
echo "virtual throttle: $throttle_node"

# Levers resting part-way, trim and slew in the middle.
vt axes 32768 32768 32768 20000 20000 >/dev/null
factory=$(throttle_memory)

if [ -n "$hidraw" ]; then
    (cd "$work/cwd" && LD_PRELOAD="$hidraw" exec "$app") &
else
    (cd "$work/cwd" && exec "$app") &
fi
app_pid=$!
dialog=$(timeout 30 xdotool search --sync --onlyvisible --name "$TITLE_PATTERN" | head -n1) ||
    fail "the calibration window did not appear within 30 s"
[ "$(visible_windows | wc -l)" -eq 1 ] || fail "a message box came up at start"
echo "calibration window: $dialog"
shot "$dialog" step1

calibration_moves_to_last_step
press_space # the last step: compute, write, close
shot "$dialog" step7

[ "$(visible_windows | wc -l)" -eq 1 ] || fail "a message box came up at the last step"

expected=$CALIBRATION_EXPECTED_BYTES
written=""
for _ in $(seq 1 60); do
    memory=$(throttle_memory)
    written=$(echo "$memory" | cut -d' ' -f19-63)
    [ "$written" = "$expected" ] && break
    sleep 0.5
done
[ "$written" = "$expected" ] ||
    fail "parameter memory 18..62 is \"$written\", the calibration must write \"$expected\""
echo "parameter memory bytes 18..62 hold the calibration worked out for these movements"
backups=("$work"/state/talvek-calibration/backups/*.txt)
[ -f "${backups[0]}" ] && [ ${#backups[@]} -eq 1 ] ||
    fail "expected one backup in $work/state/talvek-calibration/backups"
# shellcheck disable=SC2086
"$arithmetic" backup "${backups[0]}" $factory ||
    fail "the backup does not hold the memory as it was before the write"
echo "backup of the memory before the write: $(basename "${backups[0]}")"
if [ "$describe" -eq 1 ]; then
    # shellcheck disable=SC2086
    "$arithmetic" describe $memory
fi

vt unplug >/dev/null
box=""
for _ in $(seq 1 60); do
    box=$(visible_windows | grep -vx "$dialog" | head -n1 || true)
    [ -n "$box" ] && break
    sleep 0.25
done
[ -n "$box" ] || fail "no completion message after the throttle was unplugged"
visible_windows | grep -qx "$dialog" && fail "the calibration window stayed open"
echo "completion message shown"
sleep 0.3
shot "$box" completion
xdotool windowfocus "$box" 2>/dev/null || true
xdotool key --clearmodifiers Return

for _ in $(seq 1 60); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.25
done
kill -0 "$app_pid" 2>/dev/null && fail "TalvekCalibration did not end after the completion message"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "TalvekCalibration ended with status $status"
echo "TalvekCalibration ended"
echo "PASSED"
