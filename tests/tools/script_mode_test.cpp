// The program's scripted mode: commands on standard input, one answer line each on stdout.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tools/vhid_test_client.h"
#include "tools/virtual_throttle/script_commands.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child gets
// the test's own environment.
extern char** environ;

namespace {

// Each test gets a fresh directory for the socket, the memory files and the redirected input and
// output, so tests running side by side do not collide.
class ScriptModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vthrottle-script-XXXXXX";
        m_dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Runs the program with `commands` on standard input; returns its output lines.
    std::vector<std::string> RunProgram(const std::vector<std::string>& args,
                                        const std::string& commands, int* exit_status) {
        std::string input = m_dir + "/input.txt", output = m_dir + "/output.txt";
        // The stream closes at the end of the statement, so all commands are on disk before the
        // child starts. The child meets end of input after the last one, which ends a script that
        // has no quit.
        std::ofstream(input) << commands;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 0 and 1 are opened on the files in the child only. Standard error is not
        // redirected, so error text printed there never appears in the returned lines.
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> all = {VIRTUAL_THROTTLE_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        // argv points into the strings of `all`, so it is built once `all` has its final size; a
        // later insertion could move the strings and leave the pointers dangling.
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // Waiting for the exit means the output file is complete when it is read below. A child
        // ended by a signal is reported as -1, apart from any real exit code.
        waitpid(pid, &status, 0);
        *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(output);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::string m_dir;
};

TEST_F(ScriptModeTest, AnswersEachCommandOnItsOwnLine) {
    std::string memory_file = m_dir + "/memory.txt";
    // Twenty lines give seventeen answers: the blank line, the comment and the status after quit
    // get none. With the ready line that makes the eighteen expected. Errors do not stop the
    // script, and the refused "mode loud" leaves wrong-id in force, as both status answers show.
    std::string commands = "axes 1 2 0x8000 65535 0\n"
                           "axes\n"
                           "\n"
                           "# a comment gets no answer\n"
                           "axes 1 2 3\n"
                           "mode wrong-id\n"
                           "mode loud\n"
                           "delay-answers 250\n"
                           "delay-answers 60001\n"
                           "hold-answers\n"
                           "release-answers\n"
                           "status\n"
                           "save " +
                           memory_file +
                           "\n"
                           "unplug\n"
                           "status\n"
                           "plug\n"
                           "burst 3\n"
                           "bogus\n"
                           "quit\n"
                           "status\n";
    int status = -1;
    std::vector<std::string> lines =
        RunProgram({"--script", "--dir", m_dir, "--name", "scripted"}, commands, &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> expected = {
        "ready " + m_dir + "/scripted.sock",
        "ok",
        "ok 1 2 32768 65535 0",
        "error: axes takes five values: SX SY T RT LT",
        "ok",
        "error: mode takes normal, silent, wrong-id, short, twice, lagging or foreign",
        "ok",
        "error: delay-answers takes milliseconds 0..60000",
        "ok",
        "ok",
        "ok plugged connections 0 mode wrong-id rate 0",
        "ok",
        "ok",
        "ok unplugged connections 0 mode wrong-id rate 0",
        "ok",
        "ok",
        "error: unknown command \"bogus\"; try help",
        "ok",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(std::filesystem::exists(memory_file));
    // The program must remove its socket on the way out; the saved memory file stays.
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/scripted.sock"));
}

TEST_F(ScriptModeTest, StartsWithTheMemoryFileAndShortReports) {
    std::string memory_file = m_dir + "/memory.txt";
    std::ofstream(memory_file) << "# test memory\n" << std::string(62 * 3, ' ') << "\n";
    std::string bytes;
    // Alternating values with a space between bytes but none at the end, the exact form in which
    // dump prints them, so the answer can be compared as a whole.
    for (int i = 0; i < 63; ++i)
        bytes += (i ? " " : "") + std::string(i % 2 ? "AB" : "0C");
    std::ofstream(memory_file) << bytes << "\n";
    int status = -1;
    std::vector<std::string> lines =
        RunProgram({"--script", "--dir", m_dir, "--memory", memory_file, "--input-length", "11",
                    "--output-length", "10"},
                   "dump\nload " + m_dir + "/missing.txt\n", &status);
    // The script has no quit and its last command fails, yet end of input still counts as a normal
    // exit.
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "ok " + bytes);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(lines[2].rfind("error: Cannot open the memory file", 0), 0u) << lines[2];
}

TEST_F(ScriptModeTest, BadStartOptionsFailWithAReason) {
    const std::vector<std::vector<std::string>> cases = {
        {"--input-length", "4"}, {"--output-length", "x"},
        {"--name", "bad/name"},  {"--memory", "/nonexistent/memory.txt"},
        {"--frobnicate", "1"},   {"--rate"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> all = {"--script", "--dir", m_dir};
        // The bad option follows valid ones, so it alone can cause the failure. The last case
        // leaves --rate without a value.
        all.insert(all.end(), args.begin(), args.end());
        int status = 0;
        std::vector<std::string> lines = RunProgram(all, "quit\n", &status);
        EXPECT_NE(status, 0);
        EXPECT_TRUE(lines.empty()); // the reason goes to standard error
    }
}

// The commands drive the same device a host sees.
TEST(ScriptCommands, DriveTheDeviceAHostSees) {
    char pattern[] = "/tmp/vthrottle-commands-XXXXXX";
    std::string dir = mkdtemp(pattern);
    VirtualThrottleOptions options;
    options.directory = dir;
    VirtualThrottle* device = VirtualThrottleCreate(options);
    ASSERT_NE(device, nullptr);
    int fd = ConnectVirtualHid(VirtualThrottleSocketPath(device));
    ASSERT_GE(fd, 0);
    // The hello arrives first on a new connection and must be taken off the socket, or the next
    // receive would return it in place of the report.
    ASSERT_EQ(ReceiveMessage(fd).status, ReceiveStatus::Message); // hello

    std::string reply;
    // Axis values are sent high byte first. The first value lands at bytes 16 and 17, the fifth at
    // 16 + 4 * 2 = 24 and 25.
    RunScriptCommand(device, "axes 0x0102 0 0 0 0x0304", reply);
    Received report = ReceiveMessage(fd);
    ASSERT_EQ(report.bytes.size(), 64u);
    EXPECT_EQ(report.bytes[16], 0x01);
    EXPECT_EQ(report.bytes[17], 0x02);
    EXPECT_EQ(report.bytes[24], 0x03);
    EXPECT_EQ(report.bytes[25], 0x04);

    // The first request stores 0x99 in memory byte 18, which the dump below confirms; the second
    // one is answered.
    std::vector<uint8_t> request(64, 0);
    request[0] = 0x01;
    request[1] = 0x03;
    request[2] = 18;
    request[3] = 1;
    request[4] = 0x99;
    ASSERT_TRUE(SendMessage(fd, request));
    request[1] = 0x04;
    request[3] = 0x80;
    request[4] = 0;
    ASSERT_TRUE(SendMessage(fd, request));
    // The answer to the second request shows that the device has taken in both, so the commands
    // below do not race with it.
    ASSERT_EQ(ReceiveMessage(fd).bytes[0], 0x02);
    RunScriptCommand(device, "received", reply);
    // The count covers both requests, and the bytes are those of the latest; 18 prints as 12 in
    // hex.
    EXPECT_EQ(reply.rfind("ok 2 01 04 12 80 00", 0), 0u) << reply;
    RunScriptCommand(device, "dump", reply);
    // After "ok " each byte takes three characters, so byte 18 starts at 3 + 54 = 57.
    EXPECT_EQ(reply.substr(3 + 18 * 3, 2), "99") << reply;

    RunScriptCommand(device, "unplug", reply);
    EXPECT_EQ(ReceiveMessage(fd).status, ReceiveStatus::Closed);
    close(fd);
    VirtualThrottleDestroy(device);
    std::filesystem::remove_all(dir);
}

} // namespace
