// talvek-cli against virtual throttles: discovery, the three memory commands, backups and the
// failures a user meets.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "calibration/calibration_file.h"
#include "cli/cli_commands.h"
#include "cli/interrupt_notice.h"
#include "tests/calibration/fifo_rescue.h"
#include "tests/cli/cli_harness.h"
#include "tests/cli/expected_dumps.h"
#include "tests/platform/fake_vhid_device.h"
#include "tests/wizard/complete_defaults.h"

namespace {

// What a signal that ended the program now would print of a half-written memory.
std::string ArmedInterruptNotice(const std::string& folder) {
    const std::string path = folder + "/notice.txt";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    WriteInterruptNotice();
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fd);
    const std::string text = ReadFileText(path);
    unlink(path.c_str());
    return text;
}

// A command's failure: the status, nothing on standard output and one line on standard error.
void ExpectOneLineFailure(const CliResult& result, int status, const std::string& words) {
    EXPECT_EQ(result.status, status);
    EXPECT_TRUE(Contains(result.err, words)) << result.err;
    EXPECT_EQ(result.err.rfind("talvek-cli: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// Bytes 18..62 as a restore leaves them: 19, 25 and 49 hold no parameter and come out 0.
void ExpectRestoredFrom(const ParameterMemory& now, const ParameterMemory& original) {
    for (int i = EEPROM_WRITE_FIRST; i < EEPROM_SIZE; ++i) {
        if (i == 19 || i == 25 || i == 49)
            continue;
        EXPECT_EQ(now[i], original[i]) << "byte " << i;
    }
}

using CliDevice = CliDeviceTest;

TEST_F(CliDevice, ListShowsThrottlesAndWithAllEveryGameController) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(1, 0x11));
    VirtualThrottle* other = AddThrottle("other-stick", PatternMemory(2, 0x22), 0x7777);
    ASSERT_TRUE(throttle && other);
    const std::string throttlePath = VirtualThrottleSocketPath(throttle);
    const std::string otherPath = VirtualThrottleSocketPath(other);

    CliResult plain = Run({"list"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, throttlePath + "  1209:0001  Corvix Ostrel Throttle\n");

    CliResult all = Run({"list", "--all"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_TRUE(Contains(all.out, throttlePath + "  1209:0001  ")) << all.out;
    EXPECT_TRUE(Contains(all.out, otherPath + "  1209:7777  ")) << all.out;
}

TEST_F(CliDevice, DumpWritesTheDialogsFormatToAFileOrStandardOutput) {
    const ParameterMemory memory = PatternMemory(3, 0x00C0FFEE);
    ASSERT_TRUE(AddThrottle("ostrel", memory));

    CliResult toStdout = Run({"dump"});
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, WithCrLf(kDumpOfPattern3));

    const std::string file = m_temp / "dump.txt";
    CliResult toFile = Run({"dump", file.c_str()});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(ReadFileText(file), WithCrLf(kDumpOfPattern3));

    ExpectOneLineFailure(Run({"dump", (m_temp / "no-such-folder/dump.txt").c_str()}), 1,
                         "its folder does not exist");
}

// As the dialog: the working folder's defaults file first, else the one in the user's
// configuration folder, else the machine's ($XDG_CONFIG_DIRS); without any the record's start
// ratios (33 and 66).
TEST_F(CliDevice, DumpTakesTheRatiosFromTheDefaultsFileLikeTheDialog) {
    const ParameterMemory memory = PatternMemory(4, 0x44);
    ASSERT_TRUE(AddThrottle("ostrel", memory));
    CliResult result = Run({"dump"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "nIdle_Btn_Start_Ratio = 33;\r\n")) << result.out;

    const std::filesystem::path machineFolder = m_temp / "machine/talvek-calibration";
    std::filesystem::create_directories(machineFolder);
    {
        std::ofstream(machineFolder / "talvek_calibration.txt")
            << CompleteDefaults("nIdle_Btn_Start_Ratio = 35;");
    }
    result = Run({"dump"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "nIdle_Btn_Start_Ratio = 35;\r\n")) << result.out;

    const std::filesystem::path configFolder = m_temp / "config/talvek-calibration";
    std::filesystem::create_directories(configFolder);
    {
        std::ofstream(configFolder / "talvek_calibration.txt")
            << CompleteDefaults("nIdle_Btn_Start_Ratio = 30;");
    }
    result = Run({"dump"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "nIdle_Btn_Start_Ratio = 30;\r\n")) << result.out;

    {
        std::ofstream("talvek_calibration.txt")
            << CompleteDefaults("nIdle_Btn_Start_Ratio = 25;\r\nSerialNum = 9;");
    }
    result = Run({"dump"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "nIdle_Btn_Start_Ratio = 25;\r\n")) << result.out;
    EXPECT_TRUE(Contains(result.out, "SerialNum      = 0x00000044;")) << result.out;

    // A file the dialog would not load gives nothing here either.
    { std::ofstream("talvek_calibration.txt") << "nIdle_Btn_Start_Ratio = 25;"; }
    result = Run({"dump"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "nIdle_Btn_Start_Ratio = 33;\r\n")) << result.out;
}

TEST_F(CliDevice, RestoreOfADumpGivesBackTheMemoryAndKeepsABackupOfWhatItReplaced) {
    const ParameterMemory original = PatternMemory(5, 0x0000ABCD);
    const ParameterMemory replaced = PatternMemory(99, 0x0000ABCD);
    VirtualThrottle* throttle = AddThrottle("ostrel", original);
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);

    VirtualThrottleSetMemory(throttle, replaced);
    CliResult restore = Run({"restore", file.c_str()});
    ASSERT_EQ(restore.status, 0) << restore.err;
    EXPECT_TRUE(Contains(restore.out, "the read-back matches")) << restore.out;
    ExpectRestoredFrom(VirtualThrottleGetMemory(throttle), original);
    EXPECT_EQ(ArmedInterruptNotice(m_temp.path()), "") << "the write is over: nothing to put back";

    // The backup holds the memory as it was before the write, owner-only.
    std::vector<std::string> backups = BackupFiles();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(Contains(backups[0], "/0000ABCD-")) << backups[0];
    EXPECT_TRUE(Contains(restore.out, backups[0])) << restore.out;
    EXPECT_EQ(ReadFileText(backups[0]), WithCrLf(kDumpOfPattern99));
    struct stat info = {};
    ASSERT_EQ(stat(backups[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Restoring the backup brings the replaced memory back, with a second backup.
    ASSERT_EQ(Run({"restore", backups[0].c_str()}).status, 0);
    ExpectRestoredFrom(VirtualThrottleGetMemory(throttle), replaced);
    EXPECT_EQ(BackupFiles().size(), 2u);
}

TEST_F(CliDevice, VerifyTellsEqualFromDifferentByField) {
    const ParameterMemory memory = PatternMemory(6, 0x66);
    VirtualThrottle* throttle = AddThrottle("ostrel", memory);
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);

    // Bytes outside the write, and those without a parameter, do not count.
    ParameterMemory outsideOnly = memory;
    for (int offset : {0, 5, 12, 19, 25, 49})
        outsideOnly[offset] ^= 0xFF;
    VirtualThrottleSetMemory(throttle, outsideOnly);
    CliResult equal = Run({"verify", file.c_str()});
    EXPECT_EQ(equal.status, 0) << equal.err;
    EXPECT_TRUE(Contains(equal.out, "matches")) << equal.out;

    ParameterMemory changed = memory;
    changed[22] = 0x05;
    changed[59] ^= 0x01;
    VirtualThrottleSetMemory(throttle, changed);
    CliResult different = Run({"verify", file.c_str()});
    ExpectOneLineFailure(different, 1, "Standard_DZ_T (byte 22): memory 0x05");
    EXPECT_TRUE(Contains(different.err, "Center_Area (bytes 58-59)")) << different.err;
    EXPECT_FALSE(Contains(different.err, "Standard_DZ_SX")) << different.err;
    EXPECT_FALSE(WriteRequestsReceived(throttle));
}

TEST_F(CliDevice, RestoreRefusesToWriteWhenTheBackupCannotBeSaved) {
    const ParameterMemory memory = PatternMemory(7, 0x77);
    VirtualThrottle* throttle = AddThrottle("ostrel", memory);
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
    VirtualThrottleSetMemory(throttle, PatternMemory(70, 0x77));
    VirtualThrottleClearReceived(throttle);

    // A plain file where the backup folder should be.
    { std::ofstream(m_temp / "blocked") << "x"; }
    ScopedEnv state("XDG_STATE_HOME", (m_temp / "blocked").c_str());
    ExpectOneLineFailure(Run({"restore", file.c_str()}), 1, "nothing was written");
    EXPECT_FALSE(WriteRequestsReceived(throttle));
    EXPECT_EQ(VirtualThrottleGetMemory(throttle), PatternMemory(70, 0x77));
}

TEST_F(CliDevice, RestoreRefusesAFileThatLeavesParametersOut) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(8, 0x88));
    ASSERT_TRUE(throttle);
    struct Case {
        const char* content;
        const char* words;
        const char* advice; // a line to correct, or a whole file to use
    };
    const char* const correctTheLine = "; nothing was written; correct that line and retry";
    const char* const useAWholeFile =
        "; use a complete calibration file, such as one written by 'talvek-cli dump'";
    const Case cases[] = {
        {"", "does not set TrimCenDZ", useAWholeFile},
        // Text after the last ';' is refused before the keys are counted.
        {"not a calibration file at all", "line 1: the last statement has no ';' after it",
         correctTheLine},
        {"Comment = not a calibration file;", "line 1: Comment names no parameter", correctTheLine},
        {"TrimCenDZ = 1; Center_Area = 0x1234;", "does not set Standard_DZ_SX", useAWholeFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string file = m_temp / "partial.txt";
        { std::ofstream(file) << c.content; }
        for (const char* command : {"restore", "verify"}) {
            const CliResult result = Run({command, file.c_str()});
            ExpectOneLineFailure(result, 1, c.words);
            EXPECT_TRUE(Contains(result.err, std::string(c.advice) + "\n")) << result.err;
        }
    }
    ExpectOneLineFailure(Run({"restore", (m_temp / "missing.txt").c_str()}), 1,
                         "check the file name");
    EXPECT_FALSE(WriteRequestsReceived(throttle));
    EXPECT_TRUE(BackupFiles().empty());
}

// Restore and verify read their file once, and only a regular file of at most 1 MiB: a pipe
// must not hang them, a folder or device is no file, and a huge file is refused unread.
TEST_F(CliDevice, RestoreAndVerifyReadOnlyRegularFilesOfSaneSize) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(3, 0x00C0FFEE));
    ASSERT_TRUE(throttle);
    const std::string dump = WithCrLf(kDumpOfPattern3);
    const std::string limit = m_temp / "limit.txt";
    const std::string over = m_temp / "over.txt";
    // A whole dump followed by a comment that brings the file to 1 MiB, and one byte more.
    { std::ofstream(limit) << dump << "//" << std::string(1048576 - dump.size() - 2, 'x'); }
    { std::ofstream(over) << dump << "//" << std::string(1048577 - dump.size() - 2, 'x'); }
    ASSERT_EQ(std::filesystem::file_size(limit), 1048576u);
    const std::string fifo = m_temp / "fifo.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = m_temp / "folder.txt";
    std::filesystem::create_directory(folder);

    CliResult atLimit = Run({"verify", limit.c_str()});
    EXPECT_EQ(atLimit.status, 0) << atLimit.err;
    struct Case {
        std::string path;
        const char* words;
    };
    const Case cases[] = {
        {over, "too large for a calibration file (over 1 MiB)"},
        {fifo, "not a regular file"},
        {folder, "not a regular file"},
        {"/dev/zero", "not a regular file"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"verify", "restore"}) {
            SCOPED_TRACE(std::string(command) + " " + c.path);
            FifoRescue rescue(fifo);
            ExpectOneLineFailure(Run({command, c.path.c_str()}), 1, c.words);
            EXPECT_FALSE(rescue.Rescued()) << "waited on the pipe";
        }
    }
    EXPECT_FALSE(WriteRequestsReceived(throttle));
    EXPECT_TRUE(BackupFiles().empty());
}

