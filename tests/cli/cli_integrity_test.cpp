// talvek-cli never reports wrong data as success: two programs on one throttle, memory answers
// among the axis reports, values that do not fit, and a dump that cannot be saved whole.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "cli/cli_system.h"
#include "common/throttle_lock.h"
#include "tests/cli/cli_harness.h"

namespace {

using CliIntegrity = CliDeviceTest;

// The virtual throttle gives every answer to every connection, as a real one does.
TEST_F(CliIntegrity, DumpsAndRestoresAtOnceNeverGiveWrongBytesOrAFalseMatch) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(21, 0x21));
    ASSERT_TRUE(throttle);
    const CliResult alone = Run({"dump"});
    ASSERT_EQ(alone.status, 0) << alone.err;

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CliResult results[2];
        std::thread first([&] { results[0] = Run({"dump"}); });
        std::thread second([&] { results[1] = Run({"dump"}); });
        first.join();
        second.join();
        for (const CliResult& result : results) {
            // A dump either waited its turn and is right, or says who held the throttle.
            if (result.status == 0)
                EXPECT_EQ(result.out, alone.out);
            else
                EXPECT_TRUE(Contains(result.err, "in use by talvek-cli (pid ")) << result.err;
        }
    }

    // Two restores of different files: each that says "matches" was read back alone.
    const std::string fileA = m_temp / "a.txt";
    const std::string fileB = m_temp / "b.txt";
    ASSERT_EQ(Run({"dump", fileA.c_str()}).status, 0);
    VirtualThrottleSetMemory(throttle, PatternMemory(42, 0x21));
    ASSERT_EQ(Run({"dump", fileB.c_str()}).status, 0);
    CliResult restores[2];
    std::thread first([&] { restores[0] = Run({"restore", fileA.c_str()}); });
    std::thread second([&] { restores[1] = Run({"restore", fileB.c_str()}); });
    first.join();
    second.join();
    const CliResult verifyA = Run({"verify", fileA.c_str()});
    const CliResult verifyB = Run({"verify", fileB.c_str()});
    EXPECT_NE(verifyA.status == 0, verifyB.status == 0) << "the throttle holds one of them";
    for (const CliResult& result : restores) {
        EXPECT_TRUE(result.status == 0 ? Contains(result.out, "the read-back matches")
                                       : Contains(result.err, "in use by talvek-cli (pid "))
            << result.out << result.err;
    }
}

TEST_F(CliIntegrity, AThrottleInUseByTheDialogIsLeftAloneAndItsHolderNamed) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(22, 0x22));
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
    { std::ofstream(m_temp / "work/old.txt") << "old content"; }
    VirtualThrottleClearReceived(throttle);

    ThrottleLock dialog;
    std::string error;
    ASSERT_EQ(AcquireThrottleLock(VirtualThrottleSocketPath(throttle), "TalvekCalibration", 0,
                                  dialog, &error),
              1)
        << error;
    const std::vector<std::vector<const char*>> commands = {
        {"dump", "old.txt"}, {"restore", file.c_str()}, {"verify", file.c_str()}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const CliResult result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(Contains(result.err,
                             "in use by TalvekCalibration (pid " + std::to_string(getpid()) + ")"))
            << result.err;
    }
    EXPECT_FALSE(WriteRequestsReceived(throttle));
    EXPECT_TRUE(BackupFiles().empty());
    EXPECT_EQ(ReadFileText(m_temp / "work/old.txt"), "old content");

    dialog.Release();
    EXPECT_EQ(Run({"verify", file.c_str()}).status, 0) << "free again";
}

