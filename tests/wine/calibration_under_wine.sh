#!/usr/bin/env bash
# The Windows programs against the virtual throttle under Wine, through Wine's own HID stack:
# the hidraw stand-in shows the throttle to winebus's hidraw backend, so TalvekCalibration.exe
# finds it through DirectInput and SetupDi and talks to it with the HID calls and overlapped
# ReadFile and WriteFile, as on Windows. Checks, in one Wine session:
#   1. talvek-cli.exe list, dump, verify and restore (the read-back matching);
#   2. the whole calibration driven with xdotool while the throttle moves as each instruction
#      asks: start-up with no "Debug" box, each SPACE showing its instruction and picture, the
#      backup in the Windows backup folder, bytes 18..62 as worked out by hand for the Linux
#      end-to-end test (tests/e2e/calibration_moves.sh), the unplug, and "You have completed
#      calibration." shown after the window has gone;
#   3. the last step with the throttle unplugged before it: a box at once, the memory unchanged;
#   4. the hidden "Write Calibration" button clicked with BM_CLICK (as scripting tools can) at
#      steps 1 and 5: nothing reaches the throttle, no box, the step stays;
#   5. talvek-cli.exe dump and restore against a device with the throttle's IDs whose reports
#      are not numbered: refused as not a throttle this tool can calibrate, nothing sent.
#
# Usage: calibration_under_wine.sh --exe TalvekCalibration.exe --cli talvek-cli.exe
#            --throttle talvek-virtual-throttle --standin hidraw_standin.so
#            --arithmetic calibration_arithmetic --clicker click_write_button.exe
#            [--screenshots DIR]
# The Wine prefix is $WINEPREFIX, or wine-hid-prefix in the current folder; it is created when
# missing, and winebus's hidraw backend is switched on in it ("Enable SDL"=0, "DisableUdevd"=1).
# Exit status: 0 passed, 1 failed, 77 skipped (no Wine, no display tools, or a helper missing).
set -euo pipefail

exe="" cli="" throttle="" standin="" arithmetic="" clicker="" shots=""
while [ $# -gt 0 ]; do
    case "$1" in
        --exe) exe=$2; shift 2 ;;
        --cli) cli=$2; shift 2 ;;
        --throttle) throttle=$2; shift 2 ;;
        --standin) standin=$2; shift 2 ;;
        --arithmetic) arithmetic=$2; shift 2 ;;
        --clicker) clicker=$2; shift 2 ;;
        --screenshots) shots=$2; shift 2 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
for f in "$exe" "$cli" "$throttle" "$standin" "$arithmetic" "$clicker"; do
    if [ ! -f "$f" ]; then
        echo "SKIPPED: '$f' is missing (scripts/build-windows.sh builds the Linux helpers)."
        exit 77
    fi
done
exe=$(realpath "$exe") cli=$(realpath "$cli") throttle=$(realpath "$throttle")
standin=$(realpath "$standin") arithmetic=$(realpath "$arithmetic") clicker=$(realpath "$clicker")
[ -z "$shots" ] || { mkdir -p "$shots" && shots=$(realpath "$shots"); }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --exe "$exe" --cli "$cli" \
        --throttle "$throttle" --standin "$standin" --arithmetic "$arithmetic" \
        --clicker "$clicker" ${shots:+--screenshots "$shots"}
fi
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../cmake/wine-loader.sh"
. "$here/wine_windows.sh"
. "$here/../e2e/virtual_throttle.sh"
. "$here/../e2e/calibration_moves.sh"
wine=$(find_wine_loader)
if [ -z "$wine" ] || is_32bit "$exe"; then
    echo "SKIPPED: no Wine loader, or a 32-bit build (the stand-in is a 64-bit library)."
    exit 77
fi
for tool in xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed."; exit 77; }
done
wineserver=$(dirname "$wine")/wineserver

export WINEPREFIX=${WINEPREFIX:-$PWD/wine-hid-prefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d /tmp/talvek-wine-e2e-XXXXXX)
mkdir -m 700 "$work/runtime"
mkdir "$work/cwd"
export XDG_RUNTIME_DIR="$work/runtime"
program_pid=""
unnumbered_pid=""

