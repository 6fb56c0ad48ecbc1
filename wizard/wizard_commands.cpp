// The two commands of the dialog's hidden buttons: the dump of the parameter memory to a
// calibration text file, and the write, which is the last step's.

#include <string>

#include "calibration/calibration_file.h"
#include "wizard/calibration_wizard.h"
#include "wizard/save_path.h"
#include "wizard/wizard_texts.h"

namespace {
constexpr size_t CAPTION_MAX_CHARS = 259;

// The dump's file: the save dialog's answer with the default extension, and the user's consent
// before a file that the dialog did not ask about is replaced. Empty: no file.
std::string ChooseDumpPath(CalibrationWizard& wizard) {
    const SaveFileRequest request = {DUMP_SAVE_TITLE, DUMP_DEFAULT_FILE_NAME, DUMP_FILTER_NAME,
                                     DUMP_FILTER_PATTERN, DUMP_DEFAULT_EXTENSION};
    const std::string typed = wizard.m_view.AskSavePath(wizard.m_view.context, request);
    if (typed.empty()) {
        return typed;
    }
    const std::string path = WithDefaultExtension(typed, DUMP_DEFAULT_EXTENSION);
    if (path != typed && PathExists(path) &&
        !WizardAskQuestion(wizard, ReplaceFileQuestionText(FileNameOf(path)).c_str(),
                           REPLACE_FILE_CAPTION, BoxIcon::Warning)) {
        return std::string();
    }
    return path;
}

} // namespace

void WizardReadEeprom(CalibrationWizard& wizard) {
    const std::string caption = std::string(WINDOW_TITLE).substr(0, CAPTION_MAX_CHARS);
    const CalibrationRecord saved = wizard.m_record;

    // Without an open connection the read fails at once: no reader runs to acknowledge its pause.
    if (IsConnectionOpen(wizard.m_link)) {
        if (const char* failure = WizardLockThrottle(wizard)) {
            WizardShowBox(wizard, failure, caption.c_str(), BoxIcon::Error);
            return;
        }
    }
    const int read = ReadEeprom(wizard.m_link, wizard.m_record);
    wizard.m_lock.Release();
    if (!read) {
        WizardShowBox(wizard, DUMP_READ_FAILED, caption.c_str(), BoxIcon::Error);
    } else if (wizard.m_view.AskSavePath != nullptr) {
        const std::string path = ChooseDumpPath(wizard);
        if (!path.empty() && SaveCalibrationFile(path.c_str(), wizard.m_record) != 1) {
            WizardShowBox(wizard, DUMP_SAVE_FAILED, caption.c_str(), BoxIcon::Error);
        }
    }
    // The memory does not carry the idle button ratios, and a later calibration must write
    // what it would have written without the dump.
    wizard.m_record = saved;
}

void WizardWriteCalibration(CalibrationWizard& wizard) {
    // Nothing reaches the throttle but through the last step's checks (defaults, travel, backup,
    // one write-and-check with its box), and those need the capture of steps 1 to 6: at step 6
    // the button is that step's SPACE, at any other step it does nothing.
    if (wizard.m_link.m_bDeviceFound == 0 || wizard.m_nStep != WIZARD_LAST_STEP - 1) {
        return;
    }
    WizardConfirmStep(wizard);
}
