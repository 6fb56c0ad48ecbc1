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
throttle_pid=""

cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
        kill "$app_pid" 2>/dev/null || true
    fi
    if [ -n "$throttle_pid" ] && kill -0 "$throttle_pid" 2>/dev/null; then
        echo quit >&"${VT[1]}" 2>/dev/null || true
        sleep 0.2
        kill "$throttle_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# One command to the virtual throttle; prints its answer, fails unless it says ok.
vt() {
    echo "$*" >&"${VT[1]}"
    local reply
    IFS= read -r -t 10 reply <&"${VT[0]}" || fail "the virtual throttle did not answer \"$*\""
    case "$reply" in
        ok*) echo "$reply" ;;
        *) fail "the virtual throttle answered \"$*\" with: $reply" ;;
    esac
}

# Axes as the throttle reports them: SX SY T RT LT.
move() {
    vt axes "$@" >/dev/null
    sleep "$step_wait" # the tool's reader takes the report in the meantime
}

visible_windows() {
    xdotool search --onlyvisible --name "$TITLE_PATTERN" 2>/dev/null || true
}

shot() {
    [ -n "$shots" ] || return 0
    import -window "$1" "$shots/$2.png"
}

press_space() {
    kill -0 "$app_pid" 2>/dev/null || fail "TalvekCalibration ended before the calibration did"
    xdotool windowfocus "$dialog" 2>/dev/null || true
    xdotool key --clearmodifiers space
    sleep "$step_wait"
}

cat >"$work/cwd/talvek_calibration.txt" <<'DEFAULTS'
// Dead zones and idle button ratios for the scripted calibration.
TrimCenDZ      = 0x10;
Standard_DZ_SX = 0x04;
Standard_DZ_SY = 0x04;
Standard_DZ_T  = 0x03;
Standard_DZ_RT = 0x02;
Standard_DZ_LT = 0x02;
Center_Area    = 0x0400;
Center_Reduc   = 0x02;
Center_Shift   = 0x01;
Center_BM      = 0x03;
nIdle_Btn_Start_Ratio = 33;
nIdle_Btn_Stop_Ratio  = 66;
DEFAULTS

coproc VT { exec "$throttle" --script 2>&1; }
throttle_pid=$VT_PID
IFS= read -r -t 10 ready <&"${VT[0]}" || fail "the virtual throttle did not start"
case "$ready" in ready*) ;; *) fail "the virtual throttle said: $ready" ;; esac
echo "virtual throttle: ${ready#ready }"

