// The dialog as the wizard's view: controls, result list, boxes, the unplug timer, the save
// dialog and the end of the modal loop.

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>

#include "app/talvek_calibration_dlg.h"
#include "res/resource.h"
#include "wizard/save_path.h"

namespace {

long IconStyle(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Information:
            return wxICON_INFORMATION;
        case BoxIcon::Error:
            return wxICON_ERROR;
        case BoxIcon::Warning:
            return wxICON_WARNING;
        case BoxIcon::None:
            break;
    }
    return wxICON_NONE;
}

} // namespace

void CTalvekCalibrationDlg::ShowControl(int id, bool show) {
    if (wxWindow* control = FindWindow(id)) {
        control->Show(show);
    }
}

void CTalvekCalibrationDlg::FillResultList(const CalibrationResultLines& lines) {
    auto* list = wxDynamicCast(FindWindow(IDC_RESULT_LIST), wxListBox);
    if (list == nullptr) {
        return;
    }
    list->Clear();
    for (const std::string& line : lines) {
        list->Append(wxString::FromUTF8(line));
    }
}

void CTalvekCalibrationDlg::ShowBox(const char* text, const char* caption, BoxIcon icon) {
    wxMessageDialog box(this, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                        wxOK | IconStyle(icon));
    box.ShowModal();
}

bool CTalvekCalibrationDlg::AskQuestion(const char* text, const char* caption, BoxIcon icon) {
    wxMessageDialog box(this, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                        wxYES_NO | wxNO_DEFAULT | IconStyle(icon));
    return box.ShowModal() == wxID_YES;
}

void CTalvekCalibrationDlg::StartTimer(int id, int periodMs) {
    if (id == UNPLUG_TIMER_ID) {
        m_unplugTimer.Start(periodMs);
    }
}

void CTalvekCalibrationDlg::StopTimer(int id) {
    if (id == UNPLUG_TIMER_ID) {
        m_unplugTimer.Stop();
    }
}

void CTalvekCalibrationDlg::EndWizardDialog(DialogResult result) {
    EndDialog(result == DialogResult::Ok ? wxID_OK : wxID_CANCEL);
}

std::string CTalvekCalibrationDlg::AskSavePath(const SaveFileRequest& request) {
    const wxString wildcard =
        wxString::FromUTF8(request.filterName) + "|" + wxString::FromUTF8(request.filterPattern);
    wxFileDialog fileDialog(this, "Save As", wxEmptyString, wxString::FromUTF8(request.defaultName),
                            wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (fileDialog.ShowModal() != wxID_OK) {
        return std::string();
    }
    const std::string typed(fileDialog.GetPath().fn_str());
    const std::string path = WithDefaultExtension(typed, request.defaultExtension);
    // The chooser asked about the name as typed; the name with its extension added is another
    // file, which must not be replaced without asking either.
    const wxFileName chosen(wxString(path.c_str(), *wxConvFileName));
    if (path != typed && chosen.Exists()) {
        wxMessageDialog question(
            this, chosen.GetFullName() + " already exists.\nDo you want to replace it?",
            "Confirm Save As", wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
        if (question.ShowModal() != wxID_YES) {
            return std::string();
        }
    }
    return path;
}

void CTalvekCalibrationDlg::EndDialog(int result) {
    if (IsModal()) {
        EndModal(result);
    } else {
        SetReturnCode(result);
        Hide();
    }
}
