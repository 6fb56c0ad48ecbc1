// The talvek-cli program itself: exit statuses, where messages go, and Ctrl-C in the monitor.

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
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

// `closedFd` (0, 1 or 2) is closed in the program from its start, as `<&-`, `>&-` or `2>&-`.
Program Start(const std::vector<std::string>& args, Output output = Output::Pipe,
              int closedFd = -1) {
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
    if (closedFd >= 0)
        posix_spawn_file_actions_addclose(&actions, closedFd);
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

CliResult RunProgram(const std::vector<std::string>& args, Output output = Output::Pipe,
                     int closedFd = -1) {
    Program program = Start(args, output, closedFd);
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
// program then says which backup puts it back, with the file's name shown as in every other
// message: escapes, BEL and bidirectional controls as '?'. Answers held back 300 ms keep the
// restore in its write and read-back for a second at least after its write request came.
TEST_F(CliProgram, ASecondCtrlCDuringARestoreNamesTheBackup) {
    struct Case {
        const char* name;  // the restored file, in the temporary folder
        const char* shown; // how the notice shows it
    };
    const Case cases[] = {
        {"saved.txt", "saved.txt"},
        {"saved\x1b]0;x\x07\x1b[2J\xe2\x80\xae.txt", "saved?]0;x??[2J?.txt"},
    };
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(41, 0x41));
    ASSERT_TRUE(throttle);
    for (const Case& c : cases) {
        const std::string file = m_temp / c.name;
        ASSERT_EQ(RunProgram({"dump", file}).status, 0) << c.shown;
        ASSERT_EQ(VirtualThrottleSetAnswerDelay(throttle, 300), 1);
        VirtualThrottleClearReceived(throttle);
        const std::vector<std::string> backupsBefore = BackupFiles();

        Program program = Start({"restore", file});
        ASSERT_GT(program.pid, 0);
        ASSERT_TRUE(WaitFor([&] { return WriteRequestsReceived(throttle); })) << c.shown;
        kill(program.pid, SIGINT);
        WaitFor([] { return false; }, std::chrono::milliseconds(50));
        kill(program.pid, SIGINT);
        const std::string out = ReadAll(program.outFd);
        const std::string err = ReadAll(program.errFd);
        int status = 0;
        ASSERT_EQ(waitpid(program.pid, &status, 0), program.pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        std::vector<std::string> backups = BackupFiles();
        ASSERT_EQ(backups.size(), backupsBefore.size() + 1) << c.shown;
        const auto made = std::find_if(backups.begin(), backups.end(), [&](const std::string& b) {
            return std::find(backupsBefore.begin(), backupsBefore.end(), b) == backupsBefore.end();
        });
        ASSERT_NE(made, backups.end());
        EXPECT_EQ(err, "talvek-cli: interrupted while writing " + std::string(m_temp / c.shown) +
                           " to the throttle at " + VirtualThrottleSocketPath(throttle) +
                           "; it may hold part of it: run 'talvek-cli restore " + *made +
                           "' to put back what it held before\n")
            << out;
        ASSERT_EQ(VirtualThrottleSetAnswerDelay(throttle, 0), 1);
        // The next case starts from a throttle that holds its memory whole again.
        VirtualThrottleSetMemory(throttle, PatternMemory(41, 0x41));
    }
}

// A Ctrl-C or SIGTERM while restore reads the throttle for its backup, before any write
// request, stops it there: the throttle holds what it held, no write request reached it, and
// the status is the signal's as a shell gives it. The throttle keeps its answers back until the
// signal has been sent, so the restore is surely in its backup read when it comes; without a
// signal the same restore writes the file.
TEST_F(CliProgram, ASignalBeforeTheWriteStopsTheRestoreWithNothingWritten) {
    struct Case {
        int signalNumber; // 0: none
        int status;
    };
    const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {0, 0}};
    const ParameterMemory inFile = PatternMemory(50, 0x50);
    const ParameterMemory held = PatternMemory(90, 0x50);
    VirtualThrottle* throttle = AddThrottle("ostrel", inFile);
    ASSERT_TRUE(throttle);
    const std::string device = VirtualThrottleSocketPath(throttle);
    const std::string file = m_temp / "work/calibration.txt";
    ASSERT_EQ(RunProgram({"dump", file}).status, 0);
    for (const Case& c : cases) {
        const std::string label = c.signalNumber == 0 ? "no signal" : strsignal(c.signalNumber);
        VirtualThrottleSetMemory(throttle, held);
        VirtualThrottleClearReceived(throttle);
        VirtualThrottleHoldAnswers(throttle, true);
        Program program = Start({"restore", file});
        ASSERT_GT(program.pid, 0);
        const bool reading = WaitFor([&] { return !VirtualThrottleReceived(throttle).empty(); });
        if (c.signalNumber != 0)
            kill(program.pid, c.signalNumber);
        VirtualThrottleHoldAnswers(throttle, false);
        ASSERT_TRUE(reading) << label;
        const CliResult result = Finish(program);

        EXPECT_EQ(result.status, c.status) << label << ": " << result.err;
        if (c.signalNumber != 0) {
            EXPECT_EQ(result.err, "talvek-cli: interrupted before anything was written: the "
                                  "throttle at " +
                                      device + " was left as it was; run the restore of " + file +
                                      " again to write it\n")
                << label;
            EXPECT_FALSE(WriteRequestsReceived(throttle)) << label;
            EXPECT_EQ(VirtualThrottleGetMemory(throttle), held) << label;
        } else {
            EXPECT_EQ(result.err, "") << label;
            EXPECT_TRUE(WriteRequestsReceived(throttle)) << label;
            EXPECT_NE(VirtualThrottleGetMemory(throttle), held) << label;
        }
    }
}

// A standard descriptor closed at the start (`<&-`, `>&-`, `2>&-`) is never taken by the
// throttle: the throttle receives its requests and nothing else, whatever the program has to
// say. A dump to a closed standard output fails, and says so where it can.
TEST_F(CliProgram, AClosedStandardDescriptorNeverReachesTheThrottle) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(60, 0x60));
    ASSERT_TRUE(throttle);
    const std::string device = VirtualThrottleSocketPath(throttle);
    const std::string saved = m_temp / "work/saved.txt";
    ASSERT_EQ(RunProgram({"dump", saved}).status, 0);
    const std::string other = m_temp / "work/other.txt";
    {
        // Differs from the throttle: verify has a failure to tell.
        VirtualThrottle* second = AddThrottle("other", PatternMemory(61, 0x60));
        ASSERT_TRUE(second);
        ASSERT_EQ(RunProgram({"--device", VirtualThrottleSocketPath(second), "dump", other}).status,
                  0);
        VirtualThrottleUnplug(second);
    }
    const std::string dumpToOutput = "talvek-cli: cannot write the dump to standard output; "
                                     "check where it goes and retry\n";
    struct Case {
        int closedFd;
        std::vector<std::string> args;
        int status;
        const char* errStart; // what standard error starts with (unchecked with 2 closed)
        bool writes;          // whether the throttle gets write requests
    };
    const Case cases[] = {
        {0, {"dump"}, 0, "", false},
        {0, {"restore", saved}, 0, "", true},
        {1, {"dump"}, 1, dumpToOutput.c_str(), false},
        {1, {"dump", "-"}, 1, dumpToOutput.c_str(), false},
        {1,
         {"dump", m_temp / "work/dumped.txt"},
         1,
         "talvek-cli: cannot write to standard output (Bad file descriptor)",
         false},
        {1, {"verify", other}, 1, "talvek-cli: the parameter memory of ", false},
        {1,
         {"restore", saved},
         1,
         "talvek-cli: nothing was written: cannot write to standard output (Bad file descriptor)",
         false},
        {2, {"dump"}, 0, "", false},
        {2, {"verify", other}, 1, "", false},
        {2, {"restore", saved}, 0, "", true},
    };
    for (const Case& c : cases) {
        std::string label = "fd " + std::to_string(c.closedFd) + " closed:";
        for (const std::string& arg : c.args)
            label += " " + arg;
        VirtualThrottleClearReceived(throttle);
        std::vector<std::string> args = {"--device", device};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult result = RunProgram(args, Output::Pipe, c.closedFd);

        EXPECT_EQ(result.status, c.status) << label << ": " << result.err;
        if (c.closedFd != 2) {
            EXPECT_EQ(result.err.rfind(c.errStart, 0), 0u) << label << ": " << result.err;
            EXPECT_EQ(result.err.empty(), *c.errStart == '\0') << label << ": " << result.err;
        }
        if (c.closedFd == 1) {
            EXPECT_EQ(result.out, "") << label;
        }
        const std::vector<ReceivedReport> received = VirtualThrottleReceived(throttle);
        EXPECT_FALSE(received.empty()) << label;
        for (const ReceivedReport& report : received) {
            const bool request = report.bytes.size() == 64 &&
                                 report.bytes[0] == VIRTUAL_THROTTLE_REQUEST_REPORT_ID &&
                                 (report.bytes[1] == VIRTUAL_THROTTLE_READ_COMMAND ||
                                  report.bytes[1] == VIRTUAL_THROTTLE_WRITE_COMMAND);
            EXPECT_TRUE(request) << label << ": a message of " << report.bytes.size()
                                 << " bytes starting "
                                 << std::string(report.bytes.begin(),
                                                report.bytes.begin() +
                                                    std::min<size_t>(report.bytes.size(), 24));
        }
        EXPECT_EQ(WriteRequestsReceived(throttle), c.writes) << label;
    }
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
