// The talvek-cli program itself: exit statuses, where messages go, and Ctrl-C in the monitor.

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/cli/cli_harness.h"

extern char** environ;

namespace {

struct Program {
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
};

// Where the program's standard output goes: a pipe we read, /dev/full, or a pipe whose reading
// end is already closed.
enum class Output { Pipe, Full, ClosedPipe };

Program Start(const std::vector<std::string>& args, Output output = Output::Pipe) {
    int outPipe[2], errPipe[2];
    Program program;
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return program;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == Output::Full)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    if (output == Output::ClosedPipe) {
        close(outPipe[0]);
        outPipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC); // for Finish to read and close
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<char*> argv;
    std::string path = TALVEK_CLI_PATH;
    argv.push_back(path.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&program.pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        program.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    program.outFd = outPipe[0];
    program.errFd = errPipe[0];
    return program;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return text;
}

CliResult Finish(Program& program) {
    CliResult result;
    result.out = ReadAll(program.outFd);
    result.err = ReadAll(program.errFd);
    int status = 0;
    if (program.pid > 0 && waitpid(program.pid, &status, 0) == program.pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

CliResult RunProgram(const std::vector<std::string>& args, Output output = Output::Pipe) {
    Program program = Start(args, output);
    EXPECT_GT(program.pid, 0);
    return Finish(program);
}

using CliProgram = CliDeviceTest;

TEST_F(CliProgram, ExitStatusesAndStreams) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* outStart; // empty: nothing on standard output
        const char* errStart; // empty: nothing on standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: talvek-cli", ""},
        {{"--version"}, 0, "talvek-cli 1.", ""},
        {{}, 2, "", "talvek-cli: no command given; see 'talvek-cli --help'\n"},
        {{"calibrate"}, 2, "", "talvek-cli: unknown command 'calibrate'"},
        {{"restore"}, 2, "", "talvek-cli: restore needs exactly one FILE"},
        {{"backups"}, 0, "No backups in ", ""},
        {{"dump"}, 1, "", "talvek-cli: no Corvix Ostrel throttle found"},
    };
    for (const Case& c : cases) {
        CliResult result = RunProgram(c.args);
        const std::string label = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(result.status, c.status) << label << ": " << result.err;
        if (*c.outStart == '\0') {
            EXPECT_EQ(result.out, "") << label;
        } else {
            EXPECT_EQ(result.out.rfind(c.outStart, 0), 0u) << label << ": " << result.out;
        }
        if (*c.errStart == '\0') {
            EXPECT_EQ(result.err, "") << label;
        } else {
            EXPECT_EQ(result.err.rfind(c.errStart, 0), 0u) << label << ": " << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
}

TEST_F(CliProgram, MonitorEndsCleanlyOnCtrlC) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(40, 0x40));
    ASSERT_TRUE(throttle);
    Program program = Start({"--device", VirtualThrottleSocketPath(throttle), "monitor", "--raw"});
    ASSERT_GT(program.pid, 0);
    ASSERT_TRUE(WaitFor([&] { return VirtualThrottleConnectionCount(throttle) > 0; }));
    VirtualAxes axes;
    axes.lt = 1234;
    VirtualThrottleSetAxes(throttle, axes);
    // Give the report a moment to arrive; the check below does not depend on it.
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    kill(program.pid, SIGINT);
    CliResult result = Finish(program);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(WaitFor([&] { return VirtualThrottleConnectionCount(throttle) == 0; }));
}

// A second Ctrl-C ends a restore at once, even with the throttle's memory half written; the
// program then says which backup puts it back. Answers held back 300 ms keep the restore in its
// write and read-back for a second at least after its write request came.
TEST_F(CliProgram, ASecondCtrlCDuringARestoreNamesTheBackup) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(41, 0x41));
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(RunProgram({"dump", file}).status, 0);
    ASSERT_EQ(VirtualThrottleSetAnswerDelay(throttle, 300), 1);
    VirtualThrottleClearReceived(throttle);

    Program program = Start({"restore", file});
    ASSERT_GT(program.pid, 0);
    const auto writeSent = [&] {
        for (const ReceivedReport& report : VirtualThrottleReceived(throttle))
            if (report.bytes.size() > 1 && report.bytes[1] == VIRTUAL_THROTTLE_WRITE_COMMAND)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(writeSent));
    kill(program.pid, SIGINT);
    WaitFor([] { return false; }, std::chrono::milliseconds(50));
    kill(program.pid, SIGINT);
    const std::string out = ReadAll(program.outFd);
    const std::string err = ReadAll(program.errFd);
    int status = 0;
    ASSERT_EQ(waitpid(program.pid, &status, 0), program.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    const std::vector<std::string> backups = BackupFiles();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(err, "talvek-cli: interrupted while writing " + file + " to the throttle at " +
                       VirtualThrottleSocketPath(throttle) +
                       "; it may hold part of it: run 'talvek-cli restore " + backups[0] +
                       "' to put back what it held before\n")
        << out;
}

