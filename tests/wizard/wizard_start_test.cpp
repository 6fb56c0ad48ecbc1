// The wizard's start-up: what is shown, the defaults file and its box, the first discovery.

#include "res/resource.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/wizard_texts.h"

namespace {

using WizardStartTest = WizardTest;

struct StartCase {
    const char* name;
    const char* defaults; // null: no defaults file
    bool withThrottle;
    std::vector<RecordedBox> boxes;
    uint8_t standardDzLt;
    int32_t startRatio, stopRatio;
};

TEST_F(WizardStartTest, StartShowsStepOneLoadsTheDefaultsAndDiscovers) {
    const std::vector<RecordedBox> defaultsError = {
        {DEFAULTS_FILE_ERROR, WINDOW_TITLE, BoxIcon::None}};
    const std::string complete =
        CompleteDefaults("Standard_DZ_LT = 7; nIdle_Btn_Start_Ratio = 20;");
    const StartCase cases[] = {
        {"no defaults file", nullptr, false, defaultsError, 0, 33, 66},
        {"defaults file", complete.c_str(), true, {}, 7, 20, 66},
        // It sets nothing: the record keeps its start state, as without a file.
        {"empty defaults file", "", true, defaultsError, 0, 33, 66},
        {"defaults file that does not set every value",
         "Standard_DZ_LT = 7; nIdle_Btn_Start_Ratio = 20;", true, defaultsError, 0, 33, 66},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.defaults != nullptr) {
            WriteDefaultsFile(c.defaults);
        }
        if (c.withThrottle) {
            PlugThrottle();
        }
        Start();
        EXPECT_EQ(m_view.boxes, c.boxes);
        // Every control of the template was set, and only step 1 is shown.
        EXPECT_EQ(m_view.shown.size(), 17u);
        for (const auto& [id, shown] : m_view.shown) {
            EXPECT_EQ(shown, id == IDC_STEP1 || id == IDC_STEP1_PICTURE) << id;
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
