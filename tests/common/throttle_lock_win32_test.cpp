// The Windows branch of the per-throttle lock and of the configuration folder.

#include <windows.h>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "common/throttle_lock.h"
#include "common/user_folders.h"

namespace {

TEST(ThrottleLockWin32, OneHolderAtATimeAndTheSecondIsToldWho) {
    // The process id in the name keeps two test runs on one machine from contending for the same
    // lock.
    const std::string device =
        "\\\\?\\hid#vid_1209&pid_0001#test-" + std::to_string(GetCurrentProcessId());
    ThrottleLock first;
    std::string error;
    ASSERT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, first, &error), 1) << error;

    ThrottleLock second;
    const auto start = std::chrono::steady_clock::now();
    // The lock is held, so this call has to wait out its 300 ms before it gives 0.
    EXPECT_EQ(AcquireThrottleLock(device, "TalvekCalibration", 300, second, &error), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    // The holder's name and process id are those of the first call, not of the caller that was
    // refused.
    EXPECT_NE(
        error.find("is in use by talvek-cli (pid " + std::to_string(GetCurrentProcessId()) + ")"),
        std::string::npos)
        << error;

    first.Release();
    // With no waiting time this succeeds only if Release gave the lock up at once.
    EXPECT_EQ(AcquireThrottleLock(device, "TalvekCalibration", 0, second, &error), 1) << error;
    EXPECT_NE(ThrottleLockFolder().find("\\TalvekCalibration\\locks"), std::string::npos);
}

TEST(UserConfigFolderWin32, IsTheRoamingApplicationDataFolder) {
    const std::string folder = UserConfigFolder();
    // 18 is the length of "\TalvekCalibration": the backslash and 17 letters. A shorter folder
    // would make the subtraction below wrap round.
    ASSERT_GE(folder.size(), 18u);
    EXPECT_EQ(folder.substr(folder.size() - 18), "\\TalvekCalibration");
    EXPECT_EQ(JoinFolderPath(folder, "talvek_calibration.txt"),
              folder + "\\talvek_calibration.txt");
}

} // namespace
