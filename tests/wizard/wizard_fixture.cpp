#include "tests/wizard/wizard_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "platform/linux/platform_testing.h"
#include "res/resource.h"

namespace fs = std::filesystem;

void PrintTo(const RecordedBox& box, std::ostream* out) {
    *out << "box \"" << box.caption << "\": \"" << box.text << "\" icon "
         << static_cast<int>(box.icon);
}

namespace {
FakeView& Fake(void* context) {
    return *static_cast<FakeView*>(context);
}
} // namespace

WizardView FakeView::View() {
    WizardView view;
    view.context = this;
    view.ShowControl = [](void* context, int id, bool show) { Fake(context).shown[id] = show; };
    view.FillResultList = [](void* context, const CalibrationResultLines& lines) {
        Fake(context).resultLines.assign(lines.begin(), lines.end());
        ++Fake(context).resultListFills;
    };
    view.ShowBox = [](void* context, const char* text, const char* caption, BoxIcon icon) {
        Fake(context).boxes.push_back({text, caption, icon});
    };
    view.StartTimer = [](void* context, int id, int periodMs) {
        Fake(context).timerRunning = true;
        Fake(context).timerId = id;
        Fake(context).timerPeriodMs = periodMs;
    };
    view.StopTimer = [](void* context, int) { Fake(context).timerRunning = false; };
    view.AskSavePath = [](void* context, const SaveFileRequest& request) {
        ++Fake(context).saveDialogs;
        Fake(context).lastRequest = request;
        return Fake(context).saveAnswer;
    };
    view.EndDialog = [](void* context, DialogResult result) {
        Fake(context).endings.push_back(result);
    };
    return view;
}

bool FakeView::IsShown(int id) const {
    const auto found = shown.find(id);
    return found != shown.end() && found->second;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void WizardTest::SetUp() {
    char pattern[] = "/tmp/talvek-wizard-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    for (const char* sub : {"work", "runtime", "sys", "dev", "state"}) {
        fs::create_directory(m_root + "/" + sub);
    }
    fs::permissions(m_root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    m_oldCwd = fs::current_path().string();
    fs::current_path(m_root + "/work");
    setenv("XDG_RUNTIME_DIR", (m_root + "/runtime").c_str(), 1);
    setenv("XDG_STATE_HOME", (m_root + "/state").c_str(), 1);
    PlatformSetTestRoots((m_root + "/sys").c_str(), (m_root + "/dev").c_str());
    m_view = FakeView{};
    m_wizard = std::make_unique<CalibrationWizard>();
}

void WizardTest::TearDown() {
    if (m_wizard != nullptr) {
        WizardShutdown(*m_wizard);
        m_wizard.reset();
    }
    if (m_throttle != nullptr) {
        VirtualThrottleDestroy(m_throttle);
        m_throttle = nullptr;
    }
    PlatformSetTestRoots(nullptr, nullptr);
    fs::current_path(m_oldCwd);
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

void WizardTest::WriteDefaultsFile(const std::string& content) {
    FILE* file = std::fopen("talvek_calibration.txt", "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

VirtualThrottle* WizardTest::PlugThrottle(VirtualThrottleOptions options) {
    std::string error;
    m_throttle = VirtualThrottleCreate(options, &error);
    EXPECT_NE(m_throttle, nullptr) << error;
    return m_throttle;
}

void WizardTest::Start() {
    InitCalibrationWizard(*m_wizard, m_view.View());
    WizardStart(*m_wizard);
}

bool WizardTest::Key(WizardKeyKind kind, WizardKey key) {
    return WizardPreTranslateMessage(*m_wizard, WizardKeyMessage{kind, key});
}

bool WizardTest::PressSpace() {
    const bool consumed = KeyDown(WizardKey::Space);
    KeyUp(WizardKey::Space);
    return consumed;
}

void WizardTest::MoveThrottle(const VirtualAxes& axes) {
    VirtualThrottleSetAxes(m_throttle, axes);
    const AxisCapture& capture = m_wizard->m_capture;
    EXPECT_TRUE(WaitFor([&] {
        return capture.T.wCur == axes.t && capture.RT.wCur == axes.rt &&
               capture.LT.wCur == axes.lt && capture.SX.wMin <= axes.sx &&
               capture.SX.wMax >= axes.sx && capture.SY.wMin <= axes.sy &&
               capture.SY.wMax >= axes.sy;
    })) << "the wizard's reader did not see the throttle move";
}

void WizardTest::RunStepsOneToSix() {
    EXPECT_TRUE(PressSpace()); // levers coupled
    for (VirtualAxes slew : {VirtualAxes{0x1000, 0x8000}, VirtualAxes{0xF000, 0x8000},
                             VirtualAxes{0x8000, 0x0C00}, VirtualAxes{0x8000, 0xF400}}) {
        slew.t = 0x8000;
        MoveThrottle(slew);
    }
    MoveThrottle(RELEASED);
    EXPECT_TRUE(PressSpace()); // slew moved all round
    EXPECT_TRUE(PressSpace()); // slew released: the centres stay as they are now
    MoveThrottle({0x8000, 0x8000, 0xF800, 0xFC00, 0xFC00}); // MAX and INCR
    EXPECT_TRUE(PressSpace());
    MoveThrottle({0x8000, 0x8000, 0x0400, 0x0200, 0x0200}); // OFF and DECR
    EXPECT_TRUE(PressSpace());
    MoveThrottle({0x8000, 0x8000, 0x8000, 0x2000, 0x2100}); // IDLE and centre detent
    ASSERT_EQ(ShownStepTexts(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

std::vector<int> WizardTest::ShownStepTexts() const {
    std::vector<int> shown;
    const int ids[] = {IDC_STEP1, IDC_STEP2, IDC_STEP3, IDC_STEP4, IDC_STEP5, IDC_STEP6, IDC_STEP7};
    for (int step = 1; step <= 7; ++step) {
        if (m_view.IsShown(ids[step - 1])) {
            shown.push_back(step);
        }
    }
    return shown;
}

std::vector<int> WizardTest::ShownPictures() const {
    std::vector<int> shown;
    for (int step = 1; step <= 6; ++step) {
        if (m_view.IsShown(IDC_STEP1_PICTURE + step - 1)) {
            shown.push_back(step);
        }
    }
    return shown;
}

std::vector<ReceivedReport> WizardTest::WriteRequests() const {
    std::vector<ReceivedReport> writes;
    for (ReceivedReport& report : VirtualThrottleReceived(m_throttle)) {
        if (report.bytes.size() >= 2 && report.bytes[0] == VIRTUAL_THROTTLE_REQUEST_REPORT_ID &&
            report.bytes[1] == VIRTUAL_THROTTLE_WRITE_COMMAND) {
            writes.push_back(report);
        }
    }
    return writes;
}
