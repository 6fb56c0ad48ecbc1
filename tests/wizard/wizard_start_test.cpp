// The wizard's start-up: what is shown, the defaults file and its box, the first discovery.

#include <filesystem>
#include <functional>

#include "calibration/calibration_file.h"
#include "res/resource.h"
#include "tests/wizard/complete_defaults.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/wizard_texts.h"

namespace {

using WizardStartTest = WizardTest;

// What a dump of a throttle before its first calibration might hold.
CalibrationRecord DumpedRecord() {
    CalibrationRecord record = CalibrationRecordStartState();
    record.Standard_DZ_LT = 9;
    record.MultShifts_SX = 5;
    record.SerialNum = 0x12345678;
    record.nIdle_Btn_Stop_Ratio = 70;
    return record;
}

// The sentences every start box for the defaults file ends with, as the user reads them.
const std::string NOT_WRITTEN_UNTIL =
    "You can still go through the steps, and talvek-cli can still dump the throttle's memory, "
    "but the calibration will not be written to the throttle until this is put right. ";
const std::string CORRECT_THE_FILE =
    "Correct the file as the example shows: every statement names a key as the example spells "
    "it and ends with ';', each key is set once, to a number (decimal, or hexadecimal after "
    "0x) that fits it, and every key but the two idle button ratios is set, then start the "
    "calibration tool again.\n\n";
const std::string EXAMPLE =
    "The example /usr/share/doc/talvek-calibration/examples/talvek_calibration.txt shows the "
    "format with sample values; the right values for your throttle come with the throttle. A "
    "dump of the throttle made before its first calibration (talvek-cli dump) can serve as the "
    "defaults file too; in a dump made later, the slew shift counts (MultShifts_SX, "
    "MultShifts_SY) are those of the last calibration.";

struct StartCase {
    const char* name;
    std::function<void()> make; // puts the defaults file in place; null: none
    bool withThrottle;
    std::string box; // empty: none
    uint8_t standardDzLt;
    int32_t startRatio, stopRatio;
};

// The start box keeps the design's line first and says below it what is wrong: no file, with
// every folder looked in, or the file and each line or key at fault.
TEST_F(WizardStartTest, StartShowsStepOneLoadsTheDefaultsAndDiscovers) {
    const auto file = [this](std::string content) {
        return [this, content] { WriteDefaultsFile(content); };
    };
    // ROOT stands for the world's root, new in each case.
    const std::string refused = "Error loading talvek_calibration.txt file.\n\nThe file "
                                "ROOT/work/talvek_calibration.txt could not be loaded:\n";
    // CompleteDefaults puts its statements on line 1 and each key it adds on a line of its own.
    const StartCase cases[] = {
        {"no defaults file", nullptr, false,
         "Error loading talvek_calibration.txt file.\n\n"
         "No talvek_calibration.txt was found. It is looked for in these folders, in this "
         "order:\n    ROOT/work\n    ROOT/config/talvek-calibration\n    "
         "ROOT/machine/talvek-calibration\n\n" +
             NOT_WRITTEN_UNTIL +
             "Put talvek_calibration.txt in one of these folders, then start the calibration "
             "tool again.\n\n" +
             EXAMPLE,
         0, 33, 66},
        {"defaults file", file(CompleteDefaults("Standard_DZ_LT = 7; nIdle_Btn_Start_Ratio = 20;")),
         true, "", 7, 20, 66},
        {"a dump of the throttle's memory", file(FormatCalibrationFile(DumpedRecord())), true, "",
         9, 33, 70},
        // It sets nothing: the record keeps its start state, as without a file.
        {"empty defaults file", file(""), true,
         refused +
             "- not set: TrimCenDZ, Standard_DZ_SX, Standard_DZ_SY, Standard_DZ_T, "
             "Standard_DZ_RT, Standard_DZ_LT, MultShifts_SX, MultShifts_SY, MultShifts_T, "
             "MultShifts_RT, MultShifts_LT, Center_Area, Center_Reduc, Center_Shift, "
             "Center_BM\n\n" +
             NOT_WRITTEN_UNTIL + CORRECT_THE_FILE + EXAMPLE,
         0, 33, 66},
        {"defaults file that does not set every value",
         file("Standard_DZ_LT = 7; nIdle_Btn_Start_Ratio = 20;"), true,
         refused +
             "- not set: TrimCenDZ, Standard_DZ_SX, Standard_DZ_SY, Standard_DZ_T, "
             "Standard_DZ_RT, MultShifts_SX, MultShifts_SY, MultShifts_T, MultShifts_RT, "
             "MultShifts_LT, Center_Area, Center_Reduc, Center_Shift, Center_BM\n\n" +
             NOT_WRITTEN_UNTIL + CORRECT_THE_FILE + EXAMPLE,
         0, 33, 66},
        {"a misspelt key",
         file(CompleteDefaults("Standard_DZ_LT = 7;") + "nIdle_Btn_Stop_Ratoi = 80;\n"), true,
         refused + "- line 16: nIdle_Btn_Stop_Ratoi names no parameter\n\n" + NOT_WRITTEN_UNTIL +
             CORRECT_THE_FILE + EXAMPLE,
         0, 33, 66},
        {"the last statement without ';'",
         file(CompleteDefaults("Standard_DZ_LT = 7;") + "// ratio\nnIdle_Btn_Stop_Ratio = 80\n"),
         true,
         refused + "- line 17: the last statement has no ';' after it\n\n" + NOT_WRITTEN_UNTIL +
             CORRECT_THE_FILE + EXAMPLE,
         0, 33, 66},
        {"an unclosed /* before the last statement",
         file("/* dead zones\nStandard_DZ_LT = 7; " + CompleteDefaults("TrimCenDZ = 3;")), true,
         refused +
             "- line 1: a comment opened with /* is never closed with */\n"
             "- not set: TrimCenDZ, Standard_DZ_SX, Standard_DZ_SY, Standard_DZ_T, "
             "Standard_DZ_RT, Standard_DZ_LT, MultShifts_SX, MultShifts_SY, MultShifts_T, "
             "MultShifts_RT, MultShifts_LT, Center_Area, Center_Reduc, Center_Shift, "
             "Center_BM\n\n" +
             NOT_WRITTEN_UNTIL + CORRECT_THE_FILE + EXAMPLE,
         0, 33, 66},
        {"a value that does not fit", file(CompleteDefaults("Standard_DZ_LT = 0x100;")), true,
         refused +
             "- line 1: the value of Standard_DZ_LT is not a number from 0 to 255 (0xFF)\n\n" +
             NOT_WRITTEN_UNTIL + CORRECT_THE_FILE + EXAMPLE,
         0, 33, 66},
        // Nothing can be corrected in a folder: it is named as what it is.
        {"a folder under the file's name",
         [] { std::filesystem::create_directory("talvek_calibration.txt"); }, true,
         refused + "- it is a folder, not a file\n\n" + NOT_WRITTEN_UNTIL +
             "Move or rename it, and put the defaults file talvek_calibration.txt in its place, "
             "then start the calibration tool again.\n\n" +
             EXAMPLE,
         0, 33, 66},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.make) {
            c.make();
        }
        if (c.withThrottle) {
            PlugThrottle();
        }
        Start();
        std::string box = c.box;
        for (size_t at = box.find("ROOT"); at != std::string::npos; at = box.find("ROOT", at)) {
            box.replace(at, 4, m_root);
        }
        const std::vector<RecordedBox> boxes =
            box.empty() ? std::vector<RecordedBox>{}
                        : std::vector<RecordedBox>{{box, WINDOW_TITLE, BoxIcon::None}};
        EXPECT_EQ(m_view.boxes, boxes);
        EXPECT_EQ(m_view.title, WINDOW_TITLE);
        // Every control of the template was set, and only step 1 is shown.
        EXPECT_EQ(m_view.shown.size(), 17u);
        for (const auto& [id, shown] : m_view.shown) {
            EXPECT_EQ(shown, id == IDC_STEP1 || id == IDC_STEP1_PICTURE) << id;
        }
        for (int picture : {IDC_STEP2_PICTURE, IDC_STEP3_PICTURE, IDC_STEP4_PICTURE,
                            IDC_STEP5_PICTURE, IDC_STEP6_PICTURE}) {
            EXPECT_EQ(m_view.shown.count(picture), 1u) << picture;
        }
        EXPECT_EQ(m_wizard->m_nStep, 1);
        EXPECT_EQ(m_wizard->m_capture.m_wSlewCenterX.load(), 0x8000);
        EXPECT_EQ(m_wizard->m_capture.m_wSlewCenterY.load(), 0x8000);
        EXPECT_EQ(m_wizard->m_record.Standard_DZ_LT, c.standardDzLt);
        EXPECT_EQ(m_wizard->m_record.nIdle_Btn_Start_Ratio, c.startRatio);
        EXPECT_EQ(m_wizard->m_record.nIdle_Btn_Stop_Ratio, c.stopRatio);
        EXPECT_EQ(m_wizard->m_link.m_bDeviceFound, c.withThrottle ? 1 : 0);
        EXPECT_EQ(IsConnectionOpen(m_wizard->m_link), c.withThrottle);
        EXPECT_FALSE(m_view.timerRunning);
        EXPECT_TRUE(m_view.endings.empty());
    }
}

} // namespace
