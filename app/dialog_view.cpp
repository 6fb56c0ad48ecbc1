// The dialog as the wizard's view: controls, result list, boxes, the unplug timer, the save
// dialog and the end of the modal loop.

#include <wx/cursor.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>

#include "app/talvek_calibration_dlg.h"
#include "res/resource.h"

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

void CTalvekCalibrationDlg::SetWindowTitle(const char* title) {
    SetTitle(wxString::FromUTF8(title));
}

void CTalvekCalibrationDlg::SetControlText(int id, const char* text) {
    if (wxWindow* control = Control(id)) {
        control->SetLabel(wxString::FromUTF8(text));
    }
}

void CTalvekCalibrationDlg::ShowControl(int id, bool show) {
    // A control not made yet is hidden already.
    wxWindow* control = show ? Control(id) : FindWindow(id);
    if (control == nullptr) {
        return;
    }
    if (show) {
        ShowPicture(id);
    }
    control->Show(show);
}

void CTalvekCalibrationDlg::FillResultList(const CalibrationResultLines& lines) {
    auto* list = wxDynamicCast(Control(IDC_RESULT_LIST), wxListBox);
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

bool CTalvekCalibrationDlg::AskQuestion(const char* text, const char* caption, BoxIcon icon,
                                        QuestionAnswer defaultAnswer) {
    const long defaultStyle = defaultAnswer == QuestionAnswer::No ? wxNO_DEFAULT : wxYES_DEFAULT;
    wxMessageDialog box(this, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                        wxYES_NO | defaultStyle | IconStyle(icon));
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

// On the reader thread: the toolkit's queue of calls after the current event is safe to add to
// from any thread; the wizard then runs on the UI thread.
void CTalvekCalibrationDlg::PostThrottleGone() {
    CallAfter([this] { WizardOnThrottleGone(m_wizard); });
}

std::string CTalvekCalibrationDlg::AskSavePath(const SaveFileRequest& request) {
    const wxString wildcard =
        wxString::FromUTF8(request.filterName) + "|" + wxString::FromUTF8(request.filterPattern);
    wxFileDialog fileDialog(this, wxString::FromUTF8(request.title), wxEmptyString,
                            wxString::FromUTF8(request.defaultName), wildcard,
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (fileDialog.ShowModal() != wxID_OK) {
        return std::string();
    }
    return std::string(fileDialog.GetPath().fn_str());
}

// From the wizard's worker thread: the toolkit's queue of calls after the current event takes
// events from any thread. A call still queued when the dialog goes is dropped with it.
bool CTalvekCalibrationDlg::PostToUi(void (*call)(void* argument), void* argument) {
    CallAfter([call, argument] { call(argument); });
    return true;
}

void CTalvekCalibrationDlg::SetBusy(bool busy) {
    SetCursor(busy ? wxCursor(wxCURSOR_WAIT) : wxNullCursor);
}

void CTalvekCalibrationDlg::EndDialog(int result) {
    if (IsModal()) {
        EndModal(result);
    } else {
        SetReturnCode(result);
        Hide();
    }
}
