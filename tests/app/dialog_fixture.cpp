/*
 * Drives the calibration dialog from tests without a user, inside a test world set up and torn
 * down around it. A modal hook records message boxes and file choosers and supplies their answers,
 * while the calibration dialog itself still runs its own modal loop. A test plugs in a throttle
 * first if it wants one, then starts the dialog, since the start already runs the discovery. Key,
 * click and throttle helpers pump queued events until the effect has arrived, so that assertions
 * can follow directly.
 */
#include "tests/app/dialog_fixture.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "res/resource.h"

// The value returned here becomes the result of ShowModal, and the dialog is not displayed.
// wxID_NONE alone lets it open normally, which the calibration dialog needs for RunModal to work.
int BoxCatcher::Enter(wxDialog* dialog) {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
        // The style is cut down to its icon bits so that tests can compare it with a single
        // wxICON_* value, whatever buttons the box has.
        boxes.push_back({box->GetCaption().utf8_string(), box->GetMessage().utf8_string(),
                         box->GetMessageDialogStyle() & wxICON_MASK});
        if (box->GetMessageDialogStyle() & wxYES_NO) {
            ++questions;
            return questionAnswer;
        }
        return wxID_OK;
    }
    if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
        ++fileDialogs;
        // Read before SetPath below, which would replace the name the program proposed.
        fileDialogDefaultName = files->GetFilename().utf8_string();
        fileDialogWildcard = files->GetWildcard().utf8_string();
        fileDialogStyle = files->GetWindowStyle();
        if (fileDialogAnswer == wxID_OK) {
            files->SetPath(wxString::FromUTF8(fileDialogPath));
            // The native chooser takes the path in from its own event loop.
            for (int i = 0; i < 100 && files->GetPath().utf8_string() != fileDialogPath; ++i) {
                // At most 100 rounds with a 10 ms sleep each: about a second, plus event time,
                // before the check below fails.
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

void DialogTest::SetUp() {
    ASSERT_EQ(EnterTestWorld(m_world), 1);
    m_root = m_world.root;
    m_boxes.boxes.clear();
    m_boxes.fileDialogs = 0;
    m_boxes.fileDialogAnswer = wxID_CANCEL;
    m_boxes.fileDialogPath.clear();
    m_boxes.Register();
}

// Tests also call this directly, followed by SetUp, to get a fresh world for each case of a loop.
// The pointers are therefore reset to null, and a null one is skipped. The dialog goes before the
// throttle it may be connected to, and the world goes last.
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
    LeaveTestWorld(m_world);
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
    WaitUntilIdle(); // the discovery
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
    const bool consumed = wxTheApp->FilterEvent(probe) == wxEventFilter::Event_Processed;
    WaitUntilIdle();
    return consumed;
}

// Needs a started dialog. The second pump runs events that were queued after the last pump inside
// the wait.
void DialogTest::WaitUntilIdle() {
    EXPECT_TRUE(WaitFor(
        [&] {
            wxTheApp->ProcessPendingEvents();
            return !m_dialog->IsBusy();
        },
        std::chrono::seconds(60)))
        << "the dialog's device work did not end";
    wxTheApp->ProcessPendingEvents();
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

// `whileModal` must bring about the end of the loop. It is queued before ShowModal blocks, so the
// modal loop is what runs it. The watchdog ticks in that same loop: a limit of 30 s becomes 30000
// ms, after which it ends the loop with wxID_ABORT.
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
    EXPECT_TRUE(WaitFor([&] { return CaptureShows(m_dialog->Capture(), axes); }))
        << "the dialog's reader did not see the throttle move";
}

// Controls are made on demand, so one that does not exist yet counts as hidden; asking here does
// not create it.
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
        // Relies on the six picture ids being consecutive: step 6 is IDC_STEP1_PICTURE + 5.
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
