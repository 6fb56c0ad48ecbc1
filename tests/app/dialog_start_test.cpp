// The dialog as it opens: the template, the defaults file, what is visible, the first
// discovery.

#include <filesystem>
#include <dlfcn.h>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <vector>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "wizard/wizard_texts.h"
#include "res/resource.h"
#include "tests/app/dialog_fixture.h"
#include "tests/calibration/fifo_rescue.h"

namespace {

struct TemplateControl {
    int id;
    const char* text;        // null: no text to compare
    int x, y, width, height; // dialog units; a size of 0 is the picture's own (see below)
};

// The controls in their tab order, with their texts, positions and sizes.
const TemplateControl TEMPLATE[] = {
    {IDC_STEP2,
     "2.    Move \u201CSlew Control Axis\u201D SLOWLY to reach all directions\n        Then press "
     "\u201CSPACE\u201D",
     17, 37, 209, 18},
    {IDC_STEP3,
     "3.    Release \u201CSlew Control Axis\u201D to reach center\n        Then press "
     "\u201CSPACE\u201D",
     17, 57, 170, 17},
    {IDC_STEP4,
     "4.    Set \u201CDual Throttle\u201D to \u201CMAX\u201D and \u201CTrim\u201D to "
     "\u201CINCR\u201D.\n        Then press \u201CSPACE\u201D",
     17, 78, 212, 16},
    {IDC_RESULT_LIST, nullptr, 7, 207, 230, 62},
    {IDC_RESULT_CAPTION, "Corvix Talvek Throttle calibration values", 7, 191, 133, 9},
    {IDC_WRITE_CALIBRATION, "Write Calibration", 171, 283, 66, 16},
    {IDC_READ_EEPROM, "READ EEPROM", 7, 283, 66, 16},
    {IDC_STEP1,
     "1.    Plug Throttle to PC, Attach \u201CDual Throttle\u201D levers together.\n        Then "
     "press \u201CSPACE\u201D",
     17, 14, 211, 16},
    {IDC_STEP5,
     "5.    Set \u201CDual Throttle\u201D to \u201COFF\u201D and \u201CTrim\u201D to "
     "\u201CDECR\u201D.\n        Then press \u201CSPACE\u201D",
     17, 99, 212, 16},
    {IDC_STEP6,
     "6.    Set \u201CDual Throttle\u201D to \u201CIDLE\u201D and \u201CTrim\u201D to \u201CCENTER "
     "DETENT\u201D.\n        Then press \u201CSPACE\u201D",
     17, 121, 213, 16},
    {IDC_STEP7, "7.    Unplug USB of Throttle.", 17, 145, 212, 16},
    {IDC_STEP1_PICTURE, nullptr, 7, 175, 0, 0},
    {IDC_STEP2_PICTURE, nullptr, 7, 175, 0, 0},
    {IDC_STEP3_PICTURE, nullptr, 7, 175, 0, 0},
    {IDC_STEP4_PICTURE, nullptr, 7, 175, 0, 0},
    {IDC_STEP5_PICTURE, nullptr, 7, 175, 0, 0},
    {IDC_STEP6_PICTURE, nullptr, 7, 175, 0, 0},
};

using DialogStartTest = DialogTest;

// The start makes only what step 1 shows; every other control is made, hidden, when the wizard
// first asks for it, and still takes its place in the template's order.
TEST_F(DialogStartTest, StartMakesOnlyStepOnesTextAndPicture) {
    WriteDefaultsFile(CompleteDefaults(""));
    CTalvekCalibrationDlg& dialog = StartDialog();
    std::vector<int> made;
    for (wxWindow* child : dialog.GetChildren()) {
        made.push_back(child->GetId());
    }
    EXPECT_EQ(made, (std::vector<int>{IDC_STEP1, IDC_STEP1_PICTURE}));
    // One control of each kind, made hidden.
    for (int id : {IDC_RESULT_LIST, IDC_READ_EEPROM, IDC_STEP4, IDC_STEP3_PICTURE}) {
        SCOPED_TRACE(id);
        wxWindow* control = dialog.Control(id);
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(control->IsShown());
        EXPECT_EQ(dialog.Control(id), control) << "made once";
    }
    EXPECT_EQ(dialog.Control(IDD_CALIBRATION_DIALOG), nullptr) << "not a control of the table";
}

TEST_F(DialogStartTest, TemplateHoldsEveryControlWithItsTextPlaceAndOrder) {
    WriteDefaultsFile(CompleteDefaults(""));
    CTalvekCalibrationDlg& dialog = StartDialog();
    // Asked for out of order, from the last: each must still find its place.
    for (auto control = std::rbegin(TEMPLATE); control != std::rend(TEMPLATE); ++control) {
        dialog.Control(control->id);
    }
    const wxWindowList& children = dialog.GetChildren();
    ASSERT_EQ(children.size(), std::size(TEMPLATE));
    size_t index = 0;
    for (const TemplateControl& expected : TEMPLATE) {
        SCOPED_TRACE(expected.id);
        wxWindow* control = children[index++];
        ASSERT_EQ(control->GetId(), expected.id) << "tab order";
        if (expected.text != nullptr) {
            EXPECT_EQ(control->GetLabel().utf8_string(), expected.text);
        }
        EXPECT_EQ(control->GetPosition(),
                  dialog.ConvertDialogToPixels(wxPoint(expected.x, expected.y)));
        if (expected.width != 0) {
            EXPECT_EQ(control->GetSize(),
                      dialog.ConvertDialogToPixels(wxSize(expected.width, expected.height)));
        }
    }
    EXPECT_EQ(dialog.GetClientSize(), dialog.ConvertDialogToPixels(wxSize(244, 306)));
    EXPECT_FALSE(dialog.HasFlag(wxMINIMIZE_BOX));
    EXPECT_FALSE(dialog.HasFlag(wxMAXIMIZE_BOX));
    EXPECT_FALSE(dialog.HasFlag(wxRESIZE_BORDER));
    auto* list = wxDynamicCast(dialog.Control(IDC_RESULT_LIST), wxListBox);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->HasFlag(wxLB_SORT));
    // The window's icon at the three sizes of a display at 100 %.
    const wxIconBundle& icons = dialog.GetIcons();
    ASSERT_EQ(icons.GetIconCount(), 3u);
    for (int size : {48, 32, 16}) {
        EXPECT_EQ(icons.GetIcon(size, wxIconBundle::FALLBACK_NONE).GetWidth(), size);
    }
}

