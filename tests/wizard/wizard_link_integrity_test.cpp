// The last step and the throttle it talks to: one throttle only, no calibration from an axis
// that did not move, and one write-and-check that says what the throttle now holds.

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/wizard/expected_last_step.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/wizard_texts.h"

namespace {

using WizardLinkTest = WizardTest;

TEST_F(WizardLinkTest, WithTwoThrottlesNoneIsTakenUntilAllButOneAreUnplugged) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    VirtualThrottleOptions options;
    options.name = "second-ostrel";
    std::string error;
    VirtualThrottle* second = VirtualThrottleCreate(options, &error);
    ASSERT_NE(second, nullptr) << error;
    Start();

    const RecordedBox asked{SeveralThrottlesText(2), WINDOW_TITLE, BoxIcon::Warning};
    EXPECT_EQ(m_view.boxes, (std::vector<RecordedBox>{asked}));
    EXPECT_NE(asked.text.find("2 throttles are attached"), std::string::npos);
    EXPECT_NE(asked.text.find("Unplug all but the throttle to calibrate, then press SPACE"),
              std::string::npos);
    EXPECT_EQ(m_wizard->m_link.m_bDeviceFound, 0);
    EXPECT_FALSE(IsConnectionOpen(m_wizard->m_link));
    // Discovery's probes connect and go again; the throttles notice the close on their own
    // threads, so no connection may stay, though one may still be going when Start returns.
    EXPECT_TRUE(WaitFor([&] { return VirtualThrottleConnectionCount(m_throttle) == 0; }));
    EXPECT_TRUE(WaitFor([&] { return VirtualThrottleConnectionCount(second) == 0; }));

    // SPACE looks again: still two, so the same box.
    EXPECT_FALSE(PressSpace());
    EXPECT_EQ(m_view.boxes, (std::vector<RecordedBox>{asked, asked}));
    EXPECT_EQ(m_wizard->m_nStep, 1);

    VirtualThrottleDestroy(second);
    PressSpace();
    EXPECT_EQ(m_view.boxes.size(), 2u);
    EXPECT_EQ(m_wizard->m_link.m_bDeviceFound, 1);
    EXPECT_TRUE(IsConnectionOpen(m_wizard->m_link));
    EXPECT_TRUE(WaitFor([&] { return VirtualThrottleConnectionCount(m_throttle) == 1; }));
}

// The slew never left its centre (the arithmetic would give multipliers 0xE6 and shift counts
// 253), and the left lever's IDLE lay near its lowest point (an idle size that wraps). Needed
// travels, by hand, with dead zones SX 4, LT 3 and shift count 0: slew n = (4 x 128 + 32767) x
// 128 = 4259712, n / 250 = 17038.8, so 17039 + 1024 + 128 = 18191; lever span 63616, idle at
// least 33156 (the multiplier (idle size + 32767) x 128 / 31808 + 3 at most 255), so 33156 +
// 768 + 1408 = 35332, at most 63616 + 2176 = 65792.
TEST_F(WizardLinkTest, AnAxisThatDidNotMoveFarEnoughStopsTheLastStepBeforeAnythingIsWritten) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    Start();
    const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
    EXPECT_TRUE(PressSpace());
    MoveThrottle({0x8000, 0x1000, 0x8000, 0, 0}); // only Y goes round
    MoveThrottle({0x8000, 0xF400, 0x8000, 0, 0});
    MoveThrottle(RELEASED_SLEW);
    EXPECT_TRUE(PressSpace());
    EXPECT_TRUE(PressSpace());
    MoveThrottle({0x8000, 0x8000, 0xF800, 0x0200, 0xFC00});
    EXPECT_TRUE(PressSpace());
    MoveThrottle({0x8000, 0x8000, 0x0400, 0xFC00, 0x0200});
    EXPECT_TRUE(PressSpace());
    MoveThrottle({0x8000, 0x8000, 0x8000, 0xE000, 0x2100});
    ASSERT_EQ(ShownStepTexts(), (std::vector<int>{1, 2, 3, 4, 5, 6}));

    EXPECT_TRUE(PressSpace());
    ASSERT_EQ(m_view.boxes.size(), 1u);
    EXPECT_EQ(m_view.boxes[0].text,
              "Not every control moved far enough to be calibrated, so no calibration was "
              "written to the throttle.\n"
              "The throttle was left unchanged.\n\n"
              "The slew control X moved 256 counts above its centre; it needs at least 18191.\n"
              "The slew control X moved 0 counts below its centre; it needs at least 18191.\n"
              "The left throttle lever moved 8448 counts from its lowest point to IDLE; it "
              "needs at least 35332 and at most 65792.\n"
              "\nClose this window and calibrate again, moving every control fully as each "
              "step says.");
    EXPECT_EQ(m_view.boxes[0].icon, BoxIcon::Error);
    EXPECT_TRUE(WriteRequests().empty());
    EXPECT_EQ(VirtualThrottleGetMemory(m_throttle), before);
    EXPECT_FALSE(m_view.timerRunning);
    EXPECT_FALSE(IsConnectionOpen(m_wizard->m_link));
}

