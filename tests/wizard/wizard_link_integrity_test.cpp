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
// 768 + 1408 = 35332, at most IDLE at the lever's top, 0xFC00 = 64512 above its lowest reading 0.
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
              "The left throttle lever's IDLE lay 8448 counts above its lowest reading; it "
              "must lie between 35332 and 64512 counts above it.\n"
              "\nThe levers read lowest at MAX and highest at OFF, with IDLE near OFF: a lever "
              "whose IDLE lay near its lowest reading was probably moved the wrong way round. "
              "Set the levers to MAX, OFF and IDLE as steps 4 to 6 say.\n"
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

// What the box says for each way a travel can fall short, never asking for a travel the axis
// cannot make: the numbers are the shortfalls' own (worked out in the travel check's tests).
TEST(AxisTravelTextTest, EachShortfallSaysWhatToDo) {
    const std::string head = "Not every control moved far enough to be calibrated, so no "
                             "calibration was written to the throttle.\n"
                             "The throttle was left unchanged.\n\n";
    const std::string tail = "\nClose this window and calibrate again, moving every control "
                             "fully as each step says.";
    const std::string wrongWay =
        "\nThe levers read lowest at MAX and highest at OFF, with IDLE near OFF: a lever whose "
        "IDLE lay near its lowest reading was probably moved the wrong way round. Set the levers "
        "to MAX, OFF and IDLE as steps 4 to 6 say.\n";
    struct Case {
        const char* name;
        std::vector<AxisTravelShortfall> shortfalls;
        std::string lines;
    };
    const Case cases[] = {
        {"a slew side short",
         {{"slew control X", "below its centre", -5, 1157, 0}},
         "The slew control X moved 0 counts below its centre; it needs at least 1157.\n"},
        // Moved "naturally": OFF at 0, MAX at 65535, IDLE near OFF.
        {"a lever the wrong way round",
         {{"left throttle lever", "IDLE above its lowest reading", 6000, 35076, 65535,
           TravelRemedy::PlaceIdle}},
         "The left throttle lever's IDLE lay 6000 counts above its lowest reading; it must lie "
         "between 35076 and 65535 counts above it.\n" +
             wrongWay},
        {"both levers: the advice once",
         {{"left throttle lever", "IDLE above its lowest reading", 6000, 35076, 65535,
           TravelRemedy::PlaceIdle},
          {"right throttle lever", "IDLE above its lowest reading", 5800, 35332, 64000,
           TravelRemedy::PlaceIdle}},
         "The left throttle lever's IDLE lay 6000 counts above its lowest reading; it must lie "
         "between 35076 and 65535 counts above it.\n"
         "The right throttle lever's IDLE lay 5800 counts above its lowest reading; it must lie "
         "between 35332 and 64000 counts above it.\n" +
             wrongWay},
        {"the trim's centre detent near an end",
         {{"trim", "at its centre", 61440, 18191, 47344, TravelRemedy::PlaceCentre}},
         "The trim's centre detent read 61440, too near one end for the trim to travel 18191 "
         "counts on each side of it; it must read between 18191 and 47344. Set the trim to its "
         "CENTER DETENT at step 6.\n"},
        {"a dead zone no slew control can travel",
         {{"slew control X", "on each side of its centre", 32767, 37484, 0,
           TravelRemedy::DefaultsValues, "Standard_DZ_SX and MultShifts_SX"}},
         "The slew control X would need 37484 counts on each side of its centre, more than an "
         "axis reading from 0 to 65535 allows, with the defaults file's Standard_DZ_SX and "
         "MultShifts_SX. Correct the defaults file, then start the calibration tool again.\n"},
        {"a dead zone no lever can travel",
         {{"left throttle lever", "between its ends", 65535, 67332, 0, TravelRemedy::DefaultsValues,
           "Standard_DZ_LT"}},
         "The left throttle lever would need 67332 counts between its ends, more than an axis "
         "reading from 0 to 65535 allows, with the defaults file's Standard_DZ_LT. Correct the "
         "defaults file, then start the calibration tool again.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AxisTravelText(c.shortfalls), head + c.lines + tail);
    }
}

} // namespace