// The defaults file that dump takes its ratios from is opened the same way.
TEST_F(CliDevice, DumpIsNotHeldUpByAPipeNamedAsTheDefaultsFile) {
    ASSERT_TRUE(AddThrottle("ostrel", PatternMemory(3, 0x00C0FFEE)));
    const std::string fifo = m_temp / "work/talvek_calibration.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FifoRescue rescue(fifo);
    CliResult result = Run({"dump"});
    EXPECT_FALSE(rescue.Rescued()) << "waited on the pipe";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, WithCrLf(kDumpOfPattern3));
}

TEST_F(CliDevice, AThrottleThatStopsAnsweringFailsEveryMemoryCommand) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(9, 0x99));
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
    VirtualThrottleClearReceived(throttle);

    VirtualThrottleSetMode(throttle, VirtualThrottleMode::Silent);
    ExpectOneLineFailure(Run({"dump"}), 1, "stopped answering");
    ExpectOneLineFailure(Run({"verify", file.c_str()}), 1, "stopped answering");
    // Without a backup there is no write.
    CliResult restore = Run({"restore", file.c_str()});
    ExpectOneLineFailure(restore, 1, "nothing was written");
    EXPECT_TRUE(Contains(restore.err, "did not answer")) << restore.err;
    EXPECT_FALSE(WriteRequestsReceived(throttle));
}