// The throttle stores the write 200 ms to 1.5 s late: the read-back, 250 ms after the write and
// then watching for 2 s, sees it all. A throttle that stores nothing: the box says it was left
// unchanged, which the read-back showed through the whole watch, and since it answered every
// read, does not blame the cable.
TEST_F(WizardLinkTest, TheReadBackSaysWhatTheThrottleHolds) {
    for (const int commitDelayMs : {200, 400, 1500, 60000}) {
        SCOPED_TRACE(commitDelayMs);
        TearDown();
        SetUp();
        WriteDefaultsFile(LAST_STEP_DEFAULTS);
        PlugThrottle();
        ASSERT_EQ(VirtualThrottleSetCommitDelay(m_throttle, commitDelayMs), 1);
        Start();
        const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
        RunStepsOneToSix();
        EXPECT_TRUE(PressSpace());
        EXPECT_EQ(WriteRequests().size(), 1u);
        if (commitDelayMs < 60000) {
            EXPECT_TRUE(m_view.boxes.empty()) << m_view.boxes[0].text;
            EXPECT_TRUE(m_view.timerRunning);
            const ParameterMemory after = VirtualThrottleGetMemory(m_throttle);
            for (int offset = EEPROM_WRITE_FIRST; offset < EEPROM_SIZE; ++offset) {
                EXPECT_EQ(after[offset], LAST_STEP_WRITTEN_BYTES[offset - EEPROM_WRITE_FIRST])
                    << offset;
            }
        } else {
            const std::string text =
                "The throttle did not store the calibration: its memory read back unchanged for "
                "2 seconds after the write.\n"
                "The throttle was left unchanged.\n\n"
                "Close this window, unplug the throttle and plug it in again, then calibrate "
                "again.";
            EXPECT_EQ(m_view.boxes,
                      (std::vector<RecordedBox>{{text, WINDOW_TITLE, BoxIcon::Error}}));
            EXPECT_TRUE(m_view.questions.empty()) << "nothing to undo";
            EXPECT_FALSE(m_view.timerRunning);
            EXPECT_EQ(VirtualThrottleGetMemory(m_throttle), before);
        }
    }
}

// Once the write is stored, byte 62 (past the read's overlap, so each read itself agrees)
// changes every 20 ms: the box claims neither that the throttle kept the calibration nor that
// it did not.
TEST_F(WizardLinkTest, AMemoryThatKeepsChangingIsNotConfirmed) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    Start();
    RunStepsOneToSix();
    std::atomic<bool> done{false};
    std::thread changer([&] {
        while (!done && WriteRequests().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        while (!done) {
            ParameterMemory memory = VirtualThrottleGetMemory(m_throttle);
            ++memory[62];
            VirtualThrottleSetMemory(m_throttle, memory);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_TRUE(PressSpace());
    done = true;
    changer.join();

    ASSERT_FALSE(m_wizard->m_strBackupPath.empty());
    const std::string state =
        "The throttle's memory was still changing 2 seconds after the write, so whether it "
        "keeps the calibration could not be confirmed.\n"
        "The throttle may hold an incomplete calibration.";
    ASSERT_EQ(m_view.questions.size(), 1u) << "the undo is offered";
    EXPECT_EQ(m_view.questions[0].text.rfind(state, 0), 0u) << m_view.questions[0].text;
    const std::string box = state + "\n\nThe backup " + m_wizard->m_strBackupPath +
                            " can restore the calibration it had before: run talvek-cli "
                            "restore \"" +
                            m_wizard->m_strBackupPath +
                            "\". Close this window and calibrate again.";
    EXPECT_EQ(m_view.boxes, (std::vector<RecordedBox>{{box, WINDOW_TITLE, BoxIcon::Error}}));
    EXPECT_FALSE(m_view.timerRunning);
}

// Answers after the answer phase and the longest wait for a pending read: the backup cannot be
// read, and when the user writes all the same, neither can the read-back: the box says so, and
// never names fields as "kept 0x00".
TEST_F(WizardLinkTest, AThrottleThatAnswersLateIsNeverReportedAsKeepingWrongBytes) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    Start();
    RunStepsOneToSix();
    ASSERT_EQ(VirtualThrottleSetAnswerDelay(m_throttle, 1200), 1);
    m_view.questionAnswer = true;
    EXPECT_TRUE(PressSpace());
    ASSERT_EQ(m_view.boxes.size(), 1u);
    const std::string& text = m_view.boxes[0].text;
    EXPECT_NE(text.find("could not be read back"), std::string::npos) << text;
    EXPECT_EQ(text.find("kept 0x"), std::string::npos) << text;
    EXPECT_TRUE(m_wizard->m_strBackupPath.empty());
    const ParameterMemory after = VirtualThrottleGetMemory(m_throttle);
    for (int offset = EEPROM_WRITE_FIRST; offset < EEPROM_SIZE; ++offset) {
        EXPECT_EQ(after[offset], LAST_STEP_WRITTEN_BYTES[offset - EEPROM_WRITE_FIRST]) << offset;
    }
}

} // namespace
