#pragma once
// Runs talvek-cli in-process against virtual throttles in a private directory. Fake empty
// sysfs and /dev keep real devices out; the backup folder and working directory are private too.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/temp_dir.h"
#include "tools/virtual_throttle/virtual_throttle.h"

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Polls `condition` until it holds or `timeout` passes; generous, so a loaded machine only
// makes the test slower.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

std::string ReadFileText(const std::string& path);

// A parameter memory whose every byte differs from its neighbours', with the given serial.
ParameterMemory PatternMemory(uint8_t seed, uint32_t serial);

class CliDeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    VirtualThrottle* AddThrottle(const std::string& name, const ParameterMemory& memory,
                                 uint16_t productId = 0x0001);
    CliResult Run(std::vector<const char*> args);
    // With standard output going to `out` (such as /dev/full); result.out stays empty.
    CliResult RunInto(std::vector<const char*> args, FILE* out);
    // Output files of a command that runs on another thread, readable while it runs.
    CliResult RunWithStop(std::vector<const char*> args, const std::atomic<bool>& stop,
                          const std::string& outPath);
    std::string BackupDir() const { return m_temp / "state/talvek-calibration/backups"; }
    std::vector<std::string> BackupFiles() const;

    TempDir m_temp;
    std::vector<VirtualThrottle*> m_throttles;
    std::string m_oldCwd;
    std::optional<ScopedEnv> m_runtimeEnv;
    std::optional<ScopedEnv> m_stateEnv;
    std::optional<ScopedEnv> m_configEnv;     // the user's configuration folder: m_temp / "config"
    std::optional<ScopedEnv> m_configDirsEnv; // the machine's configuration folders
};

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Whether the throttle received any write request (command byte after the report ID).
inline bool WriteRequestsReceived(VirtualThrottle* throttle) {
    for (const ReceivedReport& report : VirtualThrottleReceived(throttle))
        if (report.bytes.size() > 1 && report.bytes[1] == VIRTUAL_THROTTLE_WRITE_COMMAND)
            return true;
    return false;
}