// The point size a control's text is drawn at, from the toolkit underneath (GTK, loaded with
// the program; looked up at run time so that the tests need none of its headers); 0 when that
// cannot be read.
double DrawnPointSize(wxWindow& control) {
    using GetContext = void* (*)(void*);
    using GetDescription = void* (*)(void*);
    using GetSize = int (*)(void*);
    constexpr double PANGO_UNITS_PER_POINT = 1024;
    auto context =
        reinterpret_cast<GetContext>(dlsym(RTLD_DEFAULT, "gtk_widget_get_pango_context"));
    auto description =
        reinterpret_cast<GetDescription>(dlsym(RTLD_DEFAULT, "pango_context_get_font_description"));
    auto size = reinterpret_cast<GetSize>(dlsym(RTLD_DEFAULT, "pango_font_description_get_size"));
    if (context == nullptr || description == nullptr || size == nullptr) {
        return 0;
    }
    void* font = description(context(control.GetHandle()));
    return font == nullptr ? 0 : size(font) / PANGO_UNITS_PER_POINT;
}

// The texts are drawn in the dialog's 8-point font, as on Windows, which the controls take over
// from the dialog: the toolkit's default font is larger and would not fit the rectangles.
TEST_F(DialogStartTest, TextsShowInTheDialogsFont) {
    WriteDefaultsFile(CompleteDefaults(""));
    CTalvekCalibrationDlg& dialog = StartDialog();
    EXPECT_EQ(dialog.GetFont().GetPointSize(), 8);
    for (int id : {IDC_STEP1, IDC_STEP7, IDC_RESULT_CAPTION, IDC_READ_EEPROM, IDC_RESULT_LIST}) {
        SCOPED_TRACE(id);
        wxWindow* control = dialog.Control(id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(DrawnPointSize(*control), 8);
    }
}

// Each picture at its own 340 x 170 pixels once shown, as the bitmap shows on Windows, not
// stretched to the 227 x 105 dialog units of its rectangle: the round slew control stays round.
// Only step 1's is decoded at the start; the others when they are first shown.
TEST_F(DialogStartTest, StepPicturesShowAtTheirOwnSize) {
    WriteDefaultsFile(CompleteDefaults(""));
    CTalvekCalibrationDlg& dialog = StartDialog();
    for (int id = IDC_STEP1_PICTURE; id <= IDC_STEP6_PICTURE; ++id) {
        SCOPED_TRACE(id);
        auto* picture = wxDynamicCast(dialog.Control(id), wxStaticBitmap);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->GetBitmap().IsOk(), id == IDC_STEP1_PICTURE);
        dialog.ShowControl(id, true);
        EXPECT_EQ(picture->GetBitmap().GetSize(), wxSize(340, 170));
        EXPECT_EQ(picture->GetSize(), wxSize(340, 170));
    }
}