# Levers resting part-way, trim and slew in the middle.
vt axes 32768 32768 32768 20000 20000 >/dev/null
factory=$(vt dump)
factory=${factory#ok }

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

# Step 1: levers coupled.
press_space
shot "$dialog" step2
# Step 2: the slew control slowly round all directions.
for slew in "4096 32768" "13000 13000" "32768 3072" "52000 13000" "61440 32768" \
    "52000 52000" "32768 62464" "13000 52000"; do
    move $slew 32768 20000 20000
done
# Step 3: released to its centre.
move 33024 32512 32768 20000 20000
press_space
shot "$dialog" step3
press_space
shot "$dialog" step4
# The levers read low at MAX and high at OFF, with IDLE near OFF.
# Step 4: Dual Throttle to MAX, trim to INCR.
move 33024 32512 63488 512 768
press_space
shot "$dialog" step5
# Step 5: OFF and DECR.
move 33024 32512 1024 64512 64256
press_space
shot "$dialog" step6
# Step 6: IDLE and the trim's centre detent.
move 33024 32512 32896 52000 52200
press_space # the last step: compute, write, close
shot "$dialog" step7

[ "$(visible_windows | wc -l)" -eq 1 ] || fail "a message box came up at the last step"

# What the calibration must write, worked out by hand from the defaults above and the movements
# (signed 32-bit steps, division toward zero, low bits kept). Extremes the tool has seen:
#   LT min 768 max 64256 cur 52200; RT min 512 max 64512 cur 52000; T min 1024 max 63488
#   cur 32896; SX min 4096 max 61440; SY min 3072 max 62464; SX and SY current 0x8000.
#   Slew centres latched before step 4: X 33024 (0x8100), Y 32512 (0x7F00).
# Dead zones dz = DZ x 256: LT 512, RT 512, T 768, SX 1024, SY 1024. Shift counts start at 0.
#   Initial_Min_LT = 768 + 512 + 832 = 2112 = 0x0840
#   Initial_Min_RT = 512 + 512 + 832 = 1856 = 0x0740
#   Initial_Min_T  = T cur = 32896 = 0x8080
#   LT: span = 64256 - 768 - 512 - 128 = 62848, idle = 52200 - 768 - 512 - 1408 = 49512,
#       62848 x 32767 = 2059340416, / 49512 = 41592, - 32767 = 8825 = IdleSize_LT 0x2279;
#       (8825 + 32767) x 128 = 5323776, / (62848 / 2 = 31424) = 169, + 3 = MultInit_LT 0xAC
#   RT: span = 64512 - 512 - 512 - 128 = 63360, idle = 52000 - 512 - 512 - 1408 = 49568,
#       63360 x 32767 = 2076117120, / 49568 = 41884, - 32767 = 9117 = IdleSize_RT 0x239D;
#       (9117 + 32767) x 128 = 5361152, / 31680 = 169, + 3 = MultInit_RT 0xAC
#   SX: n = (4 x 128 + 32767) x 128 = 4259712; divisors 61440 - 32768 - 1024 - 128 = 27520
#       and 32768 - 4096 - 1024 - 128 = 27520; 4259712 / 27520 = 154, + 6 = 160 = 0xA0 both,
#       below 256: no halving, MultShifts_SX stays 0
#   SY: divisors 62464 - 32768 - 1152 = 28544 and 32768 - 3072 - 1152 = 28544;
#       4259712 / 28544 = 149, + 6 = 155 = 0x9B both, MultShifts_SY stays 0
#   T:  n = (3 x 128 + 32767) x 128 = 4243328; divisors 63488 - 32896 - 768 - 128 = 29696 and
#       32896 - 1024 - 768 - 128 = 30976; quotients 142 and 136, + 6: MultInit_TP 0x94, TN 0x8E
#   Idle_Btn_Start = 33 x 8825 = 291225, / 100 = 2912, + 32767 = 35679 = 0x8B5F
#   Idle_Btn_Stop  = 66 x 8825 = 582450, / 100 = 5824, + 32767 = 38591 = 0x96BF
# Bytes 18..62 in memory order (19, 25 and 49 hold no parameter and are written 0):
#   18 TrimCenDZ 10 | 19 - 00 | 20..24 DZ SX SY T RT LT 04 04 03 02 02 | 25 - 00
#   26 Idle_Btn_Start 8B 5F | 28 Idle_Btn_Stop 96 BF | 30 centre X 81 00 | 32 centre Y 7F 00
#   34 Initial_Min_T 80 80 | 36 Initial_Min_RT 07 40 | 38 Initial_Min_LT 08 40
#   40 IdleSize_RT 23 9D | 42 IdleSize_LT 22 79 | 44..48 MultShifts SX SY T RT LT 00 00 00 00 00
#   49 - 00 | 50..57 MultInit SXP SXN SYP SYN TP TN RT LT A0 A0 9B 9B 94 8E AC AC
#   58 Center_Area 04 00 | 60..62 Center_Reduc Shift BM 02 01 03
expected="10 00 04 04 03 02 02 00 8B 5F 96 BF 81 00 7F 00 80 80 07 40 08 40 23 9D 22 79"
expected+=" 00 00 00 00 00 00 A0 A0 9B 9B 94 8E AC AC 04 00 02 01 03"
written=""
for _ in $(seq 1 60); do
    dump=$(vt dump)
    written=$(echo "$dump" | cut -d' ' -f20-64)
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
    "$arithmetic" describe ${dump#ok }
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
