// Half()'s one test program; it reaches the half library only through the percent library.
// To stand for a test that fails now and then on a loaded machine, it fails its first
// HALF_TEST_FAILING_RUNS runs, counted in the file HALF_TEST_COUNT_FILE (both unset: never).
#include <cstdio>
#include <cstdlib>

#include "half.h"

namespace {

bool FailsThisRun() {
    const char* failing = std::getenv("HALF_TEST_FAILING_RUNS");
    const char* countFile = std::getenv("HALF_TEST_COUNT_FILE");
    if (failing == nullptr || countFile == nullptr) {
        return false;
    }
    int runs = 0;
    if (FILE* in = std::fopen(countFile, "r")) {
        if (std::fscanf(in, "%d", &runs) != 1) {
            runs = 0;
        }
        std::fclose(in);
    }
    ++runs;
    if (FILE* out = std::fopen(countFile, "w")) {
        std::fprintf(out, "%d\n", runs);
        std::fclose(out);
    }
    return runs <= std::atoi(failing);
}

} // namespace

int main() {
    if (FailsThisRun()) {
        std::printf("failing this run on purpose\n");
        return 1;
    }
    if (Half(10) != 5 || Half(7) != 3) {
        std::printf("Half(10) is %d, Half(7) is %d; 5 and 3 expected\n", Half(10), Half(7));
        return 1;
    }
    return 0;
}
