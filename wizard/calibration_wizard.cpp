// The wizard's start-up, key handling and steps, the unplug timer and the close.

#include "wizard/calibration_wizard.h"

#include <cstdio>
#include <string>

#include "calibration/calibration_file.h"
#include "common/defaults_file.h"
#include "res/resource.h"
#include "wizard/wizard_texts.h"

namespace {

struct StepControls {
    int text;
    int picture; // 0: step 7 has none
};
// Index: step number - 1.
constexpr StepControls STEPS[] = {
    {IDC_STEP1, IDC_STEP1_PICTURE},
    {IDC_STEP2, IDC_STEP2_PICTURE},
    {IDC_STEP3, IDC_STEP3_PICTURE},
    {IDC_STEP4, IDC_STEP4_PICTURE},
    {IDC_STEP5, IDC_STEP5_PICTURE},
    {IDC_STEP6, IDC_STEP6_PICTURE},
    {IDC_STEP7, 0},
};
constexpr int STEP4 = 4;
// Step 2 is the first whose moves the capture records: a throttle that went away from there on
// took its capture with it (a new connection's reader starts afresh), so the user redoes the
// steps from step 2.
constexpr int FIRST_CAPTURE_STEP = 2;

// The reader stops latching the slew centres from here on: the user has just released the
// slew control to its centre.
void NotifyStep4Shown(CalibrationWizard& wizard) {
    StopSlewCenterLatch(wizard.m_capture);
}

void ShowOpenFailureHook(void* context, const char* text) {
    WizardShowBox(*static_cast<CalibrationWizard*>(context), text, OPEN_FAILURE_CAPTION,
                  BoxIcon::None);
}

// On the reader thread: only a post to the window, whose UI thread then calls
// WizardOnThrottleGone.
void ThrottleGoneHook(void* context) {
    const CalibrationWizard& wizard = *static_cast<CalibrationWizard*>(context);
    // The window's own hook, not m_view's: a job running on the worker swaps m_view.
    if (wizard.m_pfnPostThrottleGone != nullptr) {
        wizard.m_pfnPostThrottleGone(wizard.m_pPostThrottleGoneContext);
    }
}

// The connection's device went away while the steps still need it.
bool ThrottleWentAway(const CalibrationWizard& wizard) {
    return wizard.m_nStep < WIZARD_LAST_STEP && IsConnectionOpen(wizard.m_link) &&
           IsDeviceGone(wizard.m_link);
}

// Shows `step` as the step reached: its text and picture, no later text.
void GoBackToStep(CalibrationWizard& wizard, int step) {
    for (int later = step + 1; later <= WIZARD_LAST_STEP; ++later) {
        WizardShowControl(wizard, STEPS[later - 1].text, false);
    }
    for (const StepControls& each : STEPS) {
        if (each.picture != 0) {
            WizardShowControl(wizard, each.picture, each.text == STEPS[step - 1].text);
        }
    }
    wizard.m_nStep = step;
}

// The throttle is back after it went away: the capture starts over, slew centres latched
// afresh, from the step the wizard went back to.
void StartCaptureOver(CalibrationWizard& wizard) {
    ResetAxisCapture(wizard.m_capture);
    wizard.m_capture.m_wSlewCenterX = 0x8000;
    wizard.m_capture.m_wSlewCenterY = 0x8000;
    wizard.m_nRedoStep = 0;
}

void LoadStartUpDefaults(CalibrationWizard& wizard) {
    wizard.m_bDefaultsLoaded = LoadDefaultsFile(wizard.m_record, &wizard.m_defaultsReport) != 0;
    if (!wizard.m_bDefaultsLoaded) {
        const DefaultsFileReport& report = wizard.m_defaultsReport;
        wizard.m_strFailure = StartUpDefaultsText(report.path, report.problems, report.notAFile,
                                                  DefaultsFileFolders());
        WizardShowBox(wizard, wizard.m_strFailure.c_str(), WINDOW_TITLE, BoxIcon::None);
    }
}

// The dialog's standard keys, which the wizard leaves alone until a throttle is found: Esc
// cancels and Enter accepts, both ending the dialog.
bool DialogKeyHandling(CalibrationWizard& wizard, const WizardKeyMessage& message) {
    if (message.kind != WizardKeyKind::KeyDown) {
        return false;
    }
    DialogResult result;
    switch (message.key) {
        case WizardKey::Escape:
            result = DialogResult::Cancel;
            break;
        case WizardKey::Return:
            result = DialogResult::Ok;
            break;
        default:
            return false; // Tab and the rest: the toolkit's own handling
    }
    if (wizard.m_view.EndDialog != nullptr) {
        wizard.m_view.EndDialog(wizard.m_view.context, result);
    }
    return true;
}

void Advance(CalibrationWizard& wizard) {
    for (const StepControls& step : STEPS) {
        if (step.picture != 0) {
            WizardShowControl(wizard, step.picture, false);
        }
    }
    if (wizard.m_nStep >= WIZARD_LAST_STEP) {
        return; // finished: waiting for the unplug, or failed
    }
    ++wizard.m_nStep;
    const StepControls& step = STEPS[wizard.m_nStep - 1];
    if (step.picture != 0) {
        WizardShowControl(wizard, step.picture, true);
    }
    WizardShowControl(wizard, step.text, true);
    if (wizard.m_nStep == STEP4) {
        NotifyStep4Shown(wizard);
    }
    if (wizard.m_nStep == WIZARD_LAST_STEP) {
        WizardRunOffWindowThread(wizard, &WizardRunLastStep);
    }
}

// Discovery, and the box that asks to unplug all throttles but one when it found several.
void Discover(CalibrationWizard& wizard) {
    DiscoverDevice(wizard.m_link);
    if (wizard.m_link.m_nThrottlesAttached > 1) {
        wizard.m_strFailure = SeveralThrottlesText(wizard.m_link.m_nThrottlesAttached);
        WizardShowBox(wizard, wizard.m_strFailure.c_str(), WINDOW_TITLE, BoxIcon::Warning);
    }
}

// The SPACE that started a discovery off the window's thread goes on as it would have at once:
// with a throttle found it advances. Whether the key is still held is as the key-up left it.
void AfterSpaceDiscovery(CalibrationWizard& wizard) {
    const int spaceHeld = wizard.m_bSpaceDown;
    if (wizard.m_link.m_bDeviceFound != 0 && wizard.m_nRedoStep != 0) {
        // Back after it went away: this press only finds it; the user redoes the step shown.
        StartCaptureOver(wizard);
    } else if (wizard.m_link.m_bDeviceFound != 0) {
        Advance(wizard);
    }
    wizard.m_bSpaceDown = wizard.m_link.m_bDeviceFound != 0 ? spaceHeld : 0;
}

void StopUnplugTimer(CalibrationWizard& wizard) {
    if (wizard.m_bUnplugTimerRunning && wizard.m_view.StopTimer != nullptr) {
        wizard.m_view.StopTimer(wizard.m_view.context, UNPLUG_TIMER_ID);
    }
    wizard.m_bUnplugTimerRunning = false;
}

} // namespace

