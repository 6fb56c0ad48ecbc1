// The last step through a fake view: computation, result lines, write, close and the unplug
// timer; the timer's ticks and the completion; closing early; and the last step's failures,
// each saying whether the throttle was left unchanged or may be incomplete.

#include <thread>

#include "res/resource.h"
#include "tests/wizard/expected_last_step.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/wizard_texts.h"

namespace {

using WizardLastStepTest = WizardTest;

TEST_F(WizardLastStepTest, SixthPressCalibratesWritesClosesAndStartsTheUnplugTimer) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    Start();
    const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
    RunStepsOneToSix();

    EXPECT_TRUE(PressSpace());
    EXPECT_EQ(m_wizard->m_nStep, 7);
    EXPECT_EQ(ShownStepTexts(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(ShownPictures().empty());
    EXPECT_EQ(m_wizard->m_record, LastStepRecord());
    EXPECT_EQ(m_view.resultLines, LAST_STEP_RESULT_LINES);
    EXPECT_FALSE(m_view.IsShown(IDC_RESULT_LIST));

    EXPECT_TRUE(WaitFor([&] { return WriteRequests().size() == 1u; }));
    const ParameterMemory after = VirtualThrottleGetMemory(m_throttle);
    for (int offset = 0; offset < EEPROM_SIZE; ++offset) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(after[offset], offset < EEPROM_WRITE_FIRST
                                     ? before[offset]
                                     : LAST_STEP_WRITTEN_BYTES[offset - EEPROM_WRITE_FIRST]);
    }
    EXPECT_FALSE(IsConnectionOpen(m_wizard->m_link));
    EXPECT_TRUE(m_view.timerRunning);
    EXPECT_EQ(m_view.timerId, 1);
    EXPECT_EQ(m_view.timerPeriodMs, 500);
    EXPECT_TRUE(m_view.boxes.empty());
    EXPECT_TRUE(m_view.texts.empty()) << "step 7 keeps asking for the unplug";

    // A seventh press changes nothing.
    EXPECT_TRUE(PressSpace());
    EXPECT_EQ(m_wizard->m_nStep, 7);
    EXPECT_TRUE(ShownPictures().empty());
    EXPECT_EQ(m_view.resultListFills, 1);
    EXPECT_EQ(WriteRequests().size(), 1u);
}

// Before the last step no timer runs: a timer message with its id (any program can post one) is
// no tick, even with no throttle there, and must not end the dialog as a completed calibration.
TEST_F(WizardLastStepTest, UnplugTimerIdBeforeTheLastStepIsNoTick) {
    WriteDefaultsFile(CompleteDefaults(""));
    Start();
    ASSERT_EQ(m_wizard->m_link.m_bDeviceFound, 0);
    EXPECT_FALSE(WizardOnTimer(*m_wizard, UNPLUG_TIMER_ID));
    EXPECT_TRUE(m_view.endings.empty());
    EXPECT_TRUE(m_view.boxes.empty());
    EXPECT_FALSE(m_wizard->m_bCalibrationDone);
}

TEST_F(WizardLastStepTest, TicksWaitForTheUnplugThenCloseWithTheCompletionMessage) {
    WriteDefaultsFile(CompleteDefaults(""));
    PlugThrottle();
    Start();
    RunStepsOneToSix();
    EXPECT_TRUE(PressSpace());
    ASSERT_TRUE(m_view.timerRunning);

    EXPECT_FALSE(WizardOnTimer(*m_wizard, 2)) << "not the unplug timer's tick";
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_TRUE(WizardOnTimer(*m_wizard, UNPLUG_TIMER_ID));
    }
    EXPECT_TRUE(m_view.endings.empty()) << "still attached";
    EXPECT_FALSE(m_wizard->m_bCalibrationDone);

    VirtualThrottleUnplug(m_throttle);
    EXPECT_TRUE(WizardOnTimer(*m_wizard, UNPLUG_TIMER_ID));
    EXPECT_TRUE(m_wizard->m_bCalibrationDone);
    EXPECT_FALSE(m_view.timerRunning);
    EXPECT_EQ(m_view.endings, std::vector<DialogResult>{DialogResult::Cancel});
    EXPECT_EQ(m_view.boxes,
              (std::vector<RecordedBox>{{COMPLETION_TEXT, WINDOW_TITLE, BoxIcon::Information}}));

    // A tick already queued when the timer stopped ends nothing a second time.
    EXPECT_FALSE(WizardOnTimer(*m_wizard, UNPLUG_TIMER_ID));
    EXPECT_EQ(m_view.endings.size(), 1u);
    EXPECT_EQ(m_view.boxes.size(), 1u);
}

