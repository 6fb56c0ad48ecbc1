#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest: wine-run.sh [--prefix DIR] -- PROGRAM.exe ARGS...
# Debian puts the loaders under /usr/lib/wine, off PATH. /usr/lib/wine/wine (wine32) starts
# both 32- and 64-bit programs; wine64 alone starts only 64-bit ones. Exit status 77 (a
# 32-bit program where only 64-bit Wine runs) is a skip for ctest.
set -euo pipefail

prefix=""
if [ "${1:-}" = "--prefix" ]; then
    prefix=$2
    shift 2
fi
[ "${1:-}" = "--" ] && shift
export WINEPREFIX=${WINEPREFIX:-$prefix}
export WINEDEBUG=${WINEDEBUG:--all}
if [ -z "$WINEPREFIX" ]; then
    echo "wine-run.sh: no Wine prefix; set WINEPREFIX or pass --prefix DIR." >&2
    exit 2
fi

. "$(dirname "$0")/wine-loader.sh"
loader=$(find_wine_loader)
if [ -z "$loader" ]; then
    echo "wine-run.sh: no working Wine loader in /usr/lib/wine; install wine64 (and" \
        "wine32:i386 for 32-bit programs), e.g. with scripts/setup-deps.sh." >&2
    exit 2
fi
if ! wine_can_run "$loader" "$1"; then
    echo "wine-run.sh: $1 is a 32-bit program and this machine cannot run 32-bit Wine" \
        "(wine32:i386 missing, or a kernel without 32-bit support); skipped." >&2
    exit 77
fi
export WINELOADER=$loader

# The first program creates the prefix; others wait for it instead of racing.
mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        timeout 300 "$loader" wineboot -i >"$WINEPREFIX.log" 2>&1 || {
            echo "wine-run.sh: wineboot could not create the prefix $WINEPREFIX;" \
                "its output, in $WINEPREFIX.log, ends:" >&2
            tail -5 "$WINEPREFIX.log" >&2
            exit 2
        }
    fi
) 9>"$WINEPREFIX.lock"

exec "$loader" "$@"