// Output that cannot be written is a failure with one line on standard error, never a silent
// success; a closed pipe does not kill the program either.
TEST_F(CliProgram, StandardOutputThatCannotBeWrittenFails) {
    for (Output output : {Output::Full, Output::ClosedPipe}) {
        for (const char* command : {"--version", "--help", "backups"}) {
            const std::string label =
                std::string(command) + (output == Output::Full ? " > /dev/full" : " | closed");
            CliResult result = RunProgram({command}, output);
            EXPECT_EQ(result.status, 1) << label << ": " << result.err;
            EXPECT_EQ(result.err.rfind("talvek-cli: cannot write to standard output (", 0), 0u)
                << label << ": " << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
}

// The file size limit cuts a dump and a backup short, with SIGXFSZ as a shell leaves it (its
// default action ends the program): neither leaves a file behind, the old file stays as it
// was, nothing is written to the throttle, and the program says why.
TEST_F(CliProgram, ADumpOrBackupCutShortByTheFileSizeLimitLeavesNoFile) {
    const ParameterMemory memory = PatternMemory(41, 0x41);
    VirtualThrottle* throttle = AddThrottle("ostrel", memory);
    ASSERT_TRUE(throttle);
    const std::string device = VirtualThrottleSocketPath(throttle);
    const std::string whole = m_temp / "work/whole.txt";
    ASSERT_EQ(RunProgram({"--device", device, "dump", whole}).status, 0);
    const std::string keep = m_temp / "work/keep.txt";
    const std::string old(200, 'o');
    { std::ofstream(keep) << old; }
    VirtualThrottleClearReceived(throttle);

    const auto oldHandler = signal(SIGXFSZ, SIG_DFL);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 300; // room for the old file, not for a dump or a backup
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const CliResult dump = RunProgram({"--device", device, "dump", keep});
    const CliResult restore = RunProgram({"--device", device, "restore", whole});
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(dump.status, 1) << "ended by a signal: " << dump.err;
    EXPECT_EQ(dump.err, "talvek-cli: cannot save " + keep +
                            ": File too large; the old file was left as it was; check the free "
                            "space and the file size limit, and retry\n");
    EXPECT_EQ(ReadFileText(keep), old);
    std::vector<std::string> work;
    for (const auto& entry : std::filesystem::directory_iterator(m_temp / "work"))
        work.push_back(entry.path().filename().string());
    std::sort(work.begin(), work.end());
    EXPECT_EQ(work, (std::vector<std::string>{"keep.txt", "whole.txt"})) << "no temporary file";

    EXPECT_EQ(restore.status, 1) << "ended by a signal: " << restore.err;
    EXPECT_EQ(restore.err.rfind("talvek-cli: nothing was written: cannot write a backup file in " +
                                    BackupDir() + ": File too large;",
                                0),
              0u)
        << restore.err;
    std::vector<std::string> state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_temp / "state"))
        if (!entry.is_directory())
            state.push_back(entry.path().string());
    EXPECT_EQ(state, std::vector<std::string>{}) << "no backup, whole or not, and no temporary";
    EXPECT_EQ(VirtualThrottleGetMemory(throttle), memory);
}

} // namespace
