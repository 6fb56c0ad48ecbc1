#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64, 32-bit (i686) and 64-bit (x86_64), each with
# its installer and zip:
#   build-win-i686/TalvekCalibration-<version>-win32.exe and .zip
#   build-win-x86_64/TalvekCalibration-<version>-win64.exe and .zip
# With --test it also runs each build's tests under Wine (inside Xvfb), in the Wine prefix
# $WINEPREFIX (default build-wine/prefix), and installs and removes each installer under Wine in
# a prefix of its own. A 32-bit program needs 32-bit Wine (wine32:i386 on a kernel that runs
# 32-bit programs); where that is missing its tests are reported skipped.
# Run scripts/setup-deps.sh first (scripts/test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."

run_tests=0
[ "${1:-}" = "--test" ] && run_tests=1
JOBS=${JOBS:-$(nproc)}
export WINEPREFIX=${WINEPREFIX:-$PWD/build-wine/prefix}
export WINEDEBUG=${WINEDEBUG:--all}

if [ "$run_tests" = 1 ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    echo "Creating the Wine prefix $WINEPREFIX"
    timeout 300 /usr/lib/wine/wine64 wineboot -i >"$WINEPREFIX.log" 2>&1 ||
        { tail -20 "$WINEPREFIX.log"; echo "wineboot failed; see $WINEPREFIX.log" >&2; exit 1; }
fi

if [ "$run_tests" = 1 ] && ! why=$(/usr/lib/wine/wine --version 2>&1); then
    echo "Note: 32-bit Wine does not run on this machine ($why); the i686 tests and the 32-bit" \
        "installer's are built and reported as skipped, the x86_64 ones run. Install wine32:i386" \
        "(scripts/setup-deps.sh) on a kernel that runs 32-bit programs to run them."
fi

if [ "$run_tests" = 1 ]; then
    # The Windows end-to-end test drives the Linux virtual throttle and shows it to Wine through
    # the hidraw stand-in: both come from the Linux build (the same folder scripts/test.sh uses).
    echo "--- Linux helpers for the Windows end-to-end test"
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$JOBS" --target talvek-virtual-throttle hidraw_standin \
        calibration_arithmetic
fi

for arch in i686 x86_64; do
    dir=build-win-$arch
    echo "--- $arch"
    # The old stand-alone check, kept until the dialog program compiles the script itself.
    (cd res && $arch-w64-mingw32-windres TalvekCalibration.rc -O coff -o /dev/null)
    cmake -S . -B "$dir" --toolchain cmake/mingw-$arch.cmake -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTALVEK_LINUX_HELPERS_DIR="$PWD/build" >/dev/null
    cmake --build "$dir" -j"$JOBS"
    if [ "$run_tests" = 1 ]; then
        (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure)
    fi
    (cd "$dir" && cpack >/dev/null)
    ls "$dir"/TalvekCalibration-*-win*.exe "$dir"/TalvekCalibration-*-win*.zip
done
