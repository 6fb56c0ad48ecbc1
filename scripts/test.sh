#!/usr/bin/env bash
# Builds everything and runs every check: format, sanitizers, fuzzers, the Windows builds with
# their tests under Wine and their installers, and finally the whole test suite (dialog tests
# under Xvfb, the Debian package with lintian included).
# Set FUZZ_SECONDS to change how long each fuzz target runs (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
step() { printf '\n=== %s\n' "$*"; }

step "Format check (.clang-format)"
git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror

step "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTALVEK_SANITIZE=address,undefined \
    -DTALVEK_BUILD_UI=OFF -DTALVEK_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$JOBS"
(cd build-asan && ctest --output-on-failure -LE 'ui|e2e')

step "ThreadSanitizer build, platform and device tests"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTALVEK_SANITIZE=thread \
    -DTALVEK_BUILD_UI=OFF -DTALVEK_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$JOBS"
# Address space randomisation off: some kernels map memory where TSan cannot shadow it.
(cd build-tsan && setarch "$(uname -m)" -R ctest --output-on-failure -L 'platform|device')

step "Fuzz targets (${FUZZ_SECONDS}s each)"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DTALVEK_FUZZ=ON -DTALVEK_BUILD_UI=OFF \
    -DTALVEK_BUILD_TESTS=OFF -DTALVEK_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$JOBS"
if [ -f build-fuzz/fuzzers.txt ]; then
    while read -r name corpus; do
        work=$(mktemp -d)
        cp -r "$corpus"/. "$work"/ 2>/dev/null || true
        echo "fuzzing $name"
        build-fuzz/fuzzers/"$name" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 \
            "$work" 2>build-fuzz/"$name".log || { tail -50 build-fuzz/"$name".log; exit 1; }
        rm -rf "$work"
    done <build-fuzz/fuzzers.txt
fi

step "Windows builds (MinGW-w64, 32- and 64-bit), tests under Wine, installers and zips"
scripts/build-windows.sh --test

step "Build and full test suite (dialog and end-to-end tests under Xvfb)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$JOBS"
(cd build && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure)
