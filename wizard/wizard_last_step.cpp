// The last step, run once inside the SPACE that confirms step 6: compute, result lines, lock,
// backup, write, read-back, close and the unplug timer. A calibration that cannot be computed or
// written whole is reported as such and never ends in the completion message.

#include <chrono>
#include <string>
#include <thread>

#include "calibration/calibration_compute.h"
#include "calibration/parameter_diff.h"
#include "common/defaults_file.h"
#include "common/throttle_backup.h"
#include "res/resource.h"
#include "wizard/calibration_wizard.h"
#include "wizard/wizard_texts.h"

namespace {

// One action of the sequence: nullptr to go on, or the text of the box that ends it.
using LastStepAction = const char* (*)(CalibrationWizard& wizard);

const char* RequireConnection(CalibrationWizard& wizard) {
    // A throttle that was found but never opened: no reader has filled the capture.
    return IsConnectionOpen(wizard.m_link) ? nullptr : LAST_STEP_NOT_CONNECTED;
}

// Without the defaults file, or with one that does not set every value, the record holds zeros
// for the parameters that file gives, and the write would put them over the throttle's own.
const char* RequireDefaults(CalibrationWizard& wizard) {
    if (wizard.m_bDefaultsLoaded) {
        return nullptr;
    }
    const DefaultsFileReport& report = wizard.m_defaultsReport;
    if (report.path.empty()) {
        wizard.m_strFailure = NoDefaultsFileText(DefaultsFileFolders());
    } else {
        // The lookup joins every name to its folder, so the path is already whole.
        wizard.m_strFailure = DefaultsFileRefusedText(report.path, report.problems);
    }
    return wizard.m_strFailure.c_str();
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
// talvek-cli restore. Without a backup the user decides whether to write at all.
const char* BackUp(CalibrationWizard& wizard) {
    std::string error;
    wizard.m_strBackupPath.clear();
    if (BackupThrottleMemory(wizard.m_link, wizard.m_record, &wizard.m_strBackupPath, &error)) {
        return nullptr;
    }
    wizard.m_strBackupPath.clear();
    const std::string question = NoBackupQuestionText(ThrottleBackupFolder(), error);
    return WizardAskQuestion(wizard, question.c_str(), WINDOW_TITLE, BoxIcon::Warning)
               ? nullptr
               : LAST_STEP_NO_BACKUP_STOPPED;
}

const char* Write(CalibrationWizard& wizard) {
    bool anySent = false;
    if (WriteCalibration(wizard.m_link, wizard.m_record, &anySent)) {
        return nullptr;
    }
    return anySent ? LAST_STEP_WRITE_FAILED : LAST_STEP_NOT_WRITTEN;
}

// The throttle stores a write's last request after the write has returned: give it the
// write's own pacing before reading the memory back.
constexpr std::chrono::milliseconds READ_BACK_DELAY{250};

const char* ReadBack(CalibrationWizard& wizard) {
    std::this_thread::sleep_for(READ_BACK_DELAY);
    const EepromImage written = EncodeEepromImage(wizard.m_record, wizard.m_capture.m_wSlewCenterX,
                                                  wizard.m_capture.m_wSlewCenterY);
    CalibrationRecord kept = wizard.m_record;
    if (!ReadEeprom(wizard.m_link, kept)) {
        wizard.m_strFailure = ReadBackFailedText("", wizard.m_strBackupPath);
        return wizard.m_strFailure.c_str();
    }
    const std::vector<ParameterDifference> differences =
        CompareWrittenParameters(written, RestoreImage(kept));
    if (differences.empty()) {
        return nullptr;
    }
    wizard.m_strFailure = ReadBackFailedText(DescribeDifferences(differences, "written", "kept"),
                                             wizard.m_strBackupPath);
    return wizard.m_strFailure.c_str();
}

// The path stays for the unplug probe.
const char* Close(CalibrationWizard& wizard) {
    CloseDevice(wizard.m_link);
    wizard.m_lock.Release();
    return nullptr;
}

const char* StartUnplugTimer(CalibrationWizard& wizard) {
    if (wizard.m_view.StartTimer != nullptr) {
        wizard.m_view.StartTimer(wizard.m_view.context, UNPLUG_TIMER_ID, UNPLUG_TIMER_PERIOD_MS);
    }
    wizard.m_bUnplugTimerRunning = true;
    return nullptr;
}

// The lock is held from before the backup to the close: no other program's transfer may come
// between them.
// clang-format off
constexpr LastStepAction LAST_STEP_SEQUENCE[] = {
    RequireConnection,
    RequireDefaults,
    Compute,
    FillResultList,
    WizardLockThrottle,
    BackUp,
    Write,
    ReadBack,
    Close,
    StartUnplugTimer,
};
// clang-format on

} // namespace

void WizardRunLastStep(CalibrationWizard& wizard) {
    for (LastStepAction action : LAST_STEP_SEQUENCE) {
        if (const char* failure = action(wizard)) {
            // The reader stops before the box comes up.
            CloseDevice(wizard.m_link);
            wizard.m_lock.Release();
            // Unplugging ends nothing now: step 7 says what the box says to do.
            WizardSetControlText(wizard, IDC_STEP7, LAST_STEP_FAILED_STEP_TEXT);
            WizardShowBox(wizard, failure, WINDOW_TITLE, BoxIcon::Error);
            return;
        }
    }
}
