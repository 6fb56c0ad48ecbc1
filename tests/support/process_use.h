#pragma once
// What this test process holds and has used, for tests that a call leaves no descriptor open or
// waits without spinning. Linux only (/proc and the thread's CPU clock).

#include <ctime>
#include <filesystem>
#include <iterator>

// How many descriptors the process has open now.
inline long OpenDescriptors() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
}

// The processor time the calling thread has used, in seconds.
inline double ThreadCpuSeconds() {
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