TEST_F(CliIntegrity, MonitorPassesOverMemoryAnswers) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(23, 0x23));
    ASSERT_TRUE(throttle);
    VirtualAxes axes;
    axes.lt = 1000;
    axes.rt = 2000;
    axes.t = 3000;
    axes.sx = 4000;
    axes.sy = 5000;
    const std::string line = "LT=1000 RT=2000 T=3000 SX=4000 SY=5000";
    const std::string outPath = m_temp / "monitor.txt";
    std::atomic<bool> stop{false};
    CliResult monitorResult;
    std::thread monitor([&] { monitorResult = RunWithStop({"monitor", "--raw"}, stop, outPath); });
    EXPECT_TRUE(WaitFor([&] {
        VirtualThrottleSetAxes(throttle, axes);
        return Contains(ReadFileText(outPath), line);
    }));
    const CliResult dump = Run({"dump"});
    VirtualThrottleSetAxes(throttle, axes);
    EXPECT_TRUE(WaitFor([&] {
        const std::string text = ReadFileText(outPath);
        return std::count(text.begin(), text.end(), '\n') >= 2;
    }));
    stop = true;
    monitor.join();
    EXPECT_EQ(dump.status, 0) << dump.err;
    std::istringstream lines(monitorResult.out);
    int shown = 0;
    for (std::string text; std::getline(lines, text); ++shown)
        EXPECT_EQ(text, line) << "a memory answer shown as axes";
    EXPECT_GE(shown, 2);
}

TEST_F(CliIntegrity, RestoreAndVerifyRefuseValuesThatAreNoNumberOrDoNotFit) {
    const ParameterMemory memory = PatternMemory(24, 0x24);
    VirtualThrottle* throttle = AddThrottle("ostrel", memory);
    ASSERT_TRUE(throttle);
    const std::string dumpPath = m_temp / "whole.txt";
    ASSERT_EQ(Run({"dump", dumpPath.c_str()}).status, 0);
    const std::string whole = ReadFileText(dumpPath);
    VirtualThrottleClearReceived(throttle);

    struct Case {
        std::string statement; // appended on line 2 after a line of its own
        const char* words;
    };
    const Case cases[] = {
        // A NUL would end the value for the tolerant reading, which would then write 0x00.
        {std::string("TrimCenDZ = 0x0\0"
                     "3;",
                     18),
         "line 2: a statement holds the control character 0x00"},
        {"TrimCenDZ = 0x0\x01"
         "3;",
         "line 2: a statement holds the control character 0x01"},
        // The dump sets TrimCenDZ again further down: the later one would win unseen.
        {"TrimCenDZ = 3;", "TrimCenDZ is set a second time (first on line 2)"},
        {"TrimCenDZ = ;", "line 2: the value of TrimCenDZ is not a number from 0 to 255"},
        {"Center_Area = 99999999999;", "line 2: the value of Center_Area is not a number from 0 "
                                       "to 65535"},
        {"TrimCenDZ = 0x123456789ABCDEF10;", "line 2: the value of TrimCenDZ"},
        {"TrimCenDZ = 256;", "line 2: the value of TrimCenDZ"},
        {"Center_BM = 12abc;", "line 2: the value of Center_BM"},
        {"center_area = -1;", "line 2: the value of Center_Area"},
        {"Idle_Btn_Start\n =\n;", "line 2: the value of Idle_Btn_Start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        const std::string file = m_temp / "bad.txt";
        // The bad line first, so that the dump's own statements cannot mend it.
        { std::ofstream(file) << "// edited by hand\n" << c.statement << "\n" << whole; }
        for (const char* command : {"restore", "verify"}) {
            const CliResult result = Run({command, file.c_str()});
            EXPECT_EQ(result.status, 1);
            EXPECT_TRUE(Contains(result.err, c.words)) << result.err;
        }
    }
    EXPECT_FALSE(WriteRequestsReceived(throttle));
    EXPECT_TRUE(BackupFiles().empty());
    EXPECT_EQ(VirtualThrottleGetMemory(throttle), memory);

    // Sound forms still go through: hex of either case, blanks, the ratios' signed decimals.
    std::string edited;
    std::istringstream lines(whole);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("TrimCenDZ", 0) == 0) {
            std::ostringstream hex;
            hex << std::hex << int(memory[18]);
            line = " TrimCenDZ\t= 0X" + hex.str() + " ;";
        } else if (line.rfind("nIdle_Btn_Start_Ratio", 0) == 0) {
            line = "nIdle_Btn_Start_Ratio = -5;";
        }
        edited += line + "\n";
    }
    const std::string file = m_temp / "good.txt";
    { std::ofstream(file) << edited; }
    const CliResult verify = Run({"verify", file.c_str()});
    EXPECT_EQ(verify.status, 0) << verify.err;
}

