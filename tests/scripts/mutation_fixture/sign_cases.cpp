// Sign()'s test program, speaking just enough of GoogleTest's command line for the tool to run
// one case at a time: --gtest_list_tests and --gtest_filter=A.b:C.d. No case tries zero. Each
// run appends the cases it ran to the file SIGN_CASES_LOG (unset: no log).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sign.h"

namespace {

struct Case {
    const char* name;
    int value;
    int sign;
};
const Case kCases[] = {{"Negative", -4, -1}, {"Positive", 9, 1}};

bool Selected(const std::string& filter, const char* name) {
    if (filter.empty()) {
        return true;
    }
    const std::string full = std::string("Sign.") + name;
    size_t start = 0;
    while (start <= filter.size()) {
        size_t end = filter.find(':', start);
        end = end == std::string::npos ? filter.size() : end;
        if (filter.compare(start, end - start, full) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            std::printf("Sign.\n");
            for (const Case& c : kCases) {
                std::printf("  %s\n", c.name);
            }
            return 0;
        }
        if (std::strncmp(argv[i], "--gtest_filter=", 15) == 0) {
            filter = argv[i] + 15;
        }
    }
    FILE* log = nullptr;
    if (const char* path = std::getenv("SIGN_CASES_LOG")) {
        log = std::fopen(path, "a");
    }
    int failed = 0;
    for (const Case& c : kCases) {
        if (!Selected(filter, c.name)) {
            continue;
        }
        if (log != nullptr) {
            std::fprintf(log, "Sign.%s\n", c.name);
        }
        if (Sign(c.value) != c.sign) {
            std::printf("Sign(%d) is %d, not %d\n", c.value, Sign(c.value), c.sign);
            failed = 1;
        }
    }
    if (log != nullptr) {
        std::fclose(log);
    }
    return failed;
}
