// The two hidden buttons through a fake view: the dump with its save dialog and boxes, and the
// write without the wizard.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "calibration/calibration_file.h"
#include "tests/wizard/expected_last_step.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/wizard_texts.h"

namespace {

using WizardCommandsTest = WizardTest;

ParameterMemory DistinctMemory() {
    ParameterMemory memory{};
    for (int offset = 0; offset < EEPROM_SIZE; ++offset) {
        memory[offset] = static_cast<uint8_t>(0x11 + offset * 3);
    }
    return memory;
}

struct DumpCase {
    const char* name;
    bool withThrottle;
    VirtualThrottleMode mode;
    const char* answer; // the save dialog's path in the work folder; empty: cancelled
    const char* box;    // null: none
    int saveDialogs;
    bool saved;
};

TEST_F(WizardCommandsTest, DumpAsksForAPathSavesTheThrottleValuesAndPutsTheRecordBack) {
    const DumpCase cases[] = {
        {"saved", true, VirtualThrottleMode::Normal, "dump.txt", nullptr, 1, true},
        {"cancelled", true, VirtualThrottleMode::Normal, "", nullptr, 1, false},
        {"throttle silent", true, VirtualThrottleMode::Silent, "dump.txt", DUMP_READ_FAILED, 0,
         false},
        {"no throttle", false, VirtualThrottleMode::Normal, "dump.txt", DUMP_READ_FAILED, 0, false},
        {"folder missing", true, VirtualThrottleMode::Normal, "missing/dump.txt", DUMP_SAVE_FAILED,
         1, false},
    };
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WriteDefaultsFile(CompleteDefaults(
            "nIdle_Btn_Start_Ratio = 25; nIdle_Btn_Stop_Ratio = 70; MultInit_LT = 9;"));
        if (c.withThrottle) {
            VirtualThrottleOptions options;
            options.memory = DistinctMemory();
            options.use_memory = true;
            PlugThrottle(options);
            VirtualThrottleSetMode(m_throttle, c.mode);
        }
        Start();
        const CalibrationRecord before = m_wizard->m_record;
        const std::string path = m_root + "/work/dump.txt";
        m_view.saveAnswer = *c.answer ? m_root + "/work/" + c.answer : std::string();

        WizardReadEeprom(*m_wizard);

        EXPECT_EQ(m_view.saveDialogs, c.saveDialogs);
        if (c.saveDialogs > 0) {
            EXPECT_STREQ(m_view.lastRequest.title, "Save As");
            EXPECT_STREQ(m_view.lastRequest.defaultName, "Talvek_Throttle_FW.txt");
            EXPECT_STREQ(m_view.lastRequest.filterName, "Text files (*.txt)");
            EXPECT_STREQ(m_view.lastRequest.filterPattern, "*.txt");
            EXPECT_STREQ(m_view.lastRequest.defaultExtension, "txt");
        }
        if (c.box == nullptr) {
            EXPECT_TRUE(m_view.boxes.empty());
        } else {
            EXPECT_EQ(m_view.boxes,
                      (std::vector<RecordedBox>{{c.box, WINDOW_TITLE, BoxIcon::Error}}));
        }
        EXPECT_EQ(m_wizard->m_record, before) << "the record is put back";
        EXPECT_EQ(std::filesystem::exists(path), c.saved);
        if (c.saved) {
            CalibrationRecord expected = before;
            EepromImage image;
            image.bytes = DistinctMemory();
            DecodeEepromImage(image, expected);
            CalibrationRecord saved = CalibrationRecordStartState();
            ASSERT_EQ(LoadCalibrationFile(std::fopen(path.c_str(), "rb"), saved), 1);
            EXPECT_EQ(saved, expected) << "throttle values, and the ratios of the defaults file";
            EXPECT_EQ(saved.nIdle_Btn_Start_Ratio, 25);
        }
    }
}

