// The parameter memory dump command: read, save dialog, file, and the record put back.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <wx/filedlg.h>

#include "wizard/wizard_texts.h"
#include "calibration/calibration_file.h"
#include "res/resource.h"
#include "tests/app/dialog_fixture.h"

namespace {

// Adds the dump command's trigger and a recognisable memory content to the dialog fixture.
class EepromDumpTest : public DialogTest {
protected:
    // Sends the button's event straight to the dialog, so the button need not be visible or even
    // made. The wait covers the device work that goes on after the handler has returned; the
    // catcher's answers must be set before the call.
    void ClickReadEeprom() {
        wxCommandEvent click(wxEVT_BUTTON, IDC_READ_EEPROM);
        m_dialog->GetEventHandler()->ProcessEvent(click);
        WaitUntilIdle();
    }

    // Fills the memory with a pattern in which neighbouring bytes differ, so a shifted or swapped
    // field shows up in a comparison. Offset 0 holds 17, offset 1 holds 20, offset 79 holds 254,
    // and offset 80 wraps from 257 to 1. As 3 and 256 share no factor, values repeat only after
    // 256 bytes.
    static ParameterMemory DistinctMemory() {
        ParameterMemory memory{};
        for (int offset = 0; offset < EEPROM_SIZE; ++offset) {
            memory[offset] = static_cast<uint8_t>(0x11 + offset * 3);
        }
        return memory;
    }
};

TEST_F(EepromDumpTest, SuccessfulDumpSavesTheThrottleValuesAndKeepsTheRecord) {
    // The ratios differ from the 33 and 66 of a start without them, so finding 25 and 70 in the
    // dump proves that they came from this file.
    WriteDefaultsFile(CompleteDefaults(
        "nIdle_Btn_Start_Ratio = 25; nIdle_Btn_Stop_Ratio = 70; MultInit_LT = 9;"));
    VirtualThrottleOptions options;
    options.memory = DistinctMemory();
    options.use_memory = true;
    PlugThrottle(options);
    CTalvekCalibrationDlg& dialog = StartDialog();
    // A copy taken before the click, to compare with the record once the dump is over.
    const CalibrationRecord before = dialog.Record();
    const std::string path = m_root + "/work/dump.txt";
    m_boxes.fileDialogAnswer = wxID_OK;
    m_boxes.fileDialogPath = path;

    ClickReadEeprom();

    EXPECT_EQ(m_boxes.boxes, std::vector<CaughtBox>{});
    EXPECT_EQ(m_boxes.fileDialogs, 1);
    EXPECT_EQ(m_boxes.fileDialogDefaultName, DUMP_DEFAULT_FILE_NAME);
    EXPECT_EQ(m_boxes.fileDialogWildcard,
              std::string(DUMP_FILTER_NAME) + "|" + DUMP_FILTER_PATTERN);
    EXPECT_TRUE(m_boxes.fileDialogStyle & wxFD_SAVE);
    EXPECT_TRUE(m_boxes.fileDialogStyle & wxFD_OVERWRITE_PROMPT);
    EXPECT_EQ(dialog.Record(), before) << "the record is put back";

    // The expected dump is built independently of the dialog: the same memory bytes are decoded
    // over a copy of the earlier record, so whatever the decoding does not set keeps its value
    // from the defaults file.
    CalibrationRecord expected = before;
    EepromImage image;
    image.bytes = DistinctMemory();
    DecodeEepromImage(image, expected);
    // Loading starts from the start state, not from `before`, so that a value missing from the
    // dump cannot be hidden by one already there.
    CalibrationRecord saved = CalibrationRecordStartState();
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << "the dump file was not written";
    ASSERT_EQ(LoadCalibrationFile(file, saved), 1);
    EXPECT_EQ(saved, expected) << "throttle values, and the ratios of the defaults file";
    EXPECT_EQ(saved.nIdle_Btn_Start_Ratio, 25);
    EXPECT_EQ(saved.nIdle_Btn_Stop_Ratio, 70);
    EXPECT_TRUE(IsConnectionOpen(dialog.Connection())) << "the reader goes on";
}

struct DumpFailureCase {
    const char* name;
    bool withThrottle;
    VirtualThrottleMode mode;
    int fileDialogAnswer;
    const char* path; // absolute, or relative to the test's folder
    const char* box;  // null: no box
    // Tells how far the command got: 0 means that it stopped at the read and never asked for a
    // name, 1 that the save dialog came up.
    int fileDialogs;
};

// Covers the ways out of the command in their order: the read fails, the user cancels, the write
// fails. Cancelling is no error and shows no box.
TEST_F(EepromDumpTest, FailedOrCancelledDumpSaysWhatHappenedAndKeepsTheRecord) {
    const DumpFailureCase cases[] = {
        {"cancelled", true, VirtualThrottleMode::Normal, wxID_CANCEL, "work/never.txt", nullptr, 1},
        {"throttle silent", true, VirtualThrottleMode::Silent, wxID_OK, "work/never.txt",
         DUMP_READ_FAILED, 0},
        {"no throttle", false, VirtualThrottleMode::Normal, wxID_OK, "work/never.txt",
         DUMP_READ_FAILED, 0},
        {"disk full", true, VirtualThrottleMode::Normal, wxID_OK, "work/full.txt", DUMP_SAVE_FAILED,
         1},
        {"path is a folder", true, VirtualThrottleMode::Normal, wxID_OK, "work/folder.txt",
         DUMP_SAVE_FAILED, 1},
    };
    for (const DumpFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own world. The first pass discards the one the framework has just set
        // up, and the framework's own TearDown ends the last.
        TearDown();
        SetUp();
        WriteDefaultsFile(CompleteDefaults("MultInit_RT = 7;"));
        // /dev/full can be opened for writing, but writes to it fail for lack of space, which
        // gives a full disk without filling one.
        std::filesystem::create_symlink("/dev/full", m_root + "/work/full.txt");
        std::filesystem::create_directory(m_root + "/work/folder.txt");
        if (c.withThrottle) {
            PlugThrottle();
            // Set before the dialog starts, so the discovery too meets the throttle in this mode.
            VirtualThrottleSetMode(m_throttle, c.mode);
        }
        CTalvekCalibrationDlg& dialog = StartDialog();
        const CalibrationRecord before = dialog.Record();
        m_boxes.fileDialogAnswer = c.fileDialogAnswer;
        // A relative path is put under the world's root: "work/never.txt" becomes the root
        // followed by "/work/never.txt".
        m_boxes.fileDialogPath = c.path[0] == '/' ? c.path : m_root + "/" + c.path;

        ClickReadEeprom();

        EXPECT_EQ(m_boxes.fileDialogs, c.fileDialogs);
        if (c.box == nullptr) {
            EXPECT_TRUE(m_boxes.boxes.empty());
        } else {
            // Must be fatal, as the lines below index the first box.
            ASSERT_EQ(m_boxes.boxes.size(), 1u);
            EXPECT_EQ(m_boxes.boxes[0].text, c.box);
            EXPECT_EQ(m_boxes.boxes[0].caption, WINDOW_TITLE);
            EXPECT_EQ(m_boxes.boxes[0].icon, wxICON_ERROR);
        }
        EXPECT_EQ(dialog.Record(), before);
        // Holds for the whole table: the cases that name this file end before anything is written,
        // and the others name a different one.
        EXPECT_FALSE(std::filesystem::exists(m_root + "/work/never.txt"));
    }
}

// The save dialog's default extension: a name typed without one is saved with ".txt", and a
// file of that name is not replaced without asking.
TEST_F(EepromDumpTest, NameTypedWithoutExtensionGetsTheDefaultOne) {
    struct ExtensionCase {
        const char* name;
        const char* typed; // in the test's work folder
        const char* saved; // the file that must hold the dump, or null
        bool existing;     // `saved` exists before, with other content
        size_t boxes;      // the replace question, answered "no" by the catcher
    };
    // In "d.d/dump" the only dot belongs to the folder, so the name still counts as having no
    // extension and ".txt" is added. In the last case "dump" turns into "dump.txt", which exists,
    // so the question must be about the completed name and not the typed one.
    const ExtensionCase cases[] = {
        {"no extension", "dump", "dump.txt", false, 0},
        {"own extension kept", "dump.cal", "dump.cal", false, 0},
        {"dotted folder, bare name", "d.d/dump", "d.d/dump.txt", false, 0},
        {"no extension, file exists: asked, kept", "dump", nullptr, true, 1},
    };
    for (const ExtensionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WriteDefaultsFile(CompleteDefaults(""));
        std::filesystem::create_directory(m_root + "/work/d.d");
        const std::string existing = m_root + "/work/dump.txt";
        if (c.existing) {
            FILE* file = std::fopen(existing.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs("keep me", file);
            std::fclose(file);
        }
        PlugThrottle();
        StartDialog();
        m_boxes.fileDialogAnswer = wxID_OK;
        m_boxes.fileDialogPath = m_root + "/work/" + c.typed;

        ClickReadEeprom();

        ASSERT_EQ(m_boxes.boxes.size(), c.boxes);
        // The catcher's default answer, wxID_NO, is left in place here, so the replacement is
        // declined.
        if (c.boxes > 0) {
            EXPECT_EQ(m_boxes.boxes[0].text,
                      "dump.txt already exists.\nDo you want to replace it?");
            EXPECT_EQ(m_boxes.boxes[0].icon, wxICON_WARNING);
        }
        if (c.saved != nullptr) {
            CalibrationRecord saved = CalibrationRecordStartState();
            FILE* file = std::fopen((m_root + "/work/" + c.saved).c_str(), "rb");
            ASSERT_NE(file, nullptr) << "the dump went elsewhere";
            EXPECT_EQ(LoadCalibrationFile(file, saved), 1);
        }
        // Declining must leave the old content untouched, not merely leave a file of that name.
        if (c.existing) {
            std::ifstream kept(existing);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
        }
        // Skipped only where typed and saved names agree, as with "dump.cal". For "dump" saved as
        // "dump.txt", or not saved at all, no file called "dump" may appear.
        if (c.saved == nullptr || std::string(c.saved) != c.typed) {
            EXPECT_FALSE(std::filesystem::exists(m_root + "/work/" + c.typed))
                << "nothing is saved under the name as typed";
        }
    }
}

} // namespace
