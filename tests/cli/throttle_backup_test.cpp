// The backup the dialog makes before its write, over a connection of its own.

#include "common/throttle_backup.h"

#include <cerrno>
#include <sys/stat.h>

#include "calibration/calibration_file.h"
#include "cli/cli_session.h"
#include "tests/cli/cli_harness.h"
#include "tests/cli/expected_dumps.h"

namespace {

using ThrottleBackup = CliDeviceTest;

// The backup runs over the session's already open link, and its file is compared as a whole with a
// fixed dump, so the pattern number 30 and the ratios set below have to stay in step with
// kDumpOfPattern30.
TEST_F(ThrottleBackup, SavesTheWholeMemoryWithTheCallersRatiosAndLeavesItUntouched) {
    const ParameterMemory memory = PatternMemory(30, 0xFACE0001);
    ASSERT_TRUE(AddThrottle("ostrel", memory));
    ThrottleSession session;
    std::string error;
    ASSERT_EQ(ConnectThrottle(session, "", &error), 1) << error;

    CalibrationRecord current = CalibrationRecordStartState();
    current.nIdle_Btn_Start_Ratio = 41;
    current.nIdle_Btn_Stop_Ratio = -7;
    current.Standard_DZ_T = 0x5A;
    // Kept so that the comparison after the backup shows any field of the caller's record that
    // changed, the planted 0x5A included.
    const CalibrationRecord before = current;

    std::string path;
    ASSERT_EQ(BackupThrottleMemory(session.link, current, &path, &error), 1) << error;
    EXPECT_EQ(current, before);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // serial 0xFACE0001 must give a name starting "FACE0001-", while the rest of the name is left
    // open.
    EXPECT_EQ(path.rfind(BackupDir() + "/FACE0001-", 0), 0u) << path;

    EXPECT_EQ(ReadFileText(path), WithCrLf(kDumpOfPattern30));

    // The connection is still usable afterwards, as the dialog's write needs it.
    CalibrationRecord again = CalibrationRecordStartState();
    EXPECT_EQ(ReadEeprom(session.link, again), 1);
}

TEST_F(ThrottleBackup, FailsWithAReasonAndNoFile) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(31, 2));
    ASSERT_TRUE(throttle);
    std::string path = "untouched", error;

    ThrottleSession closed; // never connected
    EXPECT_EQ(BackupThrottleMemory(closed.link, CalibrationRecordStartState(), &path, &error), 0);
    EXPECT_NE(error.find("no throttle is connected"), std::string::npos) << error;

    ThrottleSession session;
    ASSERT_EQ(ConnectThrottle(session, "", &error), 1) << error;
    // Silenced only after connecting, so that the connection succeeds and the failure comes from
    // the backup's own exchange with the throttle.
    VirtualThrottleSetMode(throttle, VirtualThrottleMode::Silent);
    EXPECT_EQ(BackupThrottleMemory(session.link, CalibrationRecordStartState(), &path, &error), 0);
    EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
    // Checked once for both failures: neither the closed link nor the silent throttle may change
    // the caller's path.
    EXPECT_EQ(path, "untouched");
    EXPECT_TRUE(BackupFiles().empty());

    // Null out-pointers are allowed.
    VirtualThrottleSetMode(throttle, VirtualThrottleMode::Normal);
    // No file existed before this call, so the count of one below belongs to it; it also shows
    // that the same session works again once the throttle answers.
    EXPECT_EQ(BackupThrottleMemory(session.link, CalibrationRecordStartState(), nullptr), 1);
    EXPECT_EQ(BackupFiles().size(), 1u);
}

TEST(DescribeOpenFailure, PointsToTheUdevRuleOnlyForMissingPermission) {
    struct Case {
        DWORD platformError;
        int accessErrno;
        const char* words;
    };
    // Either code can signal missing permission: the second row reports a missing file, yet EACCES
    // from the access check still leads to the udev advice. With ENOENT or 0 there, the other
    // errors lead to replugging.
    const Case cases[] = {
        {ERROR_ACCESS_DENIED, 0, "install the udev rule 70-talvek-throttle.rules"},
        {ERROR_FILE_NOT_FOUND, EACCES, "udevadm control --reload && udevadm trigger"},
        {ERROR_FILE_NOT_FOUND, 0, "unplug it, plug it in again and retry"},
        {ERROR_GEN_FAILURE, ENOENT, "unplug it, plug it in again and retry"},
    };
    for (const Case& c : cases) {
        std::string text = DescribeOpenFailure("/dev/hidraw7", ThrottleOpenResult::CreateFileFailed,
                                               c.platformError, c.accessErrno);
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        EXPECT_NE(text.find("/dev/hidraw7"), std::string::npos) << text;
    }
    // Both codes are 0 here, so the open result alone has to select this message.
    EXPECT_NE(DescribeOpenFailure("/dev/hidraw7", ThrottleOpenResult::CapsFailed, 0, 0)
                  .find("(Fail on HidP_GetCaps!)"),
              std::string::npos);
}

} // namespace
