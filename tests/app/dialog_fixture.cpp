#include "tests/app/dialog_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "platform/linux/platform_testing.h"
#include "res/resource.h"

namespace fs = std::filesystem;

int BoxCatcher::Enter(wxDialog* dialog) {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
        boxes.push_back({box->GetCaption().utf8_string(), box->GetMessage().utf8_string(),
                         box->GetMessageDialogStyle() & wxICON_MASK});
        return wxID_OK;
    }
    if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
        ++fileDialogs;
        fileDialogDefaultName = files->GetFilename().utf8_string();
        fileDialogWildcard = files->GetWildcard().utf8_string();
        fileDialogStyle = files->GetWindowStyle();
        if (fileDialogAnswer == wxID_OK) {
            files->SetPath(wxString::FromUTF8(fileDialogPath));
            // The native chooser takes the path in from its own event loop.
            for (int i = 0; i < 100 && files->GetPath().utf8_string() != fileDialogPath; ++i) {
                wxTheApp->Yield(true);
                wxMilliSleep(10);
            }
            EXPECT_EQ(files->GetPath().utf8_string(), fileDialogPath);
        }
        return fileDialogAnswer;
    }
    return wxID_NONE;
}

void PrintTo(const CaughtBox& box, std::ostream* out) {
    *out << "box \"" << box.caption << "\": \"" << box.text << "\" icon " << box.icon;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void DialogTest::SetUp() {
    char pattern[] = "/tmp/talvek-dialog-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    for (const char* sub : {"work", "runtime", "sys", "dev", "state"}) {
        fs::create_directory(m_root + "/" + sub);
    }
    fs::permissions(m_root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    m_oldCwd = fs::current_path().string();
    fs::current_path(m_root + "/work");
    setenv("XDG_RUNTIME_DIR", (m_root + "/runtime").c_str(), 1);
    // The last step's backups land here, never in the user's own state folder.
    setenv("XDG_STATE_HOME", (m_root + "/state").c_str(), 1);
    PlatformSetTestRoots((m_root + "/sys").c_str(), (m_root + "/dev").c_str());
    m_boxes.boxes.clear();
    m_boxes.fileDialogs = 0;
    m_boxes.fileDialogAnswer = wxID_CANCEL;
    m_boxes.fileDialogPath.clear();
    m_boxes.Register();
}

void DialogTest::TearDown() {
    if (m_dialog != nullptr) {
        wxTheApp->SetTopWindow(nullptr);
        delete m_dialog;
        m_dialog = nullptr;
    }
    if (m_throttle != nullptr) {
        VirtualThrottleDestroy(m_throttle);
        m_throttle = nullptr;
    }
    m_boxes.Unregister();
    PlatformSetTestRoots(nullptr, nullptr);
    fs::current_path(m_oldCwd);
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

void DialogTest::WriteDefaultsFile(const std::string& content) {
    FILE* file = std::fopen("talvek_calibration.txt", "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

VirtualThrottle* DialogTest::PlugThrottle(VirtualThrottleOptions options) {
    std::string error;
    m_throttle = VirtualThrottleCreate(options, &error);
    EXPECT_NE(m_throttle, nullptr) << error;
    return m_throttle;
}

CTalvekCalibrationDlg& DialogTest::StartDialog() {
    m_dialog = new CTalvekCalibrationDlg;
    EXPECT_TRUE(m_dialog->IsCreated());
    wxTheApp->SetTopWindow(m_dialog);
    m_dialog->OnInitDialog();
    return *m_dialog;
}

bool DialogTest::KeyDown(int keyCode, bool alt) {
    WizardKeyMessage message;
    wxKeyEvent probe(wxEVT_CHAR_HOOK);
    probe.m_keyCode = keyCode;
    probe.m_altDown = alt;
    probe.SetEventObject(m_dialog);
    // The filter must recognise the toolkit's event as this dialog's key-down.
    EXPECT_TRUE(m_dialog->TranslateKeyEvent(probe, message));
    return wxTheApp->FilterEvent(probe) == wxEventFilter::Event_Processed;
}

bool DialogTest::KeyUp(int keyCode) {
    wxKeyEvent event(wxEVT_KEY_UP);
    event.m_keyCode = keyCode;
    event.SetEventObject(m_dialog);
    return wxTheApp->FilterEvent(event) == wxEventFilter::Event_Processed;
}

bool DialogTest::PressSpace() {
    const bool consumed = KeyDown(WXK_SPACE);
    KeyUp(WXK_SPACE);
    return consumed;
}

int DialogTest::RunModal(std::function<void()> whileModal, std::chrono::seconds limit) {
    bool gaveUp = false;
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        gaveUp = true;
        if (m_dialog->IsModal()) {
            m_dialog->EndModal(wxID_ABORT);
        }
    });
    watchdog.StartOnce(static_cast<int>(limit.count() * 1000));
    m_dialog->CallAfter([whileModal] { whileModal(); });
    const int result = m_dialog->ShowModal();
    watchdog.Stop();
    EXPECT_FALSE(gaveUp) << "the dialog's modal loop did not end in time";
    return result;
}

void DialogTest::MoveThrottle(const VirtualAxes& axes) {
    VirtualThrottleSetAxes(m_throttle, axes);
    const AxisCapture& capture = m_dialog->Capture();
    // The slew current values stay at the middle: the slew shows in its extremes.
    EXPECT_TRUE(WaitFor([&] {
        return capture.T.wCur == axes.t && capture.RT.wCur == axes.rt &&
               capture.LT.wCur == axes.lt && capture.SX.wMin <= axes.sx &&
               capture.SX.wMax >= axes.sx && capture.SY.wMin <= axes.sy &&
               capture.SY.wMax >= axes.sy;
    })) << "the dialog's reader did not see the throttle move";
}

bool DialogTest::IsShown(int id) const {
    wxWindow* control = m_dialog->FindWindow(id);
    return control != nullptr && control->IsShown();
}

std::vector<int> DialogTest::ShownStepTexts() const {
    std::vector<int> shown;
    const int ids[] = {IDC_STEP1, IDC_STEP2, IDC_STEP3, IDC_STEP4, IDC_STEP5, IDC_STEP6, IDC_STEP7};
    for (int step = 1; step <= 7; ++step) {
        if (IsShown(ids[step - 1])) {
            shown.push_back(step);
        }
    }
    return shown;
}

std::vector<int> DialogTest::ShownPictures() const {
    std::vector<int> shown;
    for (int step = 1; step <= 6; ++step) {
        if (IsShown(IDC_STEP1_PICTURE + step - 1)) {
            shown.push_back(step);
        }
    }
    return shown;
}

std::vector<std::string> DialogTest::ResultLines() const {
    std::vector<std::string> lines;
    auto* list = wxDynamicCast(m_dialog->FindWindow(IDC_RESULT_LIST), wxListBox);
    if (list != nullptr) {
        for (unsigned i = 0; i < list->GetCount(); ++i) {
            lines.push_back(list->GetString(i).utf8_string());
        }
    }
    return lines;
}

std::vector<ReceivedReport> DialogTest::WriteRequests() const {
    std::vector<ReceivedReport> writes;
    for (ReceivedReport& report : VirtualThrottleReceived(m_throttle)) {
        if (report.bytes.size() >= 2 && report.bytes[0] == VIRTUAL_THROTTLE_REQUEST_REPORT_ID &&
            report.bytes[1] == VIRTUAL_THROTTLE_WRITE_COMMAND) {
            writes.push_back(report);
        }
    }
    return writes;
}