void InitCalibrationWizard(CalibrationWizard& wizard, const WizardView& view) {
    wizard.m_view = view;
    wizard.m_pfnPostThrottleGone = view.PostThrottleGone;
    wizard.m_pPostThrottleGoneContext = view.context;
    ThrottleLinkHooks hooks;
    hooks.ShowOpenFailure = &ShowOpenFailureHook;
    hooks.OnDeviceGone = &ThrottleGoneHook;
    hooks.context = &wizard;
    InitThrottleConnection(wizard.m_link, &wizard.m_capture, hooks);
}

void WizardStart(CalibrationWizard& wizard) {
    if (wizard.m_view.SetTitle != nullptr) {
        wizard.m_view.SetTitle(wizard.m_view.context, WINDOW_TITLE);
    }
    WizardShowControl(wizard, IDC_STEP1, true);
    for (int step = 2; step <= WIZARD_LAST_STEP; ++step) {
        WizardShowControl(wizard, STEPS[step - 1].text, false);
    }
    WizardShowControl(wizard, IDC_STEP1_PICTURE, true);
    for (int step = 2; step < WIZARD_LAST_STEP; ++step) {
        WizardShowControl(wizard, STEPS[step - 1].picture, false);
    }
    // Nothing shows these four again.
    for (int id : {IDC_READ_EEPROM, IDC_RESULT_LIST, IDC_WRITE_CALIBRATION, IDC_RESULT_CAPTION}) {
        WizardShowControl(wizard, id, false);
    }
    wizard.m_nStep = WIZARD_FIRST_STEP;

    wizard.m_capture.m_wSlewCenterY = 0x8000;
    wizard.m_capture.m_wSlewCenterX = 0x8000;
    LoadStartUpDefaults(wizard);
    // A device that never greets must not hold up the window.
    WizardRunOffWindowThread(wizard, &Discover);
}