// The save dialog asked about the name as typed. A name without an extension gets ".txt", and
// that file, which the dialog never named, is replaced only when the user says Yes.
TEST_F(WizardCommandsTest, DumpPathGetsTheDefaultExtensionAndAsksBeforeReplacingThatFile) {
    struct PathCase {
        const char* name;
        const char* typed;    // in the work folder
        const char* existing; // a file there before the dump, holding "keep me"; or null
        bool answerYes;
        const char* question; // the replace question, or null when none is asked
        const char* saved;    // the file that holds the dump afterwards, or null
    };
    const PathCase cases[] = {
        {"bare name", "dump", nullptr, false, nullptr, "dump.txt"},
        {"own extension kept", "dump.cal", nullptr, false, nullptr, "dump.cal"},
        {"dotted folder, bare name", "d.d/dump", nullptr, false, nullptr, "d.d/dump.txt"},
        {"bare name, .txt exists, No", "dump", "dump.txt", false,
         "dump.txt already exists.\nDo you want to replace it?", nullptr},
        {"bare name, .txt exists, Yes", "dump", "dump.txt", true,
         "dump.txt already exists.\nDo you want to replace it?", "dump.txt"},
        // The save dialog itself asked about a name typed whole.
        {"typed name exists", "dump.txt", "dump.txt", false, nullptr, "dump.txt"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WriteDefaultsFile(CompleteDefaults(""));
        std::filesystem::create_directory(m_root + "/work/d.d");
        if (c.existing != nullptr) {
            std::ofstream(m_root + "/work/" + c.existing) << "keep me";
        }
        PlugThrottle();
        Start();
        m_view.saveAnswer = m_root + "/work/" + c.typed;
        m_view.questionAnswer = c.answerYes;

        WizardReadEeprom(*m_wizard);

        if (c.question == nullptr) {
            EXPECT_TRUE(m_view.questions.empty());
        } else {
            EXPECT_EQ(m_view.questions, (std::vector<RecordedBox>{
                                            {c.question, "Confirm Save As", BoxIcon::Warning}}));
            EXPECT_EQ(m_view.questionDefaults, std::vector<QuestionAnswer>{QuestionAnswer::No});
        }
        EXPECT_TRUE(m_view.boxes.empty());
        if (c.saved != nullptr) {
            std::ifstream saved(m_root + "/work/" + c.saved);
            ASSERT_TRUE(saved.is_open()) << "the dump went elsewhere";
            const std::string content(std::istreambuf_iterator<char>(saved), {});
            EXPECT_NE(content.find("MultInit_LT"), std::string::npos) << content;
        }
        if (c.existing != nullptr && c.saved == nullptr) {
            std::ifstream kept(m_root + "/work/" + c.existing);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
        }
        EXPECT_FALSE(std::filesystem::exists(m_root + "/work/" + c.typed + ".txt.txt"));
    }
}

// The write button is reachable by any program that clicks hidden buttons. Nothing reaches the
// throttle but through the last step's checks: at step 6 it is that step's SPACE (defaults,
// travel, backup, one write-and-check with its box); at any other step it does nothing.
TEST_F(WizardCommandsTest, WriteButtonRunsTheLastStepAtStepSixAndNothingElsewhere) {
    struct ButtonCase {
        const char* name;
        bool defaultsFile;
        bool throttle;
        int presses;       // SPACE presses before the click; 5 with the moves: steps 1 to 6 done
        bool written;      // the last step's bytes, LAST_STEP_WRITTEN_BYTES
        const char* words; // in the one box shown; null: no box
    };
    const ButtonCase cases[] = {
        {"step 6 done", true, true, 5, true, nullptr},
        {"step 6 done, no defaults file", false, true, 5, false,
         "The defaults file talvek_calibration.txt was missing, so no calibration was written"},
        {"step 1", true, true, 0, false, nullptr},
        {"step 4", true, true, 3, false, nullptr},
        {"no throttle", true, false, 0, false, nullptr},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.defaultsFile) {
            WriteDefaultsFile(LAST_STEP_DEFAULTS);
        }
        VirtualThrottleOptions options;
        options.memory = DistinctMemory();
        options.use_memory = true;
        PlugThrottle(options);
        if (!c.throttle) {
            VirtualThrottleUnplug(m_throttle);
        }
        Start();
        const size_t startBoxes = m_view.boxes.size(); // the missing file's box at the start
        if (c.presses == 5) {
            RunStepsOneToSix();
        } else {
            for (int press = 0; press < c.presses; ++press) {
                EXPECT_TRUE(PressSpace());
            }
        }
        const int stepBefore = m_wizard->m_nStep;

        WizardWriteCalibration(*m_wizard);

        const std::vector<RecordedBox> boxes(m_view.boxes.begin() + startBoxes, m_view.boxes.end());
        const ParameterMemory memory = VirtualThrottleGetMemory(m_throttle);
        if (c.written) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(WriteRequests().size(), 1u);
            EXPECT_TRUE(std::equal(LAST_STEP_WRITTEN_BYTES.begin(), LAST_STEP_WRITTEN_BYTES.end(),
                                   memory.begin() + EEPROM_WRITE_FIRST));
            EXPECT_FALSE(m_wizard->m_strBackupPath.empty()) << "backed up first";
            EXPECT_EQ(m_view.resultLines, LAST_STEP_RESULT_LINES);
            EXPECT_TRUE(m_view.timerRunning);
            EXPECT_EQ(ShownStepTexts(), StepsUpTo(7));
            // A second click, or SPACE, writes nothing more.
            WizardWriteCalibration(*m_wizard);
            EXPECT_TRUE(PressSpace());
            EXPECT_EQ(WriteRequests().size(), 1u);
            continue;
        }
        EXPECT_TRUE(WriteRequests().empty());
        EXPECT_EQ(memory, DistinctMemory());
        EXPECT_FALSE(m_view.timerRunning);
        if (c.words == nullptr) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(m_wizard->m_nStep, stepBefore);
            EXPECT_EQ(m_view.resultListFills, 0);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text.rfind(c.words, 0), 0u) << boxes[0].text;
            EXPECT_EQ(m_wizard->m_nStep, 7);
        }
    }
}

} // namespace
