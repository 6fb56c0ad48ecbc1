#!/usr/bin/env bash
# Takes a screenshot of the virtual throttle's window under Xvfb for the documentation.
# Usage: tools/virtual_throttle/screenshot.sh BUILD_DIR [OUTPUT.png]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [OUTPUT.png]}
output=${2:-docs/virtual-throttle.png}
program=$(realpath "$build")/talvek-virtual-throttle
output=$(realpath -m "$output")
mkdir -p "$(dirname "$output")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The window sits alone on a bare X server, so it is moved to the corner and the shot cropped
# to it.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -e
    "$1" --window --dir "$2" --name screenshot </dev/null >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 50); do
        window=$(xdotool search --name "Virtual Corvix Ostrel Throttle" 2>/dev/null | head -1) || true
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || { echo "the window did not appear" >&2; kill $pid; exit 1; }
    xdotool windowmove "$window" 0 0
    sleep 1
    geometry=$(xwininfo -id "$window" | awk "/Width:/ {w=\$2} /Height:/ {h=\$2} END {print w \"x\" h}")
    import -window root -crop "${geometry}+0+0" +repage "$3"
    kill $pid
    wait $pid 2>/dev/null || true
' screenshot "$program" "$work" "$output"
echo "wrote $output"
