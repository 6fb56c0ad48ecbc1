// The two parameter memory commands of the dialog's hidden buttons: the dump to a calibration
// text file, and the write of the record without the wizard.

#include <string>

#include <wx/filedlg.h>

#include "app/app_texts.h"
#include "app/talvek_calibration_dlg.h"
#include "calibration/calibration_file.h"

namespace {
constexpr size_t CAPTION_MAX_CHARS = 259;
}

void CTalvekCalibrationDlg::OnReadEeprom(wxCommandEvent&) {
    wxFileDialog fileDialog(
        this, "Save As", wxEmptyString, wxString::FromUTF8(DUMP_DEFAULT_FILE_NAME),
        wxString::FromUTF8(DUMP_FILE_FILTER), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    const wxString caption = GetTitle().Left(CAPTION_MAX_CHARS);
    const CalibrationRecord saved = m_record;

    // Without an open connection the read fails at once: no reader runs to acknowledge its pause.
    if (!ReadEeprom(m_link, m_record)) {
        ShowBox(wxString::FromUTF8(DUMP_READ_FAILED), caption, wxICON_ERROR);
    } else if (fileDialog.ShowModal() == wxID_OK) {
        const std::string path(fileDialog.GetPath().fn_str());
        if (SaveCalibrationFile(path.c_str(), m_record) != 1) {
            ShowBox(wxString::FromUTF8(DUMP_SAVE_FAILED), caption, wxICON_ERROR);
        }
    }
    // The memory does not carry the idle button ratios, and a later calibration must write
    // what it would have written without the dump.
    m_record = saved;
}

void CTalvekCalibrationDlg::OnWriteCalibration(wxCommandEvent&) {
    WriteCalibration(m_link, m_record);
}