cleanup() {
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill "$program_pid" 2>/dev/null || true
    fi
    if [ -n "$unnumbered_pid" ] && kill -0 "$unnumbered_pid" 2>/dev/null; then
        kill "$unnumbered_pid" 2>/dev/null || true
    fi
    # Wine's services ran with the stand-in: none of them may outlive the test.
    "$wineserver" -k 2>/dev/null || true
    stop_virtual_throttle
    rm -rf "$work"
}
trap cleanup EXIT

# A Wine command with the stand-in: the first one starts Wine's services, winebus among them,
# which then see the throttle's node.
with_standin() {
    LD_PRELOAD="$standin" "$@"
}

# The Windows path of a Unix path.
windows_path() {
    echo "Z:${1//\//\\}"
}

cli() {
    (cd "$work/cwd" && with_standin "$wine" "$cli" "$@")
}

# Waits until Wine lists the throttle (a plug reaches Wine's HID stack after a few seconds).
wait_throttle_listed() {
    local deadline=$(($(date +%s) + $1))
    while [ "$(date +%s)" -le "$deadline" ]; do
        cli list 2>/dev/null | grep -q "1209:0001" && return 0
        sleep 1
    done
    return 1
}

# Waits until Wine no longer lists the throttle: its HID stack takes a while to remove an
# unplugged device, and a plug before that ends would meet the old device still there.
wait_throttle_gone() {
    local deadline=$(($(date +%s) + $1))
    while [ "$(date +%s)" -le "$deadline" ]; do
        cli list 2>/dev/null | grep -q "1209:0001" || return 0
        sleep 1
    done
    return 1
}

echo "Preparing the Wine prefix $WINEPREFIX with winebus's hidraw backend"
mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        timeout 300 "$wine" wineboot -i >"$WINEPREFIX.log" 2>&1 ||
            fail "wineboot could not create $WINEPREFIX (see $WINEPREFIX.log)"
    fi
    if ! grep -q '"DisableUdevd"=dword:00000001' "$WINEPREFIX/system.reg"; then
        key='HKLM\System\CurrentControlSet\Services\winebus'
        "$wine" reg add "$key" /v "Enable SDL" /t REG_DWORD /d 0 /f >/dev/null
        "$wine" reg add "$key" /v DisableUdevd /t REG_DWORD /d 1 /f >/dev/null
    fi
) 9>"$WINEPREFIX.lock"
# Services started without the stand-in would never see the throttle.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
backups="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/TalvekCalibration/backups"
rm -rf "$backups"

start_virtual_throttle "$throttle"
vt axes 32768 32768 32768 20000 20000 >/dev/null

echo "1. talvek-cli.exe: list, dump, verify, restore"
wait_throttle_listed 120 || fail "talvek-cli.exe list never showed the throttle"
cli list
cli dump "$(windows_path "$work/dump.txt")" || fail "talvek-cli.exe dump failed"
grep -q '^TrimCenDZ *= 0x' "$work/dump.txt" || fail "the dump holds no TrimCenDZ"
cli verify "$(windows_path "$work/dump.txt")" || fail "verify of a fresh dump failed"
# To standard output the same bytes as to a file: CR LF line ends, never CR CR LF.
cli dump >"$work/dump-stdout.txt" || fail "talvek-cli.exe dump to standard output failed"
cmp -s "$work/dump.txt" "$work/dump-stdout.txt" ||
    fail "the dump to standard output differs from the saved dump: $(od -c "$work/dump-stdout.txt" | head -3)"
before=$(throttle_memory)
sed 's/^TrimCenDZ *= 0x[0-9A-Fa-f]*;/TrimCenDZ      = 0x2A;/' "$work/dump.txt" >"$work/changed.txt"
cli restore "$(windows_path "$work/changed.txt")" || fail "talvek-cli.exe restore failed"
after=$(throttle_memory)
[ "$(echo "$after" | cut -d' ' -f19)" = "2A" ] ||
    fail "after restore byte 18 is $(echo "$after" | cut -d' ' -f19), not 2A"
[ "$(echo "$after" | cut -d' ' -f1-18,20-)" = "$(echo "$before" | cut -d' ' -f1-18,20-)" ] ||
    fail "restore changed more than byte 18"
cli verify "$(windows_path "$work/changed.txt")" || fail "verify after restore failed"
cli restore "$(windows_path "$work/dump.txt")" >/dev/null || fail "restoring the dump failed"
[ "$(throttle_memory)" = "$before" ] || fail "restoring the dump did not bring the memory back"
rm -rf "$backups"

