#include "app/win32/talvek_calibration_dlg.h"

#include "res/resource.h"
#include "wizard/wizard_texts.h"

namespace {

WizardKey KeyFromVirtualKey(WPARAM key) {
    switch (key) {
        case VK_SPACE:
            return WizardKey::Space;
        case VK_ESCAPE:
            return WizardKey::Escape;
        case VK_RETURN:
            return WizardKey::Return;
        default:
            return WizardKey::Other;
    }
}

// The window system centres a modal dialog whose template gives no position.
void CentreOnScreen(HWND hWnd) {
    RECT window;
    GetWindowRect(hWnd, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(hWnd, nullptr, x > 0 ? x : 0, y > 0 ? y : 0, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

CTalvekCalibrationDlg::CTalvekCalibrationDlg() {
    m_hIcon = static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON,
                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    InitCalibrationWizard(m_wizard, MakeWizardView(*this));
}

CTalvekCalibrationDlg::~CTalvekCalibrationDlg() {
    // The reader must be gone before the capture and the hooks' context go.
    WizardShutdown(m_wizard);
    if (m_hIcon != nullptr) {
        DestroyIcon(m_hIcon);
    }
}

INT_PTR CTalvekCalibrationDlg::DoModal() {
    m_bEndDialog = false;
    m_nResult = IDCANCEL;
    // No owner is disabled: the dialog is the program's only window. WM_INITDIALOG runs
    // OnInitDialog before the template's WS_VISIBLE shows the window.
    m_hWnd = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CALIBRATION_DIALOG),
                                nullptr, &CTalvekCalibrationDlg::DialogProc,
                                reinterpret_cast<LPARAM>(this));
    if (m_hWnd == nullptr) {
        return -1;
    }
    MSG msg;
    bool quit = false;
    while (!m_bEndDialog) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            quit = got == 0;
            break;
        }
        if (PreTranslateMessage(&msg)) {
            continue;
        }
        if (!IsDialogMessageA(m_hWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    if (quit) {
        PostQuitMessage(static_cast<int>(msg.wParam)); // for whoever runs the next loop
    }
    return m_nResult;
}

BOOL CTalvekCalibrationDlg::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->hwnd != m_hWnd && !IsChild(m_hWnd, pMsg->hwnd)) {
        return FALSE; // not the dialog's: a message box's, for instance
    }
    WizardKeyMessage message;
    switch (pMsg->message) {
        case WM_KEYDOWN:
            message.kind = WizardKeyKind::KeyDown;
            break;
        case WM_KEYUP:
            message.kind = WizardKeyKind::KeyUp;
            break;
        case WM_SYSKEYDOWN:
            message.kind = WizardKeyKind::SysKeyDown;
            break;
        default:
            return FALSE;
    }
    message.key = KeyFromVirtualKey(pMsg->wParam);
    return WizardPreTranslateMessage(m_wizard, message) ? TRUE : FALSE;
}

BOOL CTalvekCalibrationDlg::OnInitDialog() {
    CentreOnScreen(m_hWnd);
    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SetWindowTextA(m_hWnd, WINDOW_TITLE);
    WizardStart(m_wizard);
    return TRUE;
}

void CTalvekCalibrationDlg::OnPaint() {
    PAINTSTRUCT paint;
    HDC hdc = BeginPaint(m_hWnd, &paint);
    SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    DrawIcon(hdc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
}

void CTalvekCalibrationDlg::OnClose() {
    WizardOnClose(m_wizard);
}

BOOL CTalvekCalibrationDlg::OnTimer(UINT_PTR nIDEvent) {
    return WizardOnTimer(m_wizard, static_cast<int>(nIDEvent)) ? TRUE : FALSE;
}

void CTalvekCalibrationDlg::OnReadEeprom() {
    WizardReadEeprom(m_wizard);
}

void CTalvekCalibrationDlg::OnWriteCalibration() {
    WizardWriteCalibration(m_wizard);
}

void CTalvekCalibrationDlg::EndDialog(int result) {
    m_nResult = result;
    m_bEndDialog = true;
    // As Windows' EndDialog: the window goes from the screen at once, so whatever the wizard
    // shows after its end (the completion box) stands alone; it is destroyed when the loop ends.
    if (m_hWnd != nullptr) {
        ShowWindow(m_hWnd, SW_HIDE);
    }
}

INT_PTR CALLBACK CTalvekCalibrationDlg::DialogProc(HWND hWnd, UINT message, WPARAM wParam,
                                                   LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CTalvekCalibrationDlg*>(lParam);
        SetWindowLongPtrA(hWnd, DWLP_USER, lParam);
        dialog->m_hWnd = hWnd;
        return dialog->OnInitDialog();
    }
    auto* dialog = reinterpret_cast<CTalvekCalibrationDlg*>(GetWindowLongPtrA(hWnd, DWLP_USER));
    if (dialog == nullptr) {
        return FALSE;
    }
    return dialog->HandleMessage(message, wParam, lParam);
}

// The message map.
INT_PTR CTalvekCalibrationDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_PAINT:
            if (!IsIconic(m_hWnd)) {
                return FALSE; // the dialog's own painting
            }
            OnPaint();
            return TRUE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
        case WM_CLOSE:
            OnClose();
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_READ_EEPROM:
                    if (HIWORD(wParam) == BN_CLICKED) {
                        OnReadEeprom();
                    }
                    return TRUE;
                case IDC_WRITE_CALIBRATION:
                    if (HIWORD(wParam) == BN_CLICKED) {
                        OnWriteCalibration();
                    }
                    return TRUE;
                case IDOK:
                case IDCANCEL:
                    EndDialog(LOWORD(wParam));
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_TIMER:
            return OnTimer(wParam);
        default:
            return FALSE;
    }
}
