#!/usr/bin/env bash
# Runs a command with the hidraw stand-in preloaded: every virtual HID device (such as
# build/talvek-virtual-throttle) appears to it, and to its children, as a hidraw node
# /dev/hidrawN with its sysfs entry, and only so: the devices' sockets are not listed.
#
# Usage: scripts/with-hidraw.sh COMMAND [ARGS...]
# The library is build/hidraw_standin.so unless HIDRAW_STANDIN names another (build it with
# `cmake --build build --target hidraw_standin`). For tests only: the nodes are not real device
# nodes, and only programs that use the C library's calls (not raw system calls) see them.
# With HIDRAW_STANDIN_LOG=FILE the stand-in notes in FILE what it did (watch events, opens,
# unplugs), for finding out why a program did not see a node.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
library=${HIDRAW_STANDIN:-$root/build/hidraw_standin.so}
if [ ! -f "$library" ]; then
    echo "with-hidraw.sh: no stand-in library at $library; build it with" \
        "\`cmake --build build --target hidraw_standin\` or set HIDRAW_STANDIN." >&2
    exit 2
fi
library=$(realpath "$library")
export LD_PRELOAD="$library${LD_PRELOAD:+:$LD_PRELOAD}"
exec "$@"