echo "2. The whole calibration"
write_calibration_defaults "$work/cwd/talvek_calibration.txt"
factory=$(throttle_memory)
step_wait=${STEP_WAIT:-1.5}
# Wine's message box channel names the text of every box the program shows.
(cd "$work/cwd" && WINEDEBUG=+msgbox with_standin "$wine" "$exe" 2>"$work/dialog.log") &
program_pid=$!
found=$(wait_window dialog 120) || fail "the calibration window did not appear"
dialog=${found%% *}
sleep 3
[ "$(title_windows | wc -l)" -eq 1 ] || fail "a box came up at the start"
[ -z "$(xdotool search --onlyvisible --name '^Debug$' 2>/dev/null)" ] ||
    fail "the \"Debug\" box came up at the start"

step=1
check_step() {
    import -window "$dialog" "$work/step$step.png"
    local shown
    shown=$(shown_bands "$work/step$step.png")
    [ "$shown" = "$(expected_bands "$step")" ] ||
        fail "at step $step the bands show $shown, expected $(expected_bands "$step")"
    if [ "$step" -gt 1 ]; then
        local changed
        changed=$(compare -metric AE "$work/step$((step - 1)).png" "$work/step$step.png" \
            null: 2>&1 || true)
        [ "$changed" != "0" ] || fail "SPACE to step $step changed nothing"
    fi
    [ -z "$shots" ] || cp "$work/step$step.png" "$shots/wine-step$step.png"
}
check_step

