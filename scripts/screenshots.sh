#!/usr/bin/env bash
# Makes the README's screenshots under a private Xvfb: every step of the wizard during a
# scripted calibration, the completion message, and the virtual throttle's window.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default build; build it first)
# Writes docs/screenshots/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath "${1:-build}")
out="$root/docs/screenshots"

if [ "${TALVEK_SCREENSHOT_XVFB:-}" != 1 ]; then
    exec env TALVEK_SCREENSHOT_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi

mkdir -p "$out"
tests/e2e/scripted_calibration.sh --app "$build/TalvekCalibration" \
    --throttle "$build/talvek-virtual-throttle" \
    --arithmetic "$build/tests/e2e/calibration_arithmetic" --screenshots "$out"
for n in 1 2 3 4 5 6 7; do
    mv "$out/step$n.png" "$out/wizard-step$n.png"
done
mv "$out/completion.png" "$out/wizard-completion.png"

# The virtual throttle's window on its own, in a private virtual-HID folder.
runtime=$(mktemp -d)
chmod 700 "$runtime"
XDG_RUNTIME_DIR="$runtime" "$build/talvek-virtual-throttle" --window &
throttle_pid=$!
trap 'kill "$throttle_pid" 2>/dev/null || true; rm -rf "$runtime"' EXIT
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Virtual Corvix Ostrel Throttle' |
    head -n1) || { echo "the virtual throttle's window did not appear" >&2; exit 1; }
sleep 0.5
import -window "$window" "$out/virtual-throttle.png"
kill "$throttle_pid" 2>/dev/null || true

# The box at the start when the defaults file cannot be loaded (a misspelt key, the example's
# own keys otherwise) and when there is none, each in a folder of its own with no throttle.
start_box() { # NAME: with FILE as the working folder's defaults file, or none when empty
    local name=$1 file=$2 folder
    folder=$(mktemp -d /tmp/talvek-start.XXXXXX)
    mkdir -p "$folder/work"
    [ -n "$file" ] && cp "$file" "$folder/work/talvek_calibration.txt"
    (cd "$folder/work" && XDG_CONFIG_HOME="$folder/config" XDG_CONFIG_DIRS="$folder/machine" \
        XDG_RUNTIME_DIR="$runtime" exec "$build/TalvekCalibration") &
    local app_pid=$! box
    box=$(timeout 30 xdotool search --sync --onlyvisible --name '^Corvix Ostrel Calibration Tool' |
        head -n1) || { echo "the start box did not appear" >&2; kill "$app_pid"; exit 1; }
    sleep 0.5
    import -window "$box" "$out/$name.png"
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    rm -rf "$folder"
}
misspelt=$(mktemp)
sed 's/^nIdle_Btn_Stop_Ratio /nIdle_Btn_Stop_Ratoi /' dist/talvek_calibration.txt >"$misspelt"
start_box start-defaults-refused "$misspelt"
start_box start-defaults-missing ""
rm -f "$misspelt"
echo "screenshots in docs/screenshots/"