TEST_F(CliDevice, NoThrottleIsReportedByEveryDeviceCommand) {
    ASSERT_TRUE(AddThrottle("other-stick", PatternMemory(1, 1), 0x7777)); // not a throttle
    const std::string file = m_temp / "any.txt";
    { std::ofstream(file) << WithCrLf(kDumpOfPattern3); }
    const std::vector<std::vector<const char*>> commands = {
        {"list"}, {"dump"}, {"restore", file.c_str()}, {"verify", file.c_str()}, {"monitor"}};
    for (const auto& command : commands) {
        CliResult result = Run(command);
        ExpectOneLineFailure(result, 1, "no Corvix Ostrel throttle found");
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

TEST_F(CliDevice, SeveralThrottlesNeedDeviceToPickOne) {
    VirtualThrottle* first = AddThrottle("ostrel-a", PatternMemory(10, 0xAAAA));
    VirtualThrottle* second = AddThrottle("ostrel-b", PatternMemory(20, 0xBBBB));
    ASSERT_TRUE(first && second);
    const std::string secondPath = VirtualThrottleSocketPath(second);

    CliResult list = Run({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;

    CliResult ambiguous = Run({"dump"});
    ExpectOneLineFailure(ambiguous, 1, "2 throttles are attached");
    EXPECT_TRUE(Contains(ambiguous.err, "--device")) << ambiguous.err;

    CliResult picked = Run({"--device", secondPath.c_str(), "dump"});
    EXPECT_EQ(picked.status, 0) << picked.err;
    EXPECT_TRUE(Contains(picked.out, "SerialNum      = 0x0000BBBB;")) << picked.out;

    // A restore through --device writes only the chosen throttle.
    const std::string file = m_temp / "b.txt";
    { std::ofstream(file) << picked.out; }
    VirtualThrottleClearReceived(first);
    EXPECT_EQ(Run({"restore", file.c_str(), "--device", secondPath.c_str()}).status, 0);
    EXPECT_FALSE(WriteRequestsReceived(first));
    EXPECT_TRUE(WriteRequestsReceived(second));

    ExpectOneLineFailure(Run({"--device", (m_temp / "run/none.sock").c_str(), "dump"}), 1,
                         "no Corvix Ostrel throttle at");
}

TEST_F(CliDevice, BackupsListsNewestFirst) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(11, 0x1234));
    ASSERT_TRUE(throttle);
    CliResult none = Run({"backups"});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(Contains(none.out, "No backups")) << none.out;

    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
    // Each restore names its backup; the second one is the newer, even within one second.
    std::vector<std::string> made;
    for (int i = 0; i < 2; ++i) {
        CliResult restore = Run({"restore", file.c_str()});
        ASSERT_EQ(restore.status, 0) << restore.err;
        std::vector<std::string> files = BackupFiles();
        ASSERT_EQ(files.size(), made.size() + 1);
        for (const std::string& path : files)
            if (std::find(made.begin(), made.end(), path) == made.end())
                made.push_back(path);
    }

    CliResult listed = Run({"backups"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    size_t newer = listed.out.find(made[1]);
    size_t older = listed.out.find(made[0]);
    ASSERT_NE(newer, std::string::npos) << listed.out;
    ASSERT_NE(older, std::string::npos) << listed.out;
    EXPECT_LT(newer, older);
    EXPECT_TRUE(Contains(listed.out, "serial 00001234")) << listed.out;
}

TEST_F(CliDevice, MonitorShowsTheAxesUntilStopped) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(12, 0x12));
    ASSERT_TRUE(throttle);
    for (bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "--raw" : "table");
        const std::string outPath = m_temp / "monitor.txt";
        std::atomic<bool> stop{false};
        CliResult result;
        std::thread monitor([&] {
            std::vector<const char*> args = {"monitor"};
            if (raw)
                args.push_back("--raw");
            result = RunWithStop(args, stop, outPath);
        });
        // No ASSERT while the monitor's thread runs: leaving it unjoined would abort every test.
        EXPECT_TRUE(WaitFor([&] { return VirtualThrottleConnectionCount(throttle) > 0; }));
        VirtualAxes low;
        low.lt = 100;
        low.rt = 200;
        low.t = 300;
        low.sx = 400;
        low.sy = 500;
        VirtualAxes high = low;
        high.lt = 60000;
        const std::string expected =
            raw ? "LT=60000 RT=200 T=300 SX=400 SY=500\n" : "min   100   max 60000";
        bool seen = WaitFor([&] {
            VirtualThrottleSetAxes(throttle, low);
            VirtualThrottleSetAxes(throttle, high);
            return Contains(ReadFileText(outPath), expected);
        });
        stop = true;
        monitor.join();
        EXPECT_TRUE(seen) << ReadFileText(outPath);
        EXPECT_EQ(result.status, 0) << result.err;
        if (raw) {
            EXPECT_TRUE(Contains(result.out, "LT=100 RT=200 T=300 SX=400 SY=500\n"));
        }
        // Not a terminal: no cursor movements in the output.
        EXPECT_EQ(result.out.find('\033'), std::string::npos) << result.out;
    }
}

// Unplugged, or unplugged and plugged in again between two probes of the path (the old
// connection is dead and no report will come on it): either way the monitor says so and ends,
// never sitting silent.
TEST_F(CliDevice, MonitorEndsWhenTheThrottleIsUnpluggedOrQuicklyReplugged) {
    for (bool replug : {false, true}) {
        SCOPED_TRACE(replug ? "replugged" : "unplugged");
        VirtualThrottle* throttle =
            AddThrottle(replug ? "replugged" : "unplugged", PatternMemory(13, 0x13));
        ASSERT_TRUE(throttle);
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        CliResult result;
        const std::string outPath = m_temp / (replug ? "replugged.txt" : "unplugged.txt");
        std::thread monitor([&] {
            result = RunWithStop({"monitor", "--raw"}, stop, outPath);
            done = true;
        });
        // Discovery connects to the throttle too: unplug only once the monitor shows reports.
        EXPECT_TRUE(WaitFor([&] {
            VirtualThrottleSetAxes(throttle, VirtualAxes{});
            return Contains(ReadFileText(outPath), "LT=");
        }));
        if (replug)
            EXPECT_EQ(VirtualThrottleReplug(throttle), 1);
        else
            VirtualThrottleUnplug(throttle);
        // The monitor must end by itself; the stop flag only keeps a failing test from hanging.
        bool endedAlone = WaitFor([&] { return done.load(); });
        stop = true;
        monitor.join();
        EXPECT_TRUE(endedAlone);
        ExpectOneLineFailure(result, 1, "went away");
        VirtualThrottleUnplug(throttle);
    }
}

// Standard output that takes nothing: restore makes its backup, then stops before writing and
// says where the backup is, since its line on standard output was lost.
TEST_F(CliDevice, RestoreWithoutStandardOutputKeepsTheBackupPathAndWritesNothing) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(15, 0x15));
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
    VirtualThrottleSetMemory(throttle, PatternMemory(16, 0x15));
    VirtualThrottleClearReceived(throttle);

    // Fully buffered, as into a pipe or file, the loss shows at the flush; line-buffered, as
    // to a terminal, already at the line's end, with nothing left for the flush to fail on.
    FILE* full = nullptr;
    for (const int buffering : {_IOFBF, _IOLBF}) {
        SCOPED_TRACE(buffering == _IOFBF ? "fully buffered" : "line-buffered");
        const size_t backupsBefore = BackupFiles().size();
        full = fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        ASSERT_EQ(setvbuf(full, nullptr, buffering, BUFSIZ), 0);
        CliResult result = RunInto({"restore", file.c_str()}, full);
        fclose(full);
        ExpectOneLineFailure(result, 1,
                             "cannot write to standard output (No space left on device)");
        const std::vector<std::string> backups = BackupFiles();
        ASSERT_EQ(backups.size(), backupsBefore + 1);
        EXPECT_TRUE(Contains(result.err, "; the backup just made is ")) << result.err;
        EXPECT_FALSE(WriteRequestsReceived(throttle));
        EXPECT_EQ(VirtualThrottleGetMemory(throttle), PatternMemory(16, 0x15));
    }

    // Every other command that succeeds fails when its output is lost.
    for (std::vector<const char*> args :
         {std::vector<const char*>{"dump"}, std::vector<const char*>{"verify", file.c_str()},
          std::vector<const char*>{"list"}, std::vector<const char*>{"backups"}}) {
        SCOPED_TRACE(args[0]);
        if (args[0] == std::string("verify"))
            VirtualThrottleSetMemory(throttle, PatternMemory(15, 0x15));
        full = fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        CliResult lost = RunInto(args, full);
        fclose(full);
        ExpectOneLineFailure(lost, 1, "standard output");
    }
}

