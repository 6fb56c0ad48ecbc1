// The per-throttle lock: one holder at a time, a second one told who holds it, and a lock
// folder that must be the user's own.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>

#include <gtest/gtest.h>

#include "common/throttle_lock.h"
#include "tests/cli/temp_dir.h"

namespace {

TEST(ThrottleLock, OneHolderAtATimeAndTheSecondIsToldWho) {
    TempDir temp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", temp.path().c_str());
    ThrottleLock first;
    std::string error;
    ASSERT_EQ(AcquireThrottleLock("/dev/hidraw3", "talvek-cli", 0, first, &error), 1) << error;
    EXPECT_TRUE(first.Held());

    ThrottleLock second;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AcquireThrottleLock("/dev/hidraw3", "TalvekCalibration", 300, second, &error), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300))
        << "it waits before it gives up";
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(error, "the throttle at /dev/hidraw3 is in use by talvek-cli (pid " +
                         std::to_string(getpid()) +
                         "), so nothing was done; wait for it to finish and retry");

    // Another throttle has its own lock.
    ThrottleLock other;
    EXPECT_EQ(AcquireThrottleLock("/dev/hidraw4", "TalvekCalibration", 0, other, &error), 1);

    first.Release();
    EXPECT_EQ(AcquireThrottleLock("/dev/hidraw3", "TalvekCalibration", 0, second, &error), 1)
        << error;
    EXPECT_NE(ThrottleLockFileName("/dev/hidraw3"), ThrottleLockFileName("/dev/hidraw4"));
    EXPECT_EQ(ThrottleLockFileName("/dev/hidraw3"), ThrottleLockFileName("/dev/hidraw3"));
}

// A lock file held by something else: only its first line is named, with control characters
// (C0 and C1 alike) shown as '?', and an empty one as "another program".
TEST(ThrottleLock, TheHolderNamedIsItsFirstLineWithoutControlCharacters) {
    TempDir temp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", temp.path().c_str());
    ThrottleLock lock;
    std::string error;
    ASSERT_EQ(AcquireThrottleLock("/dev/hidraw3", "talvek-cli", 0, lock, &error), 1) << error;
    lock.Release();
    const std::string path = temp / ("talvek-calibration/" + ThrottleLockFileName("/dev/hidraw3"));
    const struct {
        std::string written;
        const char* named;
    } cases[] = {
        {"evil\x1b[31m\xc2\x9b"
         "2J (pid 1)\nsecond line",
         "in use by evil?[31m?2J (pid 1), so"},
        {"", "in use by another program, so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const int holder = open(path.c_str(), O_RDWR | O_TRUNC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(write(holder, c.written.data(), c.written.size()),
                  static_cast<ssize_t>(c.written.size()));
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        EXPECT_EQ(AcquireThrottleLock("/dev/hidraw3", "talvek-cli", 0, lock, &error), 0);
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        close(holder);
    }
}

TEST(ThrottleLock, RefusesALockFolderThatIsNotTheUsersOwn) {
    TempDir temp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", temp.path().c_str());
    const std::string folder = temp / "talvek-calibration";
    ASSERT_EQ(ThrottleLockFolder(), folder);
    ASSERT_EQ(mkdir((temp / "elsewhere").c_str(), 0700), 0);
    struct Case {
        const char* said;
        void (*make)(const std::string& folder, const std::string& elsewhere);
    };
    const Case cases[] = {
        {" is open to other users (mode 0755)",
         [](const std::string& f, const std::string&) {
             ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
             ASSERT_EQ(chmod(f.c_str(), 0755), 0);
         }},
        {" is a symbolic link",
         [](const std::string& f, const std::string& elsewhere) {
             ASSERT_EQ(symlink(elsewhere.c_str(), f.c_str()), 0);
         }},
        {" belongs to another user (uid 4242)", [](const std::string& f, const std::string&) {
             ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
             ASSERT_EQ(chown(f.c_str(), 4242, 4242), 0);
         }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        if (std::string(c.said).find("another user") != std::string::npos && geteuid() != 0)
            continue; // only root can give a folder away
        c.make(folder, temp / "elsewhere");
        ThrottleLock lock;
        std::string error;
        EXPECT_EQ(AcquireThrottleLock("/dev/hidraw3", "talvek-cli", 0, lock, &error), 0);
        EXPECT_NE(error.find("the throttle lock folder " + folder + c.said), std::string::npos)
            << error;
        EXPECT_FALSE(lock.Held());
        unlink(folder.c_str());
        rmdir(folder.c_str());
    }
}

} // namespace
