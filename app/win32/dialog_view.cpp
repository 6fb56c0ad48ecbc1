// The dialog as the wizard's view: controls, result list, message boxes, timer 1, the save
// dialog and the end of the modal loop.

#include "app/win32/talvek_calibration_dlg.h"

#include <commdlg.h>

#include "res/resource.h"

namespace {

UINT IconFlag(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Information:
            return MB_ICONINFORMATION;
        case BoxIcon::Error:
            return MB_ICONERROR;
        case BoxIcon::Warning:
            return MB_ICONWARNING;
        case BoxIcon::None:
            break;
    }
    return 0;
}

} // namespace

void CTalvekCalibrationDlg::SetWindowTitle(const char* title) {
    SetWindowTextA(m_hWnd, title);
}

void CTalvekCalibrationDlg::SetControlText(int id, const char* text) {
    SetDlgItemTextA(m_hWnd, id, text);
    FitStepText(id);
}

void CTalvekCalibrationDlg::ShowControl(int id, bool show) {
    HWND control = GetDlgItem(m_hWnd, id);
    if (control != nullptr) {
        ShowWindow(control, show ? SW_SHOWNORMAL : SW_HIDE);
    }
}

void CTalvekCalibrationDlg::FillResultList(const CalibrationResultLines& lines) {
    HWND list = GetDlgItem(m_hWnd, IDC_RESULT_LIST);
    if (list == nullptr) {
        return;
    }
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& line : lines) {
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
}

void CTalvekCalibrationDlg::ShowBox(const char* text, const char* caption, BoxIcon icon) {
    MessageBoxA(m_hWnd, text, caption, MB_OK | IconFlag(icon));
}

bool CTalvekCalibrationDlg::AskQuestion(const char* text, const char* caption, BoxIcon icon,
                                        QuestionAnswer defaultAnswer) {
    // Yes is the first button, No the second.
    const UINT defaultButton = defaultAnswer == QuestionAnswer::No ? MB_DEFBUTTON2 : MB_DEFBUTTON1;
    return MessageBoxA(m_hWnd, text, caption, MB_YESNO | defaultButton | IconFlag(icon)) == IDYES;
}

void CTalvekCalibrationDlg::StartTimer(int id, int periodMs) {
    SetTimer(m_hWnd, static_cast<UINT_PTR>(id), static_cast<UINT>(periodMs), nullptr);
}

void CTalvekCalibrationDlg::StopTimer(int id) {
    KillTimer(m_hWnd, static_cast<UINT_PTR>(id));
}

std::string CTalvekCalibrationDlg::AskSavePath(const SaveFileRequest& request) {
    // "Name\0pattern\0\0", the dialog's own notation.
    std::string filter = request.filterName;
    filter.push_back('\0');
    filter += request.filterPattern;
    filter.push_back('\0');
    filter.push_back('\0');

    char path[MAX_PATH] = {};
    lstrcpynA(path, request.defaultName, MAX_PATH);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.lpstrTitle = request.title;
    ofn.nMaxFile = MAX_PATH;
    // The dialog adds it to a name typed without one and asks about that file; the wizard's
    // own rule then finds nothing left to add.
    ofn.lpstrDefExt = request.defaultExtension;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    if (!GetSaveFileNameA(&ofn)) {
        return std::string(); // cancelled, or the dialog failed: no file, no message
    }
    return std::string(path);
}

// From the wizard's worker thread. A message still queued when the window is destroyed is
// dropped with it.
bool CTalvekCalibrationDlg::PostToUi(void (*call)(void* argument), void* argument) {
    HWND target = m_hPostWindow.load();
    if (target == nullptr) {
        return false;
    }
    // The message only says that calls wait: any program may post a message to the window, so
    // what runs is never taken from its parameters.
    {
        std::lock_guard<std::mutex> lock(m_postedMutex);
        m_postedCalls.push_back({call, argument});
    }
    if (PostMessageA(target, WM_RUN_POSTED_CALLS, 0, 0) != 0) {
        return true;
    }
    std::lock_guard<std::mutex> lock(m_postedMutex);
    for (auto each = m_postedCalls.end(); each != m_postedCalls.begin();) {
        --each;
        if (each->call == call && each->argument == argument) {
            m_postedCalls.erase(each);
            break;
        }
    }
    return false;
}

void CTalvekCalibrationDlg::RunPostedCalls() {
    std::deque<PostedCall> calls;
    {
        std::lock_guard<std::mutex> lock(m_postedMutex);
        calls.swap(m_postedCalls);
    }
    for (const PostedCall& each : calls) {
        each.call(each.argument);
    }
}

void CTalvekCalibrationDlg::SetBusy(bool busy) {
    m_bBusy = busy;
    SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(busy ? IDC_WAIT : IDC_ARROW)));
}

void CTalvekCalibrationDlg::EndWizardDialog(DialogResult result) {
    EndDialog(result == DialogResult::Ok ? IDOK : IDCANCEL);
}