struct StartCase {
    const char* name;
    bool withDefaultsFile;
    const char* defaults;
    bool withThrottle;
    std::vector<std::string> boxes;
    uint8_t standardDzLt;
    int32_t startRatio, stopRatio;
};

TEST_F(DialogStartTest, StartShowsOnlyStepOneAndLoadsTheDefaults) {
    const StartCase cases[] = {
        {"no defaults file",
         false,
         "",
         false,
         {"Error loading talvek_calibration.txt file.\n\nNo talvek_calibration.txt was found. It "
          "is looked for in these folders, in this order:"},
         0,
         33,
         66},
        {"defaults file",
         true,
         "Standard_DZ_LT = 5; nIdle_Btn_Start_Ratio = 20;",
         false,
         {},
         5,
         20,
         66},
        {"defaults file and throttle", true, "Standard_DZ_LT = 0x0A;", true, {}, 10, 33, 66},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.withDefaultsFile) {
            WriteDefaultsFile(CompleteDefaults(c.defaults));
        }
        if (c.withThrottle) {
            PlugThrottle();
        }
        CTalvekCalibrationDlg& dialog = StartDialog();

        // The box's first lines: the wizard's tests hold the whole text.
        std::vector<std::string> texts;
        for (const CaughtBox& box : m_boxes.boxes) {
            texts.push_back(box.text.substr(0, box.text.find('\n', box.text.find("\n\n") + 2)));
            EXPECT_EQ(box.caption, WINDOW_TITLE);
            EXPECT_EQ(box.icon, wxICON_NONE);
        }
        EXPECT_EQ(texts, c.boxes);
        EXPECT_EQ(dialog.GetTitle().utf8_string(), WINDOW_TITLE);
        EXPECT_EQ(ShownStepTexts(), std::vector<int>{1});
        EXPECT_EQ(ShownPictures(), std::vector<int>{1});
        for (int id :
             {IDC_RESULT_LIST, IDC_RESULT_CAPTION, IDC_READ_EEPROM, IDC_WRITE_CALIBRATION}) {
            EXPECT_FALSE(IsShown(id)) << id;
        }
        EXPECT_FALSE(dialog.IsStep4ShownFlag());
        EXPECT_EQ(dialog.Capture().m_wSlewCenterX.load(), 0x8000);
        EXPECT_EQ(dialog.Capture().m_wSlewCenterY.load(), 0x8000);
        EXPECT_EQ(dialog.Record().Standard_DZ_LT, c.standardDzLt);
        EXPECT_EQ(dialog.Record().nIdle_Btn_Start_Ratio, c.startRatio);
        EXPECT_EQ(dialog.Record().nIdle_Btn_Stop_Ratio, c.stopRatio);
        EXPECT_EQ(dialog.Record().MultInit_LT, 0);
        EXPECT_EQ(dialog.DeviceFound(), c.withThrottle ? 1 : 0);
        EXPECT_EQ(IsConnectionOpen(dialog.Connection()), c.withThrottle);
        EXPECT_EQ(dialog.SpaceDown(), 0);
        EXPECT_FALSE(dialog.CalibrationDone());
        EXPECT_FALSE(dialog.IsUnplugTimerRunning());
    }
}