TEST_F(CliDevice, DumpIntoAFolderSaysItIsAFolder) {
    ASSERT_TRUE(AddThrottle("ostrel", PatternMemory(17, 0x17)));
    const std::string folder = m_temp / "dumps";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    CliResult result = Run({"dump", folder.c_str()});
    ExpectOneLineFailure(result, 1, "cannot save " + folder + ": it is a folder");
    EXPECT_FALSE(Contains(result.err, "check that its folder exists")) << result.err;
}

// Devices with the throttle's IDs whose reports cannot carry the parameter memory frames: each
// command says so, not that the throttle stopped answering, and restore neither backs up nor
// writes anything.
TEST_F(CliDevice, DevicesWhoseReportsCannotCarryTheMemoryAreNamedAsSuch) {
    VhidCreateDirectory(VhidDirectory());
    // What every refusal ends with: the device is not one to calibrate, and what to do.
    const std::string advice =
        "; it is not a throttle this tool can calibrate: leave only the Corvix Ostrel throttle "
        "plugged in, or name it with --device PATH (see 'talvek-cli list'), and retry\n";
    struct Case {
        const char* name;
        std::vector<uint8_t> descriptor; // empty: a virtual throttle with the options below
        int outputLength;                // of the virtual throttle
        bool numberedReports;            // of the virtual throttle
        const char* readWords;           // what dump and verify say of it; null: they succeed
        const char* restoreWords;
    };
    const char* const noOutput =
        "has no output report that can carry the parameter memory requests";
    const char* const notNumbered =
        "does not have the throttle's numbered reports (output report 0x01 for the parameter "
        "memory requests, input report 0x02 for the answers)";
    const Case cases[] = {
        {"no output report", JoystickDescriptor(0x01, 63, 0, 0), 0, true, noOutput, noOutput},
        {"input report no longer than the header", JoystickDescriptor(0x01, 3, 0x01, 63), 0, true,
         "has no input report that can carry the parameter memory",
         "has no input report that can carry the parameter memory"},
        {"260-byte output report",
         {},
         260,
         true,
         nullptr,
         "has an output report of 260 bytes, which the parameter memory write cannot use"},
        // Reports of the throttle's lengths, but not numbered: no report 0x01 or 0x02 exists.
        {"reports not numbered", {}, 64, false, notNumbered, notNumbered},
        {"numbered, but 0x01 is an input report and 0x02 an output one",
         JoystickDescriptor(0x01, 63, 0x02, 63), 0, true, notNumbered, notNumbered},
    };
    const std::string file = m_temp / "saved.txt";
    {
        VirtualThrottle* source = AddThrottle("source", PatternMemory(18, 0x18));
        ASSERT_TRUE(source);
        ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
        VirtualThrottleUnplug(source);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeVhidDevice> fake;
        VirtualThrottle* virtualDevice = nullptr;
        if (c.descriptor.empty()) {
            VirtualThrottleOptions options;
            options.name = "odd-virtual";
            options.output_report_length = c.outputLength;
            options.numbered_reports = c.numberedReports;
            options.memory = PatternMemory(18, 0x18);
            options.use_memory = true;
            std::string error;
            virtualDevice = VirtualThrottleCreate(options, &error);
            ASSERT_NE(virtualDevice, nullptr) << error;
            m_throttles.push_back(virtualDevice);
        } else {
            VhidHello hello;
            hello.vendor_id = THROTTLE_VENDOR_ID;
            hello.product_id = THROTTLE_PRODUCT_ID;
            hello.descriptor = c.descriptor;
            hello.product_name = "Corvix Ostrel Throttle";
            fake = std::make_unique<FakeVhidDevice>(VhidDirectory(), "odd", hello);
            ASSERT_EQ(fake->Start(), 1);
        }
        const std::string path =
            virtualDevice != nullptr ? VirtualThrottleSocketPath(virtualDevice) : fake->path();
        for (const char* command : {"dump", "verify"}) {
            CliResult result =
                command == std::string("dump") ? Run({"dump"}) : Run({"verify", file.c_str()});
            if (c.readWords == nullptr) {
                EXPECT_EQ(result.status, 0) << command << ": " << result.err;
                continue;
            }
            ExpectOneLineFailure(result, 1, c.readWords);
            EXPECT_EQ(result.err, "talvek-cli: the device at " + path + " " + c.readWords + advice);
        }
        CliResult restore = Run({"restore", file.c_str()});
        ExpectOneLineFailure(restore, 1, c.restoreWords);
        EXPECT_EQ(restore.err, "talvek-cli: nothing was written: the device at " + path + " " +
                                   c.restoreWords + advice);
        EXPECT_FALSE(Contains(restore.err, "did not go out whole")) << restore.err;
        EXPECT_TRUE(BackupFiles().empty());
        if (virtualDevice != nullptr) {
            if (c.readWords != nullptr) {
                EXPECT_TRUE(VirtualThrottleReceived(virtualDevice).empty()) << "nothing sent";
            }
            EXPECT_FALSE(WriteRequestsReceived(virtualDevice));
            VirtualThrottleUnplug(virtualDevice);
        } else {
            EXPECT_EQ(fake->OutputReportCount(), 0u) << "nothing sent";
            fake->Unplug();
        }
    }
}

} // namespace

namespace {

// Every message: a path or name that holds a bidirectional control or bytes outside UTF-8
// (here a file name that would show as "gpj.txt" reversed) reaches the terminal as '?'.
TEST(PrintCliError, ShowsBidirectionalControlsAndBytesOutsideUtf8AsControls) {
    FILE* err = tmpfile();
    ASSERT_NE(err, nullptr);
    PrintCliError(err,
                  "cannot read evil\xE2\x80\xAEtxt.jpg and caf\xE9\xA0 \xE2\x81\xA6x\xE2\x81\xA9");
    rewind(err);
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, err), nullptr);
    fclose(err);
    EXPECT_STREQ(line, "talvek-cli: cannot read evil?txt.jpg and caf?? ?x?\n");
}

} // namespace
