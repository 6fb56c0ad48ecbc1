#pragma once
// The calibration wizard, once for every front end: the start-up, the SPACE-driven steps, the
// last step, the unplug timer, the close and the two button commands. It knows no toolkit: it
// changes the window only through its WizardView and takes keys as WizardKeyMessage.

#include <atomic>
#include <string>

#include "calibration/axis_capture.h"
#include "calibration/calibration_record.h"
#include "common/defaults_file.h"
#include "common/throttle_lock.h"
#include "device/throttle_link.h"
#include "wizard/wizard_view.h"
#include "wizard/wizard_worker.h"

constexpr int UNPLUG_TIMER_ID = 1;
constexpr int UNPLUG_TIMER_PERIOD_MS = 500;

// The step reached: the texts of steps 1 to m_nStep are shown. Step 7 is the last step, done
// or failed; nothing advances past it.
constexpr int WIZARD_FIRST_STEP = 1;
constexpr int WIZARD_LAST_STEP = 7;

// The dialog's state, owned by the dialog for its whole life. Not movable: the link's hooks
// and its reader thread hold its address.
struct CalibrationWizard {
    ThrottleConnection m_link;
    bool m_bCalibrationDone = false; // the throttle was unplugged after the last step
    int m_bSpaceDown = 0;            // a SPACE key-down was consumed, its key-up not yet seen
    AxisCapture m_capture;
    CalibrationRecord m_record = CalibrationRecordStartState();
    int m_nStep = WIZARD_FIRST_STEP;
    bool m_bUnplugTimerRunning = false;
    bool m_bDefaultsLoaded = false;      // the defaults file gave the record its parameters
    DefaultsFileReport m_defaultsReport; // when not loaded: the file refused, and why
    ThrottleLock m_lock;                 // held for the length of a transfer
    std::string m_strBackupPath;         // the last step's backup; empty when it made none
    EepromImage m_memoryBefore;          // what the backup read, when m_bMemoryBeforeKnown
    bool m_bMemoryBeforeKnown = false;
    std::string m_strFailure; // the text of a failure box that is made up on the spot
    // The throttle went away during steps 1 to 6: the step the wizard went back to, whose
    // capture starts over once the throttle is found again; 0 otherwise.
    int m_nRedoStep = 0;

    WizardView m_view;
    WizardWorker m_worker; // runs the device work off the window's thread
    // The view's own post of an unplug, for the reader thread: set once, before any reader
    // runs, and never swapped as m_view is while a job runs.
    void (*m_pfnPostThrottleGone)(void* context) = nullptr;
    void* m_pPostThrottleGoneContext = nullptr;

    CalibrationWizard() = default;
    CalibrationWizard(const CalibrationWizard&) = delete;
    CalibrationWizard& operator=(const CalibrationWizard&) = delete;
};

// Ties the wizard to its view and the link to the wizard. Call once, before anything else.
void InitCalibrationWizard(CalibrationWizard& wizard, const WizardView& view);

// The dialog's initialisation after its icon: the window title, the controls of step 1, the
// slew centres, the record with the defaults file (a box when it cannot be loaded), and the
// first discovery.
void WizardStart(CalibrationWizard& wizard);

// One key message of the dialog's modal loop: true when it is consumed. A message that is not
// consumed goes on to the toolkit's own handling.
bool WizardPreTranslateMessage(CalibrationWizard& wizard, const WizardKeyMessage& message);

// A tick of a dialog timer: true when it was the unplug timer's while that runs.
bool WizardOnTimer(CalibrationWizard& wizard, int timerId);

// On the UI thread, after the view's PostThrottleGone: when the throttle went away during steps
// 1 to 6, closes the connection, goes back to the step to redo and says so in a box. Does
// nothing otherwise (a late or repeated post, or a throttle gone at or after the last step,
// which that step reports itself).
void WizardOnThrottleGone(CalibrationWizard& wizard);

// The window is being closed (its close button, system menu, Alt+F4, or the unplug).
void WizardOnClose(CalibrationWizard& wizard);

// The two hidden buttons: the dump to a calibration text file, and the write, which does what
// the SPACE that confirms step 6 does (the last step, with all its checks) and nothing at any
// other step. A view's dump button runs the dump through WizardOnReadEepromButton, off its
// thread.
void WizardOnReadEepromButton(CalibrationWizard& wizard);
void WizardReadEeprom(CalibrationWizard& wizard);
void WizardWriteCalibration(CalibrationWizard& wizard);

// The window goes: no reader may outlive the state it writes into.
void WizardShutdown(CalibrationWizard& wizard);

// Steps of the wizard's own, shared by its files.
// What confirming the step shown does, for a SPACE press and the write button: the next step
// (the last step after step 6), or the box of a throttle that went away.
void WizardConfirmStep(CalibrationWizard& wizard);
void WizardRunLastStep(CalibrationWizard& wizard);
void WizardShowBox(CalibrationWizard& wizard, const char* text, const char* caption, BoxIcon icon);
// A Yes/No box with No as its default answer: true for Yes. A view without one answers No.
bool WizardAskQuestion(CalibrationWizard& wizard, const char* text, const char* caption,
                       BoxIcon icon);
// Takes the throttle's lock for a transfer into m_lock: nullptr, or the text of the box that
// says who holds it.
const char* WizardLockThrottle(CalibrationWizard& wizard);
// The same lock: true when taken (or when the throttle is gone, which no one can hold), false
// with the lock's one-line message, which names the program that holds it, in *detail.
bool WizardTakeThrottleLock(CalibrationWizard& wizard, std::string* detail);
void WizardShowControl(CalibrationWizard& wizard, int id, bool show);
void WizardSetControlText(CalibrationWizard& wizard, int id, const char* text);