// What is not a regular calibration file of sane size under the defaults file's name is a
// load error like a missing file: a pipe must not hold up the window, nor a huge file be read.
TEST_F(DialogStartTest, DefaultsNameThatIsNoSaneFileIsALoadError) {
    const std::string statement = "Standard_DZ_LT = 7;";
    const struct {
        const char* name;
        std::function<void()> make;
        const char* says; // below the design's line
    } cases[] = {
        {"pipe", [] { ASSERT_EQ(mkfifo(DEFAULTS_FILE_NAME, 0600), 0); },
         "- it is a named pipe (FIFO), not a file\n"},
        {"folder", [] { std::filesystem::create_directory(DEFAULTS_FILE_NAME); },
         "- it is a folder, not a file\n"},
        {"over 1 MiB",
         [&] {
             WriteDefaultsFile(statement + "//" + std::string(1048577 - statement.size() - 2, 'x'));
         },
         "- it is larger than 1 MiB\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.make();
        FifoRescue rescue(DEFAULTS_FILE_NAME);
        CTalvekCalibrationDlg& dialog = StartDialog();
        EXPECT_FALSE(rescue.Rescued()) << "the start waited on the pipe";
        ASSERT_EQ(m_boxes.boxes.size(), 1u);
        const std::string text = m_boxes.boxes[0].text;
        EXPECT_EQ(text.rfind("Error loading talvek_calibration.txt file.\n\nThe file ", 0), 0u)
            << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(m_boxes.boxes[0].caption, WINDOW_TITLE);
        EXPECT_EQ(dialog.Record().Standard_DZ_LT, 0);
    }
    // At the limit the file is still read.
    TearDown();
    SetUp();
    const std::string complete = CompleteDefaults(statement);
    WriteDefaultsFile(complete + "//" + std::string(1048576 - complete.size() - 2, 'x'));
    CTalvekCalibrationDlg& dialog = StartDialog();
    EXPECT_TRUE(m_boxes.boxes.empty());
    EXPECT_EQ(dialog.Record().Standard_DZ_LT, 7);
}

TEST_F(DialogStartTest, ThrottleOfAnotherMakerIsNotTaken) {
    WriteDefaultsFile(CompleteDefaults(""));
    VirtualThrottleOptions other;
    other.product_id = THROTTLE_PRODUCT_ID + 1;
    PlugThrottle(other);
    CTalvekCalibrationDlg& dialog = StartDialog();
    EXPECT_EQ(dialog.DeviceFound(), 0);
    EXPECT_TRUE(m_boxes.boxes.empty());
}

TEST_F(DialogStartTest, ProgramOpensTheDialogModallyAndEndsWithIt) {
    WriteDefaultsFile(CompleteDefaults(""));
    CTalvekCalibrationDlg& dialog = StartDialog();
    const int result = RunModal([&] {
        EXPECT_TRUE(dialog.IsShown());
        EXPECT_TRUE(dialog.IsModal());
        dialog.Close();
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(m_boxes.boxes.empty()) << "closing by hand shows no completion message";
}

} // namespace
