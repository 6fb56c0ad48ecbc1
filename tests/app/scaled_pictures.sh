#!/bin/sh
# The step pictures on a scaled display: TalvekCalibration under GDK_SCALE=2 shows step 1's
# picture drawn at 2 times, pixel for pixel, filling its 680 x 340 pixel place; at scale 1 the
# picture at its own 340 x 170 pixels, pixel for pixel, as before. Measured from screenshots.
#
# Usage: scaled_pictures.sh TalvekCalibration RES_DIR
# Needs xdotool, ImageMagick and a display (it starts Xvfb itself when there is none).
set -eu

program=$(realpath "$1")
res_dir=$(realpath "$2")

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1400x24" "$0" "$@"
fi

. "$(dirname "$0")/step_picture.sh"

work=$(mktemp -d /tmp/talvek-scaled-XXXXXX)
mkdir -p "$work/run" "$work/runtime" "$work/config"
chmod 700 "$work/runtime"
# The sample sets every value, so no box about the defaults file covers the window.
cp "$res_dir/../dist/talvek_calibration.txt" "$work/run/talvek_calibration.txt"
program_pid=""

cleanup() {
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill "$program_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# Starts the program at GDK scale $1, takes a screenshot of its window into $2, and ends it.
screenshot_at_scale() {
    (cd "$work/run" && GDK_SCALE=$1 XDG_RUNTIME_DIR="$work/runtime" \
        XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/config" exec "$program") &
    program_pid=$!
    id=$(xdotool search --sync --onlyvisible --pid "$program_pid" 2>/dev/null | head -1) ||
        fail "no window at scale $1"
    [ -n "$id" ] || fail "no window at scale $1"
    sleep 2 # its first paint
    import -window "$id" "$2"
    kill "$program_pid"
    wait "$program_pid" || true
    program_pid=""
}

echo "1. Scale 1: the picture at its own size"
screenshot_at_scale 1 "$work/scale1.png"
picture_is "$work/scale1.png" 340x170 "$res_dir/step1.bmp"

echo "2. Scale 2: the picture drawn at 2 times fills its place"
screenshot_at_scale 2 "$work/scale2.png"
picture_is "$work/scale2.png" 680x340 "$res_dir/step1@2x.bmp"

echo "PASS"
