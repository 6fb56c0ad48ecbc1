// The two commands of the dialog's hidden buttons: the dump of the parameter memory to a
// calibration text file, and the write of the record without the wizard.

#include <string>

#include "calibration/calibration_file.h"
#include "wizard/calibration_wizard.h"
#include "wizard/wizard_texts.h"

namespace {
constexpr size_t CAPTION_MAX_CHARS = 259;
}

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
        const SaveFileRequest request = {DUMP_DEFAULT_FILE_NAME, DUMP_FILTER_NAME,
                                         DUMP_FILTER_PATTERN, DUMP_DEFAULT_EXTENSION};
        const std::string path = wizard.m_view.AskSavePath(wizard.m_view.context, request);
        if (!path.empty() && SaveCalibrationFile(path.c_str(), wizard.m_record) != 1) {
            WizardShowBox(wizard, DUMP_SAVE_FAILED, caption.c_str(), BoxIcon::Error);
        }
    }
    // The memory does not carry the idle button ratios, and a later calibration must write
    // what it would have written without the dump.
    wizard.m_record = saved;
}

void WizardWriteCalibration(CalibrationWizard& wizard) {
    if (IsConnectionOpen(wizard.m_link)) {
        if (const char* failure = WizardLockThrottle(wizard)) {
            WizardShowBox(wizard, failure, WINDOW_TITLE, BoxIcon::Error);
            return;
        }
    }
    WriteCalibration(wizard.m_link, wizard.m_record);
    wizard.m_lock.Release();
}