// A file size limit stands in for a full disk: the dump cannot be written whole.
TEST_F(CliIntegrity, ADumpThatCannotBeSavedLeavesTheOldFileAsItWas) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(25, 0x25));
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "work/keep.txt";
    const std::string old(400, 'o');
    { std::ofstream(file) << old; }

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 300; // room for the messages, not for a dump
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const CliResult result = Run({"dump", "keep.txt"});
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "the old file was left as it was")) << result.err;
    EXPECT_EQ(ReadFileText(file), old);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(m_temp / "work"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"keep.txt"}) << "no temporary file stays";

    // Without the limit the dump replaces it, and keeps its permissions.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const CliResult ok = Run({"dump", "keep.txt"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(Contains(ReadFileText(file), "TrimCenDZ"));
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

} // namespace

namespace {

constexpr uid_t OTHER_USER = 4242;

// Runs `body` in a child process as another user: its exit status, or -1.
int AsOtherUser(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(OTHER_USER) != 0 || setuid(OTHER_USER) != 0)
            _exit(2);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A dump is never written through a link into a file the link's owner could not write: a link
// planted by another user in a shared folder, or a user's own link to a file not theirs to
// write, would otherwise have the dump replace that file.
TEST_F(CliIntegrity, ADumpIsNeverWrittenThroughALinkIntoAFileItsOwnerCouldNotWrite) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(26, 0x26));
    ASSERT_TRUE(throttle);
    // A shared folder as /tmp is: anyone may create, the sticky bit keeps names their owner's.
    const std::string shared = m_temp / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(m_temp.path().c_str(), 0711), 0);
    const std::string victim = m_temp / "victim.txt";
    { std::ofstream(victim) << "precious"; }
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);

    // Another user's link, followed by root's dump.
    const std::string planted = shared + "/dump.txt";
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), OTHER_USER, OTHER_USER), 0);
    const CliResult result = Run({"dump", planted.c_str()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "talvek-cli: cannot save " + planted +
                              ": it is a symbolic link of another user (uid 4242), which "
                              "talvek-cli does not write through; name a file of your own\n");
    EXPECT_EQ(ReadFileText(victim), "precious");

    // A user's own link to a file that user may not write, in a folder that user may write.
    const std::string own = m_temp / "own";
    ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
    ASSERT_EQ(chmod(own.c_str(), 0777), 0);
    const std::string rootsFile = own + "/roots.txt";
    { std::ofstream(rootsFile) << "precious"; }
    ASSERT_EQ(chmod(rootsFile.c_str(), 0644), 0);
    const std::string link = own + "/mine.txt";
    std::string error;
    EXPECT_EQ(AsOtherUser([&] {
                  return symlink(rootsFile.c_str(), link.c_str()) == 0 &&
                                 ReplaceFileContent(link, "replaced", &error) == 0 &&
                                 error.find("permission denied") != std::string::npos
                             ? 0
                             : 1;
              }),
              0)
        << "the dump was refused with a message";
    EXPECT_EQ(ReadFileText(rootsFile), "precious");

    // Through the user's own link to the user's own file, the file gets the dump.
    const std::string mineTarget = own + "/target.txt";
    ASSERT_EQ(AsOtherUser([&] {
                  std::ofstream(mineTarget) << "old";
                  const std::string ownLink = own + "/to-target.txt";
                  return symlink(mineTarget.c_str(), ownLink.c_str()) == 0 &&
                                 ReplaceFileContent(ownLink, "new", &error) == 1
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(ReadFileText(mineTarget), "new");
    struct stat info;
    ASSERT_EQ(lstat((own + "/to-target.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays";
}

} // namespace