bool WizardPreTranslateMessage(CalibrationWizard& wizard, const WizardKeyMessage& message) {
    const bool isSpace = message.key == WizardKey::Space;
    if (message.kind == WizardKeyKind::KeyUp && isSpace && wizard.m_bSpaceDown == 1) {
        wizard.m_bSpaceDown = 0;
    }
    if (WizardIsBusy(wizard)) {
        // Until the device work's result is shown: no SPACE, Esc or Enter is taken, by the
        // wizard or by the dialog.
        return message.kind == WizardKeyKind::KeyDown;
    }
    if (message.kind != WizardKeyKind::KeyDown) {
        return DialogKeyHandling(wizard, message);
    }
    if (wizard.m_link.m_bDeviceFound == 0 && isSpace && wizard.m_bSpaceDown == 0) {
        wizard.m_bSpaceDown = 1; // this press is being handled; its key-up clears it
        WizardRunOffWindowThread(wizard, &Discover, &AfterSpaceDiscovery);
        if (WizardIsBusy(wizard) || wizard.m_link.m_bDeviceFound != 0) {
            return true; // the discovery's end carries on with this press, or has done so
        }
    }
    if (wizard.m_link.m_bDeviceFound == 0) {
        return DialogKeyHandling(wizard, message);
    }
    if (!isSpace || wizard.m_bSpaceDown == 1) {
        return true; // a held SPACE repeating, or any other key, while the wizard runs
    }
    wizard.m_bSpaceDown = 1;
    WizardConfirmStep(wizard);
    return true;
}

void WizardConfirmStep(CalibrationWizard& wizard) {
    // Going on would record nothing more, and the last step would blame the user's moves.
    if (ThrottleWentAway(wizard)) {
        WizardOnThrottleGone(wizard);
        return;
    }
    Advance(wizard);
}

void WizardOnThrottleGone(CalibrationWizard& wizard) {
    // A job on the worker uses the connection: its own transfer fails and says so, and a
    // discovery's throttle that went is found gone at the next SPACE.
    if (WizardIsBusy(wizard) || !ThrottleWentAway(wizard)) {
        return;
    }
    CloseDevice(wizard.m_link);
    // As at the start: each SPACE looks for the throttle until it is found again.
    wizard.m_link.m_bDeviceFound = 0;
    wizard.m_nRedoStep = wizard.m_nStep < FIRST_CAPTURE_STEP ? wizard.m_nStep : FIRST_CAPTURE_STEP;
    GoBackToStep(wizard, wizard.m_nRedoStep);
    wizard.m_strFailure = ThrottleGoneText(wizard.m_nRedoStep);
    WizardShowBox(wizard, wizard.m_strFailure.c_str(), WINDOW_TITLE, BoxIcon::Warning);
}