TEST_F(WizardLastStepTest, ClosingBeforeTheUnplugEndsWithoutTheCompletionMessage) {
    const struct {
        const char* name;
        int presses; // 6 runs the last step
    } cases[] = {{"at step 1", 0}, {"at step 3", 2}, {"after the last step", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WriteDefaultsFile(CompleteDefaults(""));
        PlugThrottle();
        Start();
        if (c.presses == 6) {
            RunStepsOneToSix();
            EXPECT_TRUE(PressSpace());
        } else {
            for (int press = 0; press < c.presses; ++press) {
                EXPECT_TRUE(PressSpace());
            }
        }
        WizardOnClose(*m_wizard);
        EXPECT_EQ(m_view.endings, std::vector<DialogResult>{DialogResult::Cancel});
        EXPECT_TRUE(m_view.boxes.empty());
        EXPECT_FALSE(m_view.timerRunning);
        EXPECT_FALSE(m_wizard->m_bCalibrationDone);
        EXPECT_FALSE(IsConnectionOpen(m_wizard->m_link)) << "the reader is stopped";
        EXPECT_TRUE(WaitFor([&] { return VirtualThrottleConnectionCount(m_throttle) == 0; }));
    }
}

enum class Failure { ConnectionLost, NoReport, UnpluggedDuringWrite };

struct FailureCase {
    const char* name;
    Failure failure;
    const char* text;
    bool memoryUnchanged;
};

TEST_F(WizardLastStepTest, LastStepFailureSaysWhetherTheThrottleWasChanged) {
    const FailureCase cases[] = {
        {"connection lost", Failure::ConnectionLost, LAST_STEP_NOT_CONNECTED, true},
        {"no report", Failure::NoReport, LAST_STEP_NO_REPORT, true},
        // Unplugged before the last step: wizard_unplug_test.cpp.
        // Nothing can be read back from a throttle that went: the box says so and names the
        // backup (nullptr: WriteNotCheckedText of it).
        {"unplugged during the write", Failure::UnpluggedDuringWrite, nullptr, false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WriteDefaultsFile(CompleteDefaults(""));
        VirtualThrottleOptions options;
        if (c.failure == Failure::UnpluggedDuringWrite) {
            options.output_report_length = 8; // 12 requests of 4 bytes, 250 ms apart
        }
        PlugThrottle(options);
        if (c.failure == Failure::NoReport) {
            VirtualThrottleSetRate(m_throttle, 0);
        }
        Start();
        const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
        if (c.failure == Failure::NoReport) {
            for (int press = 0; press < 5; ++press) {
                EXPECT_TRUE(PressSpace());
            }
        } else {
            RunStepsOneToSix();
        }
        if (c.failure == Failure::ConnectionLost) {
            CloseDevice(m_wizard->m_link);
        }
        std::thread unplugger;
        if (c.failure == Failure::UnpluggedDuringWrite) {
            unplugger = std::thread([&] {
                EXPECT_TRUE(WaitFor([&] { return !WriteRequests().empty(); }));
                VirtualThrottleUnplug(m_throttle);
            });
        }

        EXPECT_TRUE(PressSpace());
        if (unplugger.joinable()) {
            unplugger.join();
        }
        EXPECT_EQ(m_wizard->m_nStep, 7);
        const std::string text = c.text != nullptr ? std::string(c.text)
                                                   : WriteNotCheckedText(m_wizard->m_strBackupPath);
        EXPECT_EQ(m_view.boxes, (std::vector<RecordedBox>{{text, WINDOW_TITLE, BoxIcon::Error}}));
        if (c.failure == Failure::NoReport) {
            // A throttle may report only while a control moves: the moves are asked for first.
            const size_t moves = text.find("moving each control as each step says");
            EXPECT_NE(moves, std::string::npos) << text;
            EXPECT_LT(moves, text.find("USB cable")) << text;
        }
        EXPECT_FALSE(m_view.timerRunning);
        EXPECT_FALSE(IsConnectionOpen(m_wizard->m_link));
        EXPECT_EQ(VirtualThrottleGetMemory(m_throttle) == before, c.memoryUnchanged);

        // Step 7 no longer asks for the unplug, which would end nothing now.
        EXPECT_EQ(m_view.texts[IDC_STEP7], "7.    Close this window and calibrate again.");
        EXPECT_TRUE(m_view.IsShown(IDC_STEP7));

        // The window now only closes by hand, without the completion box: no timer runs, so
        // not even a tick with the unplug timer's id (any program can post one) counts.
        EXPECT_FALSE(WizardOnTimer(*m_wizard, 2));
        EXPECT_FALSE(WizardOnTimer(*m_wizard, UNPLUG_TIMER_ID));
        EXPECT_TRUE(m_view.endings.empty());
        EXPECT_TRUE(PressSpace());
        EXPECT_EQ(m_view.boxes.size(), 1u);
        EXPECT_FALSE(m_wizard->m_bCalibrationDone);
    }
}

// A device with the throttle's IDs whose reports cannot carry the write: said at once, before
// any backup read or question, and not blamed on a cable.
TEST_F(WizardLastStepTest, ADeviceWhoseReportsCannotCarryTheWriteIsNotAThrottleToCalibrate) {
    struct Case {
        int outputLength;
        bool numberedReports;
    };
    const Case cases[] = {
        // 256 data bytes after the 4-byte header: the write's count byte cannot say 256.
        {260, true},
        {516, true},
        // The throttle's lengths, but no report IDs: there is no report 0x01 or 0x02.
        {64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.outputLength << (c.numberedReports ? "" : " unnumbered"));
        TearDown();
        SetUp();
        WriteDefaultsFile(CompleteDefaults(""));
        VirtualThrottleOptions options;
        options.output_report_length = c.outputLength;
        options.numbered_reports = c.numberedReports;
        PlugThrottle(options);
        Start();
        const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
        RunStepsOneToSix();
        VirtualThrottleClearReceived(m_throttle);
        m_view.questionAnswer = true;

        EXPECT_TRUE(PressSpace());
        EXPECT_EQ(m_view.boxes,
                  (std::vector<RecordedBox>{
                      {"The device found is not a throttle this tool can calibrate: its reports "
                       "cannot carry the throttle's memory requests, so no calibration was "
                       "written to it.\n"
                       "The device was left unchanged.\n\n"
                       "Close this window, leave only the Corvix Ostrel throttle plugged in and "
                       "calibrate again.",
                       WINDOW_TITLE, BoxIcon::Error}}));
        EXPECT_TRUE(m_view.questions.empty());
        EXPECT_TRUE(VirtualThrottleReceived(m_throttle).empty()) << "no request of any kind";
        EXPECT_EQ(VirtualThrottleGetMemory(m_throttle), before);
        EXPECT_FALSE(m_view.timerRunning);
    }
}

} // namespace
