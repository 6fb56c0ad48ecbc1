// The last step, run once inside the SPACE that confirms step 6: compute, result lines, lock,
// backup, write, read-back, close and the unplug timer. A calibration that cannot be computed or
// written whole is reported as such and never ends in the completion message.

#include <cstring>
#include <string>

#include "calibration/axis_travel.h"
#include "calibration/calibration_compute.h"
#include "calibration/parameter_diff.h"
#include "common/defaults_file.h"
#include "common/parameter_file.h"
#include "common/throttle_backup.h"
#include "common/throttle_write_check.h"
#include "res/resource.h"
#include "wizard/calibration_wizard.h"
#include "wizard/wizard_texts.h"

namespace {

// One action of the sequence: nullptr to go on, or the text of the box that ends it.
using LastStepAction = const char* (*)(CalibrationWizard& wizard);

// Unplugged, even if plugged in again since: the connection is dead either way.
bool ThrottleGone(const CalibrationWizard& wizard) {
    return IsDeviceGone(wizard.m_link) || !ProbeDevice(wizard.m_link);
}

const char* RequireConnection(CalibrationWizard& wizard) {
    // A throttle that was found but never opened: no reader has filled the capture.
    if (!IsConnectionOpen(wizard.m_link)) {
        return LAST_STEP_NOT_CONNECTED;
    }
    // Said before anything else: the travel check would blame the user's moves for it.
    if (IsDeviceGone(wizard.m_link)) {
        return LAST_STEP_THROTTLE_GONE;
    }
    // A device with the throttle's IDs whose reports cannot carry the memory's frames: no
    // transfer could work, and no cable or folder is to blame.
    if (ReadTransferFit(wizard.m_link) != TransferFit::Fits ||
        WriteTransferFit(wizard.m_link) != TransferFit::Fits) {
        return LAST_STEP_NOT_A_THROTTLE;
    }
    return nullptr;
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
        wizard.m_strFailure =
            DefaultsFileRefusedText(report.path, report.problems, report.notAFile);
    }
    return wizard.m_strFailure.c_str();
}

// One snapshot for the check and the arithmetic: an axis that did not move far enough would
// give multipliers that wrap or shift counts below 0, so nothing is computed from it.
const char* Compute(CalibrationWizard& wizard) {
    const AxisCaptureSnapshot capture = SnapshotAxisCapture(wizard.m_capture);
    if (!CaptureHoldsReport(capture)) {
        return LAST_STEP_NO_REPORT;
    }
    const std::vector<AxisTravelShortfall> shortfalls =
        FindAxisTravelShortfalls(capture, wizard.m_record);
    if (!shortfalls.empty()) {
        wizard.m_strFailure = AxisTravelText(shortfalls);
        return wizard.m_strFailure.c_str();
    }
    return ComputeCalibration(capture, wizard.m_record) ? nullptr : LAST_STEP_NO_REPORT;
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
    wizard.m_bMemoryBeforeKnown = false;
    CalibrationRecord memory;
    bool memoryRead = false;
    if (BackupThrottleMemory(wizard.m_link, wizard.m_record, &wizard.m_strBackupPath, &error,
                             &memory, &memoryRead)) {
        wizard.m_memoryBefore = RestoreImage(memory);
        wizard.m_bMemoryBeforeKnown = true;
        return nullptr;
    }
    wizard.m_strBackupPath.clear();
    // A throttle that went away is no question of backups: nothing could be written to it.
    if (!memoryRead && ThrottleGone(wizard)) {
        return LAST_STEP_THROTTLE_GONE;
    }
    const std::string question = NoBackupQuestionText(ThrottleBackupFolder(), error);
    if (WizardAskQuestion(wizard, question.c_str(), WINDOW_TITLE, BoxIcon::Warning)) {
        return nullptr;
    }
    // The advice follows what stopped the backup: the throttle's read, or the backup folder.
    wizard.m_strFailure = NoBackupStoppedText(memoryRead ? error : std::string());
    return wizard.m_strFailure.c_str();
}

// Another program's transfer holds the throttle. SPACE does not run the last step again, so the
// box says how to retry.
const char* LockThrottle(CalibrationWizard& wizard) {
    std::string detail;
    if (WizardTakeThrottleLock(wizard, &detail)) {
        return nullptr;
    }
    wizard.m_strFailure = LastStepInUseText(detail);
    return wizard.m_strFailure.c_str();
}