press_space() {
    kill -0 "$program_pid" 2>/dev/null || fail "TalvekCalibration.exe ended early"
    key_to "$dialog" space
    sleep "$step_wait"
}
shot_step() {
    step=${1#step}
    check_step
}
calibration_moves_to_last_step
key_to "$dialog" space # the last step: back up, write, read back
written=""
for _ in $(seq 1 60); do
    now=$(throttle_memory) # not in a pipeline: its subshell would not have the throttle's pipes
    written=$(echo "$now" | cut -d' ' -f19-63)
    [ "$written" = "$CALIBRATION_EXPECTED_BYTES" ] && break
    sleep 0.5
done
[ "$written" = "$CALIBRATION_EXPECTED_BYTES" ] ||
    fail "bytes 18..62 are \"$written\", the calibration must write \"$CALIBRATION_EXPECTED_BYTES\""
echo "bytes 18..62 hold the calibration worked out for these movements"
sleep 2
step=7
check_step
[ "$(title_windows | wc -l)" -eq 1 ] || fail "a box came up at the last step"
shopt -s nullglob
saved=("$backups"/*.txt)
[ ${#saved[@]} -eq 1 ] || fail "expected one backup in $backups, found ${#saved[@]}"
tr -d '\r' <"${saved[0]}" >"$work/backup.txt"
# shellcheck disable=SC2086
"$arithmetic" backup "$work/backup.txt" $factory ||
    fail "the backup does not hold the memory as it was before the write"
echo "backup in the Windows backup folder: $(basename "${saved[0]}")"

vt unplug >/dev/null
box=$(wait_window box 60) || fail "no completion box after the throttle was unplugged"
title_windows | awk '$3 > 300 && $4 == 0' | grep -q . && fail "the calibration window was still shown"
grep -q "MSGBOX_OnInit L\"You have completed calibration.\"" "$work/dialog.log" ||
    fail "the box does not say \"You have completed calibration.\""
echo "completion box shown after the window had gone"
[ -z "$shots" ] || import -window "${box%% *}" "$shots/wine-completion.png"
key_to "${box%% *}" Return
for _ in $(seq 1 120); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.25
done
kill -0 "$program_pid" 2>/dev/null && fail "TalvekCalibration.exe did not end after the box"
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "TalvekCalibration.exe ended with status $status"

echo "3. The last step with the throttle unplugged before it"
wait_throttle_gone 120 || fail "Wine still lists the throttle two minutes after the unplug"
vt plug >/dev/null
wait_throttle_listed 120 || fail "Wine did not see the throttle plugged in again"
unchanged=$(throttle_memory)
(cd "$work/cwd" && LD_PRELOAD="$standin" exec "$wine" "$exe") &
program_pid=$!
found=$(wait_window dialog 120) || fail "the calibration window did not appear"
dialog=${found%% *}
sleep 3
for _ in 1 2 3 4 5 6; do
    key_to "$dialog" space
    sleep 0.5
done
vt unplug >/dev/null
# Wine learns of the unplug through its HID stack: give it time before the last SPACE.
sleep 5
started=$(date +%s%N)
key_to "$dialog" space
box=$(wait_window box 30) || fail "no box when the last step met an unplugged throttle"
took=$((($(date +%s%N) - started) / 1000000))
echo "the box came ${took} ms after SPACE (the pointer's move included)"
[ "$(throttle_memory)" = "$unchanged" ] ||
    fail "the memory changed although the throttle was unplugged"
key_to "${box%% *}" Return
sleep 1
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=""

echo "4. The hidden Write Calibration button clicked outside step 6"
# The click finds the dialog by its title: the one of the step before must be gone.
for _ in $(seq 1 120); do
    [ -z "$(title_windows)" ] && break
    sleep 0.25
done
[ -z "$(title_windows)" ] || fail "the window of the step before is still shown"
wait_throttle_gone 120 || fail "Wine still lists the throttle two minutes after the unplug"
vt plug >/dev/null
wait_throttle_listed 120 || fail "Wine did not see the throttle plugged in again"
write_calibration_defaults "$work/cwd/talvek_calibration.txt"
unchanged=$(throttle_memory)
(cd "$work/cwd" && LD_PRELOAD="$standin" exec "$wine" "$exe") &
program_pid=$!
found=$(wait_window dialog 120) || fail "the calibration window did not appear"
dialog=${found%% *}
sleep 3
[ "$(title_windows | wc -l)" -eq 1 ] || fail "a box came up at the start: $(title_windows | tr '\n' ';')"
# "ok COUNT [LATEST]": the messages the throttle has received so far.
received=$(vt received)
step=1
click_hidden_button() {
    local said
    said=$(with_standin "$wine" "$clicker" "$TITLE") || fail "BM_CLICK at step $step: $said"
    said=${said%$'\r'}
    [ "$said" = "visible 0" ] || fail "at step $step the write button is not hidden: $said"
    sleep 3
    [ "$(vt received)" = "$received" ] ||
        fail "BM_CLICK at step $step sent the throttle: $(vt received), before: $received"
    [ "$(throttle_memory)" = "$unchanged" ] || fail "BM_CLICK at step $step changed the memory"
    [ "$(title_windows | wc -l)" -eq 1 ] ||
        fail "BM_CLICK at step $step brought up a box: $(title_windows | tr '\n' ';')"
    import -window "$dialog" "$work/click$step.png"
    [ "$(shown_bands "$work/click$step.png")" = "$(expected_bands "$step")" ] ||
        fail "BM_CLICK at step $step changed the step shown"
    echo "BM_CLICK at step $step: nothing sent, no box, step $step still shown"
}
click_hidden_button
for _ in 1 2 3 4; do
    key_to "$dialog" space
    sleep 0.5
done
step=5
click_hidden_button
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=""

echo "5. talvek-cli.exe against a device with the throttle's IDs whose reports are not numbered"
vt unplug >/dev/null
wait_throttle_gone 120 || fail "Wine still lists the throttle two minutes after the unplug"
# A second virtual device, fed its commands through a pipe kept open on descriptor 8.
mkfifo "$work/unnumbered.in"
"$throttle" --script --no-report-ids --name unnumbered <"$work/unnumbered.in" \
    >"$work/unnumbered.out" 2>&1 &
unnumbered_pid=$!
exec 8>"$work/unnumbered.in"
wait_throttle_listed 120 || fail "Wine did not list the device without report IDs"
refused_as_no_throttle() {
    case "$2" in
        *"does not have the throttle's numbered reports"*"not a throttle this tool can calibrate"*) ;;
        *) fail "talvek-cli.exe $1 said: $2" ;;
    esac
}
said=$(cli dump 2>&1) && fail "talvek-cli.exe dump succeeded: $said"
refused_as_no_throttle dump "$said"
said=$(cli restore "$(windows_path "$work/dump.txt")" 2>&1) &&
    fail "talvek-cli.exe restore succeeded: $said"
refused_as_no_throttle restore "$said"
echo received >&8
for _ in $(seq 1 20); do
    grep -q '^ok [0-9]' "$work/unnumbered.out" && break
    sleep 0.25
done
grep -qx 'ok 0' "$work/unnumbered.out" ||
    fail "the device without report IDs received: $(grep '^ok' "$work/unnumbered.out")"
echo "refused as not a throttle to calibrate; the device received nothing"
exec 8>&-
echo "PASSED"
