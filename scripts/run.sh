#!/usr/bin/env bash
# Installs what the tool needs (Debian 12), builds it into build/, and opens it.
#   - A Corvix Ostrel throttle attached: runs build/TalvekCalibration.
#   - No throttle attached: opens the virtual throttle's window next to the tool, so the
#     calibration can be tried without hardware.
#   - No display: runs a scripted calibration under Xvfb instead, with screenshots of every
#     step in out/demo/, and prints the parameter memory written into the throttle.
# With a throttle attached the tool starts in the folder run.sh is started in and reads
# talvek_calibration.txt from there (or from ~/.config/talvek-calibration/). With the virtual
# throttle it starts in out/demo-folder/, which holds the sample dist/talvek_calibration.txt.
set -euo pipefail
start_dir=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

app="$root/build/TalvekCalibration"
throttle="$root/build/talvek-virtual-throttle"

if [ -z "${DISPLAY:-}" ]; then
    echo
    echo "No display (\$DISPLAY is empty): running a scripted calibration under Xvfb instead."
    echo "The virtual throttle moves as each instruction asks and SPACE is pressed for you;"
    echo "a screenshot of every step goes to out/demo/."
    mkdir -p out/demo
    exec xvfb-run -a -s "-screen 0 1280x1024x24" tests/e2e/scripted_calibration.sh \
        --app "$app" --throttle "$throttle" \
        --arithmetic "$root/build/tests/e2e/calibration_arithmetic" \
        --screenshots "$root/out/demo" --describe
fi

# A throttle on hidraw: HID_ID is bus:vendor:product, USB is bus 0003.
throttle_attached=0
for uevent in /sys/class/hidraw/*/device/uevent; do
    [ -r "$uevent" ] || continue
    if grep -qi '^HID_ID=0003:00001209:00000001$' "$uevent"; then
        throttle_attached=1
        break
    fi
done

cd "$start_dir"
if [ "$throttle_attached" -eq 1 ]; then
    exec "$app"
fi

echo "No throttle attached: opening the virtual throttle's window next to the tool."
# A folder of its own with the sample defaults file, so the wizard starts without an error.
demo_dir="$root/out/demo-folder"
mkdir -p "$demo_dir"
# A copy that does not set the shift counts (an older sample) would not load: renew it.
if [ ! -e "$demo_dir/talvek_calibration.txt" ] ||
    ! grep -qi 'MultShifts_LT' "$demo_dir/talvek_calibration.txt"; then
    cp "$root/dist/talvek_calibration.txt" "$demo_dir/"
fi
cd "$demo_dir"
echo "The tool starts in $demo_dir, which holds a sample talvek_calibration.txt."
"$throttle" --window &
throttle_pid=$!
trap 'kill "$throttle_pid" 2>/dev/null || true' EXIT
# Let the virtual throttle listen before the tool looks for it.
if [[ "${XDG_RUNTIME_DIR:-}" == /* ]]; then
    socket="$XDG_RUNTIME_DIR/virtual-hid/corvix-ostrel.sock"
else
    socket="/tmp/virtual-hid-$(id -u)/corvix-ostrel.sock"
fi
for _ in $(seq 1 100); do
    [ -S "$socket" ] && break
    kill -0 "$throttle_pid" 2>/dev/null || { echo "The virtual throttle did not start." >&2; exit 1; }
    sleep 0.1
done
"$app"