// Why the backup file cannot be written back, in words.
std::string DescribeUnusableBackup(const ParameterFileLoad& load) {
    switch (load.fault) {
        case ParameterFileFault::Unreadable:
            if (load.problem == CalibrationFileProblem::CannotOpen) {
                return "the file could not be opened (" + std::string(strerror(load.openError)) +
                       ")";
            }
            return load.problem == CalibrationFileProblem::NotRegular
                       ? "it is not a regular file"
                       : "the file could not be read";
        case ParameterFileFault::BadValue:
            return "the file has a value that does not fit (" + load.detail + ")";
        case ParameterFileFault::Incomplete:
            return "the file does not set " + load.detail;
        case ParameterFileFault::None:
            break;
    }
    return "the file could not be read";
}

// After a write that may have left part of the calibration, the user may put the backup back
// at once, through the same write-and-check as talvek-cli restore. nullptr when they chose not
// to, else the box that says how the undo went.
const char* OfferUndo(CalibrationWizard& wizard, const std::string& state,
                      const WriteCheckResult& failed) {
    const std::string& backup = wizard.m_strBackupPath;
    if (backup.empty() || IsDeviceGone(wizard.m_link)) {
        return nullptr;
    }
    const std::string question = UndoQuestionText(state, backup);
    if (!WizardAskQuestion(wizard, question.c_str(), WINDOW_TITLE, BoxIcon::Warning)) {
        return nullptr;
    }
    CalibrationRecord backupRecord;
    ParameterFileLoad load;
    if (!LoadCompleteParameterFile(backup, &backupRecord, &load)) {
        wizard.m_strFailure = UndoBackupUnusableText(backup, DescribeUnusableBackup(load));
        return wizard.m_strFailure.c_str();
    }
    const WriteCheckResult undo = WriteAndCheckParameterFile(
        wizard.m_link, backupRecord, failed.heldKnown ? &failed.held : nullptr);
    if (undo.outcome == WriteCheckOutcome::AllWritten) {
        wizard.m_strFailure = UndoDoneText(backup);
    } else {
        const bool answering = undo.outcome != WriteCheckOutcome::NotReadBack;
        wizard.m_strFailure = UndoFailedText(backup, DescribeHeldMemory(undo), answering);
    }
    return wizard.m_strFailure.c_str();
}

// One write-and-check with talvek-cli restore: the memory is read back after any write, and
// the box says what it now holds.
const char* WriteAndCheck(CalibrationWizard& wizard) {
    const WriteCheckResult result =
        WriteAndCheckCalibration(wizard.m_link, wizard.m_record,
                                 wizard.m_bMemoryBeforeKnown ? &wizard.m_memoryBefore : nullptr);
    std::string state; // what the memory may hold now, when it may hold part of the write
    switch (result.outcome) {
        case WriteCheckOutcome::AllWritten:
            return nullptr; // whatever the calls said: the throttle holds the calibration
        case WriteCheckOutcome::Unchanged:
            wizard.m_strFailure = NotStoredText(WatchSeconds());
            return wizard.m_strFailure.c_str();
        case WriteCheckOutcome::Partly:
            state = NotKeptStateText(DescribeNotKept(result));
            break;
        case WriteCheckOutcome::Unsettled:
            state = UnsettledStateText(WatchSeconds());
            break;
        case WriteCheckOutcome::NotReadBack:
            if (!result.anySent) {
                return LAST_STEP_NOT_WRITTEN; // no call was taken: nothing can have reached it
            }
            state = NOT_READ_BACK_STATE_TEXT;
            break;
    }
    if (const char* undone = OfferUndo(wizard, state, result)) {
        return undone;
    }
    if (result.outcome == WriteCheckOutcome::NotReadBack) {
        // It stopped answering: the texts that send the user to the cable.
        wizard.m_strFailure = result.writeWhole ? ReadBackFailedText("", wizard.m_strBackupPath)
                                                : WriteNotCheckedText(wizard.m_strBackupPath);
    } else {
        wizard.m_strFailure = WriteCheckFailedText(state, wizard.m_strBackupPath);
    }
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
    LockThrottle,
    BackUp,
    WriteAndCheck,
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
