// Standard descriptors that a program was started without are filled before anything is
// opened: reads give end of file, writes fail as on the closed descriptor, and the next file
// opened takes a number above 2.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <vector>

#include "common/standard_streams.h"

#ifndef _WIN32

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `check` in a child process with the descriptors of `closed` closed first, and returns
// its exit status: 0 when every check held, else the number of the first that failed.
int InChildWithClosed(const std::vector<int>& closed, int (*check)(const std::vector<int>&)) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (int fd : closed)
            close(fd);
        _exit(check(closed));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool IsNullDevice(int fd) {
    struct stat opened, null;
    return fstat(fd, &opened) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(opened.st_mode) &&
           opened.st_rdev == null.st_rdev;
}

int CheckFilled(const std::vector<int>& closed) {
    if (OpenClosedStandardDescriptors() != 1)
        return 10;
    for (int fd : closed) {
        if (!IsNullDevice(fd))
            return 20 + fd;
        char byte = 'x';
        if (read(fd, &byte, 1) != 0)
            return 30 + fd;
        errno = 0;
        if (write(fd, "x", 1) != -1 || errno != EBADF)
            return 40 + fd;
    }
    const int next = open("/dev/null", O_RDONLY);
    if (next <= 2)
        return 50;
    return 0;
}

// Open descriptors are left as they were: a pipe stays a pipe.
int CheckUntouched(const std::vector<int>&) {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], 1) != 1)
        return 60;
    if (OpenClosedStandardDescriptors() != 1)
        return 61;
    if (write(1, "y", 1) != 1)
        return 62;
    char byte = 0;
    if (read(ends[0], &byte, 1) != 1 || byte != 'y')
        return 63;
    return 0;
}

TEST(StandardStreams, ClosedDescriptorsAreFilledWithTheNullDevice) {
    const std::vector<std::vector<int>> cases = {
        {0}, {1}, {2}, {0, 1}, {1, 2}, {0, 2}, {0, 1, 2},
    };
    for (const std::vector<int>& closed : cases) {
        std::string label;
        for (int fd : closed)
            label += std::to_string(fd) + " ";
        EXPECT_EQ(InChildWithClosed(closed, CheckFilled), 0) << "closed: " << label;
    }
    EXPECT_EQ(InChildWithClosed({}, CheckUntouched), 0);
}

} // namespace

#else

#include <io.h>

namespace {

// In this process: each descriptor is closed, filled and put back, one at a time.
TEST(StandardStreams, ClosedDescriptorsAreFilledWithTheNullDevice) {
    for (int fd : {0, 2}) {
        const int saved = _dup(fd);
        ASSERT_GE(saved, 0);
        ASSERT_EQ(_close(fd), 0);
        const int filled = OpenClosedStandardDescriptors();
        const intptr_t handle = _get_osfhandle(fd);
        char byte = 'x';
        const int got = _read(fd, &byte, 1);
        const int wrote = _write(fd, "x", 1);
        const int next = _open("NUL", _O_RDONLY);
        _dup2(saved, fd);
        _close(saved);
        if (next >= 0)
            _close(next);
        EXPECT_EQ(filled, 1) << fd;
        EXPECT_NE(handle, -1) << fd;
        EXPECT_EQ(got, 0) << fd;
        EXPECT_EQ(wrote, -1) << fd;
        EXPECT_GT(next, 2) << fd;
    }
}

} // namespace

#endif
