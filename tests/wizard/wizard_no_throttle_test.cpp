// The wizard where no throttle is attached, in a working folder of its own: start-up with and
// without the defaults file, and the keys before a throttle is found. The Windows build runs
// these under Wine, which sees no throttle; the Linux suites cover the same ground with a
// virtual throttle world instead.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "res/resource.h"
#include "tests/wizard/complete_defaults.h"
#include "tests/wizard/fake_view.h"
#include "wizard/wizard_texts.h"

namespace {

namespace fs = std::filesystem;

class NoThrottleWizardTest : public testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        m_oldCwd = fs::current_path();
        m_folder = fs::temp_directory_path() /
                   ("talvek-wizard-test-" + std::to_string(reinterpret_cast<uintptr_t>(this)) +
                    "-" + std::to_string(++counter));
        ASSERT_TRUE(fs::create_directory(m_folder));
        fs::current_path(m_folder);
        m_view = FakeView{};
        m_wizard = std::make_unique<CalibrationWizard>();
    }
    void TearDown() override {
        if (m_wizard != nullptr) {
            WizardShutdown(*m_wizard);
            m_wizard.reset();
        }
        std::error_code ignored;
        fs::current_path(m_oldCwd, ignored);
        fs::remove_all(m_folder, ignored);
    }
    void WriteDefaultsFile(const std::string& content) {
        std::ofstream(m_folder / "talvek_calibration.txt", std::ios::binary) << content;
    }
    void Start() {
        InitCalibrationWizard(*m_wizard, MakeWizardView(m_view));
        WizardStart(*m_wizard);
    }
    bool Key(WizardKeyKind kind, WizardKey key) {
        return WizardPreTranslateMessage(*m_wizard, WizardKeyMessage{kind, key});
    }
    void ExpectStepOneAlone() {
        EXPECT_EQ(m_wizard->m_nStep, 1);
        for (const auto& [id, shown] : m_view.shown) {
            EXPECT_EQ(shown, id == IDC_STEP1 || id == IDC_STEP1_PICTURE) << id;
        }
    }

    fs::path m_oldCwd;
    fs::path m_folder;
    FakeView m_view;
    std::unique_ptr<CalibrationWizard> m_wizard;
};

TEST_F(NoThrottleWizardTest, StartShowsStepOneWithOrWithoutTheDefaultsFile) {
    struct Case {
        const char* name;
        const char* defaults; // null: no defaults file
        const char* boxSays;  // null: no box; else what it says below the design's line
        uint8_t standardDzLt;
        int32_t startRatio, stopRatio;
    };
    const std::string complete =
        CompleteDefaults("Standard_DZ_LT = 7; nIdle_Btn_Start_Ratio = 20;");
    const Case cases[] = {
        {"no defaults file", nullptr,
         "No talvek_calibration.txt was found. It is looked for in these folders, in this "
         "order:\n",
         0, 33, 66},
        {"defaults file", complete.c_str(), nullptr, 7, 20, 66},
        {"defaults file that does not set every value",
         "Standard_DZ_LT = 7; nIdle_Btn_Start_Ratio = 20;", "- not set: TrimCenDZ, ", 0, 33, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.defaults != nullptr) {
            WriteDefaultsFile(c.defaults);
        }
        Start();
        EXPECT_EQ(m_view.title, "Corvix Ostrel Calibration Tool  (Version 1.07)");
        if (c.boxSays == nullptr) {
            EXPECT_TRUE(m_view.boxes.empty());
        } else {
            ASSERT_EQ(m_view.boxes.size(), 1u);
            const std::string text = m_view.boxes[0].text;
            EXPECT_EQ(text.rfind("Error loading talvek_calibration.txt file.\n\n", 0), 0u) << text;
            EXPECT_NE(text.find(c.boxSays), std::string::npos) << text;
            EXPECT_NE(text.find("talvek_calibration.example.txt, beside README.txt"),
                      std::string::npos)
                << text;
            EXPECT_EQ(m_view.boxes[0].caption, WINDOW_TITLE);
            EXPECT_EQ(m_view.boxes[0].icon, BoxIcon::None);
        }
        EXPECT_EQ(m_view.shown.size(), 17u) << "every control of the template is set";
        ExpectStepOneAlone();
        EXPECT_EQ(m_wizard->m_record.Standard_DZ_LT, c.standardDzLt);
        EXPECT_EQ(m_wizard->m_record.nIdle_Btn_Start_Ratio, c.startRatio);
        EXPECT_EQ(m_wizard->m_record.nIdle_Btn_Stop_Ratio, c.stopRatio);
        EXPECT_EQ(m_wizard->m_link.m_bDeviceFound, 0);
        EXPECT_FALSE(IsConnectionOpen(m_wizard->m_link));
        EXPECT_FALSE(m_view.timerRunning);
    }
}

TEST_F(NoThrottleWizardTest, SpaceChangesNothingAndTheDialogKeysEndTheDialog) {
    WriteDefaultsFile(CompleteDefaults(""));
    Start();
    ASSERT_EQ(m_wizard->m_link.m_bDeviceFound, 0);
    // Each SPACE retries the discovery, finds nothing and says nothing.
    for (int press = 0; press < 3; ++press) {
        EXPECT_FALSE(Key(WizardKeyKind::KeyDown, WizardKey::Space));
        EXPECT_FALSE(Key(WizardKeyKind::KeyUp, WizardKey::Space));
    }
    EXPECT_EQ(m_wizard->m_bSpaceDown, 0);
    ExpectStepOneAlone();
    EXPECT_TRUE(m_view.boxes.empty());
    EXPECT_TRUE(m_view.endings.empty());

    // Alt combinations are the window system's; Esc cancels and Enter accepts.
    EXPECT_FALSE(Key(WizardKeyKind::SysKeyDown, WizardKey::Escape));
    EXPECT_FALSE(Key(WizardKeyKind::KeyUp, WizardKey::Escape));
    EXPECT_TRUE(m_view.endings.empty());
    EXPECT_TRUE(Key(WizardKeyKind::KeyDown, WizardKey::Escape));
    EXPECT_TRUE(Key(WizardKeyKind::KeyDown, WizardKey::Return));
    EXPECT_EQ(m_view.endings, (std::vector<DialogResult>{DialogResult::Cancel, DialogResult::Ok}));
    EXPECT_EQ(m_wizard->m_nStep, 1);
}

// A timer message with the unplug timer's id that the wizard did not start (any program can post
// one) is not a tick: with no throttle attached the probe would find it gone and end the dialog
// as a completed calibration.
TEST_F(NoThrottleWizardTest, UnplugTimerIdBeforeTheLastStepIsNoTick) {
    WriteDefaultsFile(CompleteDefaults(""));
    Start();
    EXPECT_FALSE(WizardOnTimer(*m_wizard, UNPLUG_TIMER_ID));
    EXPECT_FALSE(m_wizard->m_bCalibrationDone);
    EXPECT_TRUE(m_view.endings.empty());
    EXPECT_TRUE(m_view.boxes.empty());
    ExpectStepOneAlone();
}

} // namespace
