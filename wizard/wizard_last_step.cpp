// The last step, run once inside the SPACE that confirms step 6: compute, result lines,
// backup, write, close and the unplug timer. A calibration that cannot be computed or written
// whole is reported as such and never ends in the completion message.

#include "calibration/calibration_compute.h"
#include "common/throttle_backup.h"
#include "wizard/calibration_wizard.h"
#include "wizard/wizard_texts.h"

namespace {

// One action of the sequence: nullptr to go on, or the text of the box that ends it.
using LastStepAction = const char* (*)(CalibrationWizard& wizard);

const char* RequireConnection(CalibrationWizard& wizard) {
    // A throttle that was found but never opened: no reader has filled the capture.
    return IsConnectionOpen(wizard.m_link) ? nullptr : LAST_STEP_NOT_CONNECTED;
}

const char* Compute(CalibrationWizard& wizard) {
    return ComputeCalibration(wizard.m_capture, wizard.m_record) ? nullptr : LAST_STEP_NO_REPORT;
}

const char* FillResultList(CalibrationWizard& wizard) {
    if (wizard.m_view.FillResultList != nullptr) {
        wizard.m_view.FillResultList(wizard.m_view.context,
                                     FormatCalibrationResults(wizard.m_record));
    }
    return nullptr;
}

// Keeps the memory as it was before this write, so a calibration can be undone with
// talvek-cli restore. A backup that fails must not stop the calibration.
const char* BackUp(CalibrationWizard& wizard) {
    BackupThrottleMemory(wizard.m_link, wizard.m_record, nullptr, nullptr);
    return nullptr;
}

const char* Write(CalibrationWizard& wizard) {
    bool anySent = false;
    if (WriteCalibration(wizard.m_link, wizard.m_record, &anySent)) {
        return nullptr;
    }
    return anySent ? LAST_STEP_WRITE_FAILED : LAST_STEP_NOT_WRITTEN;
}

// The path stays for the unplug probe.
const char* Close(CalibrationWizard& wizard) {
    CloseDevice(wizard.m_link);
    return nullptr;
}

const char* StartUnplugTimer(CalibrationWizard& wizard) {
    if (wizard.m_view.StartTimer != nullptr) {
        wizard.m_view.StartTimer(wizard.m_view.context, UNPLUG_TIMER_ID, UNPLUG_TIMER_PERIOD_MS);
    }
    wizard.m_bUnplugTimerRunning = true;
    return nullptr;
}

constexpr LastStepAction LAST_STEP_SEQUENCE[] = {
    RequireConnection, Compute, FillResultList, BackUp, Write, Close, StartUnplugTimer,
};

} // namespace

void WizardRunLastStep(CalibrationWizard& wizard) {
    for (LastStepAction action : LAST_STEP_SEQUENCE) {
        if (const char* failure = action(wizard)) {
            // The reader stops before the box comes up.
            CloseDevice(wizard.m_link);
            WizardShowBox(wizard, failure, WINDOW_TITLE, BoxIcon::Error);
            return;
        }
    }
}
