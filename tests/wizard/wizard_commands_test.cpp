// The two hidden buttons through a fake view: the dump with its save dialog and boxes, and the
// write without the wizard.

#include <cstdio>
#include <filesystem>

#include "calibration/calibration_file.h"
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

TEST_F(WizardCommandsTest, WriteButtonWritesTheRecordAndLeavesEverythingElse) {
    WriteDefaultsFile(CompleteDefaults("MultInit_LT = 0x44; Idle_Btn_Start = 0x1234;"));
    PlugThrottle();
    Start();
    WizardWriteCalibration(*m_wizard);

    EXPECT_TRUE(WaitFor([&] { return WriteRequests().size() == 1u; }));
    const EepromImage image = EncodeEepromImage(m_wizard->m_record, 0x8000, 0x8000);
    const ParameterMemory memory = VirtualThrottleGetMemory(m_throttle);
    EXPECT_TRUE(std::equal(memory.begin() + EEPROM_WRITE_FIRST, memory.end(),
                           image.bytes.begin() + EEPROM_WRITE_FIRST));
    EXPECT_TRUE(IsConnectionOpen(m_wizard->m_link));
    EXPECT_FALSE(m_view.timerRunning);
    EXPECT_EQ(m_view.resultListFills, 0);
    EXPECT_EQ(m_wizard->m_nStep, 1);
    EXPECT_TRUE(m_view.boxes.empty());
}

} // namespace
