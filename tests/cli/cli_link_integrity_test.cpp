// talvek-cli against throttles whose answers are not what was asked for, that store a write
// late or not at all, and a file made from another throttle: every command ends with the
// throttle's own bytes or a failure that says so, never with wrong bytes and exit status 0.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/linux/platform_testing.h"
#include "tests/cli/cli_harness.h"

namespace {

// Bytes 18..62 equal, but for 19, 25 and 49, which hold no parameter.
bool SameParameters(const ParameterMemory& a, const ParameterMemory& b) {
    for (int i = EEPROM_WRITE_FIRST; i < EEPROM_SIZE; ++i)
        if (i != 19 && i != 25 && i != 49 && a[i] != b[i])
            return false;
    return true;
}

// The read requests that came after the last write request.
int ReadsAfterTheWrite(VirtualThrottle* throttle) {
    int reads = 0;
    for (const ReceivedReport& report : VirtualThrottleReceived(throttle)) {
        if (report.bytes.size() > 1 && report.bytes[1] == VIRTUAL_THROTTLE_WRITE_COMMAND)
            reads = 0;
        else if (report.bytes.size() > 1 && report.bytes[1] == VIRTUAL_THROTTLE_READ_COMMAND)
            ++reads;
    }
    return reads;
}

// A restore into a throttle that stores no write within the read-back's watch.
struct UnstoredRestore {
    VirtualThrottle* throttle = nullptr;
    std::string file;  // a dump of the memory the throttle first held
    int wholeRead = 0; // the read requests of one whole read
};

class CliLinkIntegrity : public CliDeviceTest {
protected:
    // A throttle holding `original`, dumped to a file; then holding `replaced`, storing writes
    // only a minute after they come, its log of requests cleared.
    void PrepareUnstoredRestore(const ParameterMemory& original, const ParameterMemory& replaced,
                                UnstoredRestore* restoring) {
        restoring->throttle = AddThrottle("ostrel", original);
        ASSERT_TRUE(restoring->throttle);
        restoring->file = m_temp / "saved.txt";
        VirtualThrottleClearReceived(restoring->throttle);
        ASSERT_EQ(Run({"dump", restoring->file.c_str()}).status, 0);
        restoring->wholeRead = ReadsAfterTheWrite(restoring->throttle);
        ASSERT_GT(restoring->wholeRead, 0);
        VirtualThrottleSetMemory(restoring->throttle, replaced);
        ASSERT_EQ(VirtualThrottleSetCommitDelay(restoring->throttle, 60000), 1);
        VirtualThrottleClearReceived(restoring->throttle);
    }
};

struct HostileCase {
    const char* name;
    VirtualThrottleMode mode;
    int answerDelayMs;
    bool mustSucceed;
};

TEST_F(CliLinkIntegrity, AnswersNotForTheRequestNeverGiveWrongBytesOrAFalseMatch) {
    const ParameterMemory memory = PatternMemory(11, 0x11);
    VirtualThrottle* throttle = AddThrottle("ostrel", memory);
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    const CliResult alone = Run({"dump"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
    // A file that differs from the memory only in bytes 60..62, where an answer for offset 0
    // taken for the last request would put bytes 0..2.
    const std::string other = m_temp / "other.txt";
    ParameterMemory changed = memory;
    changed[60] = memory[0];
    changed[61] = memory[1];
    changed[62] = memory[2];
    VirtualThrottleSetMemory(throttle, changed);
    ASSERT_EQ(Run({"dump", other.c_str()}).status, 0);
    VirtualThrottleSetMemory(throttle, memory);

    const HostileCase cases[] = {
        {"twice", VirtualThrottleMode::Twice, 0, true},
        {"lagging", VirtualThrottleMode::Lagging, 0, false},
        {"foreign", VirtualThrottleMode::Foreign, 0, false},
        {"after the phase", VirtualThrottleMode::Normal, 1200, false},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualThrottleSetMode(throttle, c.mode);
        ASSERT_EQ(VirtualThrottleSetAnswerDelay(throttle, c.answerDelayMs), 1);
        const CliResult dump = Run({"dump", "-"});
        if (c.mustSucceed) {
            EXPECT_EQ(dump.status, 0) << dump.err;
        }
        if (dump.status == 0) {
            EXPECT_EQ(dump.out, alone.out);
        } else {
            EXPECT_TRUE(Contains(dump.err, "stopped answering")) << dump.err;
        }

        const CliResult same = Run({"verify", file.c_str()});
        EXPECT_TRUE(same.status == 0 ? Contains(same.out, "matches")
                                     : Contains(same.err, "stopped answering"))
            << same.out << same.err;
        EXPECT_NE(Run({"verify", other.c_str()}).status, 0) << "a false match";

        // A restore whose backup read fails writes nothing; one that writes reads back right.
        const CliResult restore = Run({"restore", other.c_str()});
        if (restore.status == 0) {
            EXPECT_TRUE(SameParameters(VirtualThrottleGetMemory(throttle), changed));
        } else {
            EXPECT_TRUE(Contains(restore.err, "nothing was written")) << restore.err;
            EXPECT_EQ(VirtualThrottleGetMemory(throttle), memory);
        }
        VirtualThrottleSetMemory(throttle, memory);
    }
}

// The throttle stores the write 100 ms to 1.5 s after it came: the read-back waits 250 ms, as
// the wizard's does (it used to read back about 1 ms after the write), and then watches a memory
// that does not hold the write yet for 2 s (it used to call a throttle 400 ms late unchanged).
TEST_F(CliLinkIntegrity, RestoreWaitsForAThrottleThatStoresLate) {
    const ParameterMemory original = PatternMemory(5, 0x55);
    VirtualThrottle* throttle = AddThrottle("ostrel", original);
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
    for (const int commitDelayMs : {100, 200, 400, 1500}) {
        SCOPED_TRACE(commitDelayMs);
        VirtualThrottleSetMemory(throttle, PatternMemory(77, 0x55));
        ASSERT_EQ(VirtualThrottleSetCommitDelay(throttle, commitDelayMs), 1);

        const CliResult restore = Run({"restore", file.c_str()});
        EXPECT_EQ(restore.status, 0) << restore.err;
        EXPECT_TRUE(Contains(restore.out, "the read-back matches")) << restore.out;
        EXPECT_TRUE(SameParameters(VirtualThrottleGetMemory(throttle), original));
        EXPECT_EQ(Run({"verify", file.c_str()}).status, 0);
    }
}

// Write calls that fail at once, come back a byte short, or fail after the 500 ms a write waits,
// each after its report went out whole: the memory is read back all the same, and it holds the
// file. The wizard's last step writes and checks with the same routine.
TEST_F(CliLinkIntegrity, RestoreReadsBackWhateverTheWriteCallsSaid) {
    const ParameterMemory original = PatternMemory(9, 0x99);
    VirtualThrottle* throttle = AddThrottle("ostrel", original);
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
    for (const PlatformWriteReport report :
         {PlatformWriteReport::Fails, PlatformWriteReport::Short, PlatformWriteReport::FailsLate}) {
        SCOPED_TRACE(static_cast<int>(report));
        VirtualThrottleSetMemory(throttle, PatternMemory(70, 0x99));
        PlatformSetVirtualWriteReport(report, 700);
        const CliResult restore = Run({"restore", file.c_str()});
        PlatformSetVirtualWriteReport(PlatformWriteReport::Whole);
        EXPECT_EQ(restore.status, 0) << restore.err;
        EXPECT_TRUE(Contains(restore.out, "the read-back matches")) << restore.out;
        EXPECT_TRUE(SameParameters(VirtualThrottleGetMemory(throttle), original));
    }
}

// A throttle that keeps nothing of the write through the whole watch: the read-back says its
// memory stayed unchanged, and the advice neither sends the user to the backup of a memory that
// never changed nor to the cable of a throttle that answered every read.
TEST_F(CliLinkIntegrity, RestoreThatTheThrottleDidNotStoreSaysItIsUnchanged) {
    const ParameterMemory original = PatternMemory(6, 0x66);
    VirtualThrottle* throttle = AddThrottle("ostrel", original);
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
    const ParameterMemory replaced = PatternMemory(88, 0x66);
    VirtualThrottleSetMemory(throttle, replaced);
    ASSERT_EQ(VirtualThrottleSetCommitDelay(throttle, 60000), 1);

    const CliResult restore = Run({"restore", file.c_str()});
    EXPECT_EQ(restore.status, 1);
    EXPECT_TRUE(Contains(restore.err, "did not reach it: its memory stayed unchanged for 2 "
                                      "seconds after the write; retry, and if it stays "
                                      "unchanged, unplug the throttle, plug it in again and "
                                      "retry"))
        << restore.err;
    EXPECT_FALSE(Contains(restore.err, "cable")) << restore.err;
    EXPECT_EQ(std::count(restore.err.begin(), restore.err.end(), '\n'), 1) << restore.err;
    EXPECT_EQ(VirtualThrottleGetMemory(throttle), replaced);
}

// The throttle never stores the write, but one of the fields it was to write changes to a value
// that is neither the file's nor the one it held: it kept part of something, and the restore
// says which fields and how to put back the memory before.
TEST_F(CliLinkIntegrity, RestoreThatTheThrottleKeptOnlyInPartSaysWhatItChanged) {
    const ParameterMemory original = PatternMemory(4, 0x44);
    VirtualThrottle* throttle = AddThrottle("ostrel", original);
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
    const ParameterMemory replaced = PatternMemory(66, 0x44);
    VirtualThrottleSetMemory(throttle, replaced);
    ASSERT_EQ(VirtualThrottleSetCommitDelay(throttle, 60000), 1);
    ParameterMemory partly = replaced;
    partly[20] = static_cast<uint8_t>(original[20] ^ replaced[20] ^ 0x5A);
    ASSERT_NE(partly[20], original[20]);
    ASSERT_NE(partly[20], replaced[20]);

    // Whenever the change comes within the read-back's watch, no read after it differs.
    std::thread changer([&] {
        EXPECT_TRUE(WaitFor([&] { return WriteRequestsReceived(throttle); }));
        VirtualThrottleSetMemory(throttle, partly);
    });
    const CliResult restore = Run({"restore", file.c_str()});
    changer.join();

    EXPECT_EQ(restore.status, 1);
    EXPECT_TRUE(Contains(restore.err, " did not keep what was written: ")) << restore.err;
    EXPECT_TRUE(Contains(restore.err, "; the fields it changed: ")) << restore.err;
    EXPECT_TRUE(Contains(restore.err, "; retry, or run 'talvek-cli restore ")) << restore.err;
    EXPECT_TRUE(Contains(restore.err, "' to put back what it held before\n")) << restore.err;
    EXPECT_EQ(std::count(restore.err.begin(), restore.err.end(), '\n'), 1) << restore.err;
    EXPECT_FALSE(Contains(restore.out, "matches")) << restore.out;
}

// Once the write is stored, byte 62 (past the read's overlap, so each read itself agrees)
// changes every 20 ms: no two reads of the watch agree, and the restore neither claims the file
// was kept nor that it was not, but says how to check it later.
TEST_F(CliLinkIntegrity, RestoreIntoAMemoryThatKeepsChangingIsNotConfirmed) {
    const ParameterMemory original = PatternMemory(7, 0x77);
    VirtualThrottle* throttle = AddThrottle("ostrel", original);
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "saved.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
    VirtualThrottleSetMemory(throttle, PatternMemory(99, 0x77));

    std::atomic<bool> done{false};
    std::thread changer([&] {
        while (!done && !WriteRequestsReceived(throttle))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!done) {
            ParameterMemory memory = VirtualThrottleGetMemory(throttle);
            ++memory[62];
            VirtualThrottleSetMemory(throttle, memory);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const CliResult restore = Run({"restore", file.c_str()});
    done = true;
    changer.join();

    EXPECT_EQ(restore.status, 1);
    EXPECT_TRUE(Contains(restore.err, " holds " + file +
                                          " could not be confirmed: its memory was still changing "
                                          "2 seconds after the write, so what it keeps is not "
                                          "known; run 'talvek-cli verify " +
                                          file +
                                          "' in a minute to check it, or run 'talvek-cli "
                                          "restore "))
        << restore.err;
    EXPECT_FALSE(Contains(restore.err, "cable")) << restore.err;
    EXPECT_EQ(std::count(restore.err.begin(), restore.err.end(), '\n'), 1) << restore.err;
    EXPECT_FALSE(Contains(restore.out, "matches")) << restore.out;
}

// The throttle stores the write and then stops answering: the restore cannot tell what it
// holds, so it neither claims the file was restored nor that it was not, and says how to check.
// A file of zeros too: no read is ever taken for a memory of zeros that nothing was read into.
TEST_F(CliLinkIntegrity, RestoreWhoseReadBackGetsNoAnswerIsNotTakenAsDone) {
    struct Case {
        const char* name;
        ParameterMemory inFile;
        ParameterMemory held; // the same serial number
    };
    const Case cases[] = {{"pattern", PatternMemory(8, 0x88), PatternMemory(98, 0x88)},
                          {"zeros", ParameterMemory{}, PatternMemory(98, 0)}};
    VirtualThrottle* throttle = AddThrottle("ostrel", cases[0].inFile);
    ASSERT_TRUE(throttle);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualThrottleSetMode(throttle, VirtualThrottleMode::Normal);
        VirtualThrottleSetMemory(throttle, c.inFile);
        VirtualThrottleClearReceived(throttle);
        const std::string file = m_temp / (std::string(c.name) + ".txt");
        ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
        VirtualThrottleSetMemory(throttle, c.held);

        std::thread silencer([&] {
            EXPECT_TRUE(WaitFor([&] { return WriteRequestsReceived(throttle); }));
            VirtualThrottleSetMode(throttle, VirtualThrottleMode::Silent);
        });
        const CliResult restore = Run({"restore", file.c_str()});
        silencer.join();

        EXPECT_EQ(restore.status, 1);
        EXPECT_TRUE(Contains(restore.err, "stopped answering (the read-back after the write got "
                                          "no reply); unplug it, plug it in again and retry; then "
                                          "run 'talvek-cli verify " +
                                              file + "' to see whether it holds the file"))
            << restore.err;
        EXPECT_FALSE(Contains(restore.out, "Restored")) << restore.out;
    }
}

// The throttle answers the first read-back, which finds the write not stored yet, and then
// stops answering during the watch: what it holds is not known, and the restore says so rather
// than take the last read for what it keeps.
TEST_F(CliLinkIntegrity, RestoreWhoseThrottleStopsAnsweringDuringTheWatchIsNotTakenAsDone) {
    UnstoredRestore restoring;
    ASSERT_NO_FATAL_FAILURE(
        PrepareUnstoredRestore(PatternMemory(3, 0x33), PatternMemory(93, 0x33), &restoring));
    VirtualThrottle* const throttle = restoring.throttle;
    const std::string& file = restoring.file;
    const int wholeRead = restoring.wholeRead;

    // Between the first read-back and the next, 300 ms later.
    std::thread silencer([&] {
        EXPECT_TRUE(WaitFor([&] {
            return WriteRequestsReceived(throttle) && ReadsAfterTheWrite(throttle) >= wholeRead;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        VirtualThrottleSetMode(throttle, VirtualThrottleMode::Silent);
    });
    const CliResult restore = Run({"restore", file.c_str()});
    silencer.join();

    EXPECT_EQ(restore.status, 1);
    EXPECT_TRUE(Contains(restore.err, "stopped answering (the read-back after the write got no "
                                      "reply)"))
        << restore.err;
    EXPECT_FALSE(Contains(restore.out, "Restored")) << restore.out;
}

// The throttle never stores the write, and byte 62 changes as the write comes and changes back
// after the first read-back: the memory ends as it was before, but it did not hold still
// through the watch, so the restore does not call it unchanged.
TEST_F(CliLinkIntegrity, RestoreIntoAMemoryThatMovedAndCameBackIsNotCalledUnchanged) {
    const ParameterMemory replaced = PatternMemory(92, 0x22);
    UnstoredRestore restoring;
    ASSERT_NO_FATAL_FAILURE(PrepareUnstoredRestore(PatternMemory(2, 0x22), replaced, &restoring));
    VirtualThrottle* const throttle = restoring.throttle;
    const std::string& file = restoring.file;
    const int wholeRead = restoring.wholeRead;
    ParameterMemory moved = replaced;
    moved[62] = static_cast<uint8_t>(replaced[62] ^ 0x5A);

    // The write's pause (250 ms) comes before the first read-back, and the next read 300 ms
    // after it: the change lands before the first, and its undoing, 100 ms after the first
    // read's last request (answered at once), well before the next.
    std::thread mover([&] {
        EXPECT_TRUE(WaitFor([&] { return WriteRequestsReceived(throttle); }));
        VirtualThrottleSetMemory(throttle, moved);
        EXPECT_TRUE(WaitFor([&] { return ReadsAfterTheWrite(throttle) >= wholeRead; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        VirtualThrottleSetMemory(throttle, replaced);
    });
    const CliResult restore = Run({"restore", file.c_str()});
    mover.join();

    EXPECT_EQ(restore.status, 1);
    EXPECT_TRUE(Contains(restore.err, " did not keep what was written: ")) << restore.err;
    EXPECT_FALSE(Contains(restore.err, "; the fields it changed: ")) << restore.err;
    EXPECT_FALSE(Contains(restore.err, "unchanged")) << restore.err;
    EXPECT_EQ(VirtualThrottleGetMemory(throttle), replaced);
}

TEST_F(CliLinkIntegrity, RestoreOfAnotherThrottlesFileAsksForForce) {
    VirtualThrottle* throttle = AddThrottle("ostrel", PatternMemory(3, 0x00001111));
    ASSERT_TRUE(throttle);
    const std::string file = m_temp / "first.txt";
    ASSERT_EQ(Run({"dump", file.c_str()}).status, 0);
    const ParameterMemory second = PatternMemory(44, 0x00002222);
    VirtualThrottleSetMemory(throttle, second); // another throttle in its place

    const CliResult refused = Run({"restore", file.c_str()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "nothing was written: " + file +
                                          " is from the throttle with serial number 0x00001111, "
                                          "but the throttle at "))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "has serial number 0x00002222")) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "talvek-cli restore --force " + file)) << refused.err;
    EXPECT_FALSE(WriteRequestsReceived(throttle));
    EXPECT_EQ(VirtualThrottleGetMemory(throttle), second);

    const CliResult forced = Run({"restore", "--force", file.c_str()});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(SameParameters(VirtualThrottleGetMemory(throttle), PatternMemory(3, 0x00001111)));
    EXPECT_EQ(VirtualThrottleGetMemory(throttle)[6], 0x22) << "the serial number is not written";
}

} // namespace
