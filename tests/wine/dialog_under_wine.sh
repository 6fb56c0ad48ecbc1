#!/bin/sh
# TalvekCalibration.exe under Wine, driven with xdotool as a user would: the defaults-file box
# when the file is missing and none when it is there, the window title, step 1 alone with its
# picture at its own size, SPACE without a throttle changing nothing, Esc ending the dialog, a
# clean exit, and at 192 dots per inch the picture drawn at 2 times filling its grown place.
#
# Usage: dialog_under_wine.sh TalvekCalibration.exe [screenshot.png]
# Needs wine64, xdotool, ImageMagick and a display (it starts Xvfb itself when there is none).
# Wine here sees no throttle, so the dialog always waits for one. Exit 77: Wine is missing.
set -eu

exe=$(realpath "$1")
screenshot=${2:+$(realpath -m "$2")}
res_dir=$(realpath "$(dirname "$0")/../../res")

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1400x24" "$0" "$@"
fi

. "$(dirname "$0")/../../cmake/wine-loader.sh"
. "$(dirname "$0")/wine_windows.sh"
. "$(dirname "$0")/../app/step_picture.sh"
wine=$(find_wine_loader)
if [ -z "$wine" ]; then
    echo "SKIP: no Wine loader (install wine64)"
    exit 77
fi
if ! wine_can_run "$wine" "$1"; then
    echo "SKIP: $1 is a 32-bit program and this machine cannot run 32-bit Wine"
    exit 77
fi

work=$(mktemp -d /tmp/talvek-wine-XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
program_pid=""

cleanup() {
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill "$program_pid" 2>/dev/null || true
    fi
    wineserver_bin=$(dirname "$wine")/wineserver
    [ -x "$wineserver_bin" ] && "$wineserver_bin" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

start_program() {
    (cd "$work/run" && exec "$wine" "$exe") &
    program_pid=$!
}

# Waits up to $1 seconds for the program to end; fails unless its status is 0.
wait_program_end() {
    deadline=$(($(date +%s) + $1))
    while kill -0 "$program_pid" 2>/dev/null; do
        [ "$(date +%s)" -le "$deadline" ] || fail "the program did not end"
        sleep 0.1
    done
    status=0
    wait "$program_pid" || status=$?
    program_pid=""
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

echo "Preparing a Wine prefix"
mkdir -p "$work/run"
"$wine" wineboot --init >/dev/null 2>&1 || true

echo "1. No defaults file: the error box first, then the dialog"
start_program
box=$(wait_window box 120) || fail "no defaults-file box"
[ -z "$(title_windows | awk '$3 > 300 && $4 == 0')" ] || fail "the dialog showed before the box"
key_to "${box%% *}" Return
dialog=$(wait_window dialog 30) || fail "no dialog after the box"
id=${dialog%% *}
[ "$(title_windows | wc -l)" -eq 1 ] || fail "more than the dialog is shown"

echo "2. Step 1 alone: its text and picture, no other step"
sleep 1
import -window "$id" "$work/before.png"
shown=$(shown_bands "$work/before.png")
[ "$shown" = "$(expected_bands 1)" ] || fail "shown bands $shown, expected $(expected_bands 1)"
# The picture at its own 340 x 170 pixels, pixel for pixel the drawing for 96 dots per inch.
picture_is "$work/before.png" 340x170 "$res_dir/step1.bmp"

echo "3. SPACE without a throttle changes nothing"
key_to "$id" space
sleep 2
import -window "$id" "$work/after.png"
changed=$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1 || true)
[ "$changed" = "0" ] || fail "SPACE changed $changed pixels"
if [ -n "$screenshot" ]; then
    cp "$work/after.png" "$screenshot"
fi

echo "4. Esc ends the dialog while no throttle is found; the program ends cleanly"
key_to "$id" Escape
wait_program_end 30

echo "5. With a defaults file that sets every value: no box, straight to the dialog"
cp "$(dirname "$0")/../../dist/talvek_calibration.txt" "$work/run/talvek_calibration.txt"
start_program
dialog=$(wait_window dialog 120) || fail "no dialog"
sleep 2
[ "$(title_windows | wc -l)" -eq 1 ] || fail "a box came with the defaults file present"
key_to "${dialog%% *}" Escape
wait_program_end 30

echo "6. At 192 dots per inch (200 %) the dialog grows and the picture drawn at 2 times fills it"
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1 ||
    fail "could not set LogPixels in the Wine prefix"
start_program
dialog=$(wait_window dialog 120) || fail "no dialog at 192 dots per inch"
sleep 2
import -window "${dialog%% *}" "$work/scaled.png"
picture_is "$work/scaled.png" 680x340 "$res_dir/step1@2x.bmp"
if [ -n "$screenshot" ]; then
    cp "$work/scaled.png" "${screenshot%.png}-192dpi.png"
fi
key_to "${dialog%% *}" Escape
wait_program_end 30

echo "PASS"
