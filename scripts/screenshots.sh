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
echo "screenshots in docs/screenshots/"