bool WizardOnTimer(CalibrationWizard& wizard, int timerId) {
    // Only a tick of the timer the last step started counts: any program can post a timer
    // message with this id, and it must not end the dialog as a completed calibration.
    if (timerId != UNPLUG_TIMER_ID || WizardIsBusy(wizard) || !wizard.m_bUnplugTimerRunning) {
        return false;
    }
    if (ProbeDevice(wizard.m_link)) {
        return true; // still attached
    }
    StopUnplugTimer(wizard);
    wizard.m_bCalibrationDone = true;
    // As a sent close: the close and its completion box finish before the tick ends.
    WizardOnClose(wizard);
    return true;
}

void WizardOnClose(CalibrationWizard& wizard) {
    if (WizardIsBusy(wizard)) {
        return; // no close until the device work's result is shown
    }
    CloseDevice(wizard.m_link);
    // A tick after the close must not close the window a second time.
    StopUnplugTimer(wizard);
    if (wizard.m_view.EndDialog != nullptr) {
        wizard.m_view.EndDialog(wizard.m_view.context, DialogResult::Cancel);
    }
    if (wizard.m_bCalibrationDone) {
        WizardShowBox(wizard, COMPLETION_TEXT, WINDOW_TITLE, BoxIcon::Information);
    }
}

void WizardShutdown(CalibrationWizard& wizard) {
    WizardStopWorker(wizard);
    StopUnplugTimer(wizard);
    CloseDevice(wizard.m_link);
    if (wizard.m_link.m_pDirectInput != nullptr) {
        wizard.m_link.m_pDirectInput->Release();
        wizard.m_link.m_pDirectInput = nullptr;
    }
}

void WizardOnReadEepromButton(CalibrationWizard& wizard) {
    WizardRunOffWindowThread(wizard, &WizardReadEeprom);
}

void WizardShowBox(CalibrationWizard& wizard, const char* text, const char* caption, BoxIcon icon) {
    if (wizard.m_view.ShowBox != nullptr) {
        wizard.m_view.ShowBox(wizard.m_view.context, text, caption, icon);
    }
}

bool WizardAskQuestion(CalibrationWizard& wizard, const char* text, const char* caption,
                       BoxIcon icon) {
    // Every question asks before something that cannot be taken back (a write without a backup,
    // a file replaced): a hurried Enter must leave things as they are.
    return wizard.m_view.AskQuestion != nullptr &&
           wizard.m_view.AskQuestion(wizard.m_view.context, text, caption, icon,
                                     QuestionAnswer::No);
}

void WizardSetControlText(CalibrationWizard& wizard, int id, const char* text) {
    if (wizard.m_view.SetControlText != nullptr) {
        wizard.m_view.SetControlText(wizard.m_view.context, id, text);
    }
}

bool WizardTakeThrottleLock(CalibrationWizard& wizard, std::string* detail) {
    bool deviceGone = false;
    if (AcquireThrottleLock(wizard.m_link.m_szDevicePath, THROTTLE_LOCK_PROGRAM,
                            THROTTLE_LOCK_WAIT_MS, wizard.m_lock, detail, &deviceGone)) {
        return true;
    }
    // A throttle that is gone cannot be in use by anyone: the transfer fails on its own and
    // says so.
    return deviceGone;
}

const char* WizardLockThrottle(CalibrationWizard& wizard) {
    std::string error;
    if (WizardTakeThrottleLock(wizard, &error)) {
        return nullptr;
    }
    wizard.m_strFailure = ThrottleInUseText(error);
    return wizard.m_strFailure.c_str();
}

void WizardShowControl(CalibrationWizard& wizard, int id, bool show) {
    if (wizard.m_view.ShowControl != nullptr) {
        wizard.m_view.ShowControl(wizard.m_view.context, id, show);
    }
}
