/*
 * Drives the command line program inside the test process and captures what it prints. SetUp
 * points the environment, the device roots and the working directory into a temporary folder, and
 * this has to happen before a command runs, since all of these are process-wide. The run methods
 * share one helper and differ in where standard output goes and who controls the stop flag.
 * TearDown destroys the virtual throttles and undoes the redirection.
 */
#include "tests/cli/cli_harness.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "cli/talvek_cli.h"
#include "platform/linux/platform_testing.h"

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // Past the deadline the condition gets one last check, so a change during the final sleep
        // still counts. It may therefore run again after the timeout, which matters when it has
        // side effects.
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A file that cannot be opened gives an empty string, so callers can poll a path before it exists.
std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Byte i is seed + 7 * i modulo 256, then bytes 3 to 6 take the serial, high byte first. With seed
// 21 and serial 0x21, byte 18 is 147 and bytes 3 to 6 are 0, 0, 0, 0x21.
ParameterMemory PatternMemory(uint8_t seed, uint32_t serial) {
    ParameterMemory memory;
    for (int i = 0; i < EEPROM_SIZE; ++i)
        memory[i] = static_cast<uint8_t>(seed + 7 * i);
    memory[3] = static_cast<uint8_t>(serial >> 24);
    memory[4] = static_cast<uint8_t>(serial >> 16);
    memory[5] = static_cast<uint8_t>(serial >> 8);
    memory[6] = static_cast<uint8_t>(serial);
    return memory;
}

void CliDeviceTest::SetUp() {
    ASSERT_FALSE(m_temp.path().empty());
    for (const char* dir : {"run", "state", "config", "sys", "dev", "work"})
        ASSERT_EQ(mkdir((m_temp / dir).c_str(), 0700), 0);
    m_runtimeEnv.emplace("XDG_RUNTIME_DIR", (m_temp / "run").c_str());
    m_stateEnv.emplace("XDG_STATE_HOME", (m_temp / "state").c_str());
    m_configEnv.emplace("XDG_CONFIG_HOME", (m_temp / "config").c_str());
    // Nor the machine's (/etc/xdg/talvek-calibration): m_temp / "machine", made by a test.
    m_configDirsEnv.emplace("XDG_CONFIG_DIRS", (m_temp / "machine").c_str());
    PlatformSetTestRoots((m_temp / "sys").c_str(), (m_temp / "dev").c_str());
    // Dumps look for the dialog's defaults file in the working directory.
    m_oldCwd = std::filesystem::current_path().string();
    ASSERT_EQ(chdir((m_temp / "work").c_str()), 0);
}

void CliDeviceTest::TearDown() {
    for (VirtualThrottle* throttle : m_throttles)
        VirtualThrottleDestroy(throttle);
    m_throttles.clear();
    PlatformSetTestRoots(nullptr, nullptr);
    // Empty when SetUp stopped at a failed assertion before saving it; TearDown runs even then.
    if (!m_oldCwd.empty()) {
        EXPECT_EQ(chdir(m_oldCwd.c_str()), 0);
    }
    m_configEnv.reset();
    m_stateEnv.reset();
    m_runtimeEnv.reset();
}

VirtualThrottle* CliDeviceTest::AddThrottle(const std::string& name, const ParameterMemory& memory,
                                            uint16_t productId) {
    VirtualThrottleOptions options;
    options.name = name;
    options.memory = memory;
    options.use_memory = true;
    options.product_id = productId;
    std::string error;
    VirtualThrottle* throttle = VirtualThrottleCreate(options, &error);
    // Not fatal, so the caller can get null and has to check. A throttle that was created is
    // destroyed in TearDown, not by the test.
    EXPECT_NE(throttle, nullptr) << error;
    if (throttle != nullptr)
        m_throttles.push_back(throttle);
    return throttle;
}

namespace {

CliResult RunCli(std::vector<const char*> args, FILE* out, FILE* err,
                 const std::atomic<bool>& stop) {
    args.insert(args.begin(), "talvek-cli");
    CliResult result;
    result.status = RunTalvekCli(static_cast<int>(args.size()), args.data(), out, err, stop);
    fflush(out);
    fflush(err);
    return result;
}

std::string ReadStream(FILE* stream) {
    std::string text;
    rewind(stream);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, got);
    return text;
}

} // namespace

CliResult CliDeviceTest::Run(std::vector<const char*> args) {
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    // Set from the start, so a command that runs until stopped, such as monitor, is not left
    // waiting. Flag and streams are local, which lets tests call this from two threads at once.
    std::atomic<bool> stop{true};
    CliResult result = RunCli(args, out, err, stop);
    result.out = ReadStream(out);
    result.err = ReadStream(err);
    fclose(out);
    fclose(err);
    return result;
}

// The caller keeps ownership of `out`, which is flushed but not closed here.
CliResult CliDeviceTest::RunInto(std::vector<const char*> args, FILE* out) {
    FILE* err = tmpfile();
    std::atomic<bool> stop{true};
    CliResult result = RunCli(args, out, err, stop);
    result.err = ReadStream(err);
    fclose(err);
    return result;
}

CliResult CliDeviceTest::RunWithStop(std::vector<const char*> args, const std::atomic<bool>& stop,
                                     const std::string& outPath) {
    // A named file rather than tmpfile(), so another thread can read the output by path meanwhile.
    FILE* out = fopen(outPath.c_str(), "w");
    FILE* err = tmpfile();
    CliResult result = RunCli(args, out, err, stop);
    fclose(out);
    result.out = ReadFileText(outPath);
    result.err = ReadStream(err);
    fclose(err);
    return result;
}

std::vector<std::string> CliDeviceTest::BackupFiles() const {
    std::vector<std::string> names;
    // With an error code a missing backup folder yields an empty list instead of an exception.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(BackupDir(), ignored))
        names.push_back(entry.path().string());
    // Directory order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}
