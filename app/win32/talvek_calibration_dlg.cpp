#include "app/win32/talvek_calibration_dlg.h"

#include <algorithm>
#include <iterator>

#include "app/win32/fit_static_text.h"
#include "res/resource.h"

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

// The window's dots per inch: GetDpiForWindow where the system has it (Windows 10 1607 on),
// else the screen's.
UINT WindowDpi(HWND hWnd) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    HMODULE user32 = GetModuleHandleA("user32.dll");
    FARPROC found = user32 != nullptr ? GetProcAddress(user32, "GetDpiForWindow") : nullptr;
    if (found != nullptr) {
        const UINT dpi =
            reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(found))(hWnd);
        if (dpi != 0) {
            return dpi;
        }
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

constexpr int STEP_TEXTS[] = {IDC_STEP1, IDC_STEP2, IDC_STEP3, IDC_STEP4,
                              IDC_STEP5, IDC_STEP6, IDC_STEP7};
constexpr int PICTURE_CONTROLS[] = {IDC_STEP1_PICTURE, IDC_STEP2_PICTURE, IDC_STEP3_PICTURE,
                                    IDC_STEP4_PICTURE, IDC_STEP5_PICTURE, IDC_STEP6_PICTURE};
constexpr int PICTURES_150[] = {IDB_STEP1_150, IDB_STEP2_150, IDB_STEP3_150,
                                IDB_STEP4_150, IDB_STEP5_150, IDB_STEP6_150};
constexpr int PICTURES_200[] = {IDB_STEP1_200, IDB_STEP2_200, IDB_STEP3_200,
                                IDB_STEP4_200, IDB_STEP5_200, IDB_STEP6_200};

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
    for (HBITMAP& picture : m_scaledPictures) {
        if (picture != nullptr) {
            DeleteObject(picture);
            picture = nullptr;
        }
    }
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
    m_hPostWindow.store(nullptr);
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

// The template's pictures are drawn for 96 dots per inch. The dialog grows with its font on a
// scaled display (the program is DPI-aware, so Windows does not stretch it): from 120 dots per
// inch on, each picture control gets the picture drawn at 1.5 times, from 168 on the one at 2
// times, which fill the grown rectangles sharply. The control takes the new picture's size.
void CTalvekCalibrationDlg::ShowPicturesForDpi() {
    const UINT dpi = WindowDpi(m_hWnd);
    const int* pictures = dpi >= 168 ? PICTURES_200 : dpi >= 120 ? PICTURES_150 : nullptr;
    if (pictures == nullptr) {
        return;
    }
    for (size_t index = 0; index < std::size(PICTURE_CONTROLS); ++index) {
        auto* picture = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr),
                                                        MAKEINTRESOURCEA(pictures[index]),
                                                        IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
        if (picture == nullptr) {
            continue; // the template's picture stays
        }
        m_scaledPictures[index] = picture;
        HGDIOBJ previous = reinterpret_cast<HGDIOBJ>(
            SendDlgItemMessageA(m_hWnd, PICTURE_CONTROLS[index], STM_SETIMAGE, IMAGE_BITMAP,
                                reinterpret_cast<LPARAM>(picture)));
        if (previous != nullptr && previous != picture) {
            DeleteObject(previous);
        }
    }
}

// The step texts fit the template's font; a font shown in its place may need more room.
void CTalvekCalibrationDlg::FitStepText(int id) {
    if (std::find(std::begin(STEP_TEXTS), std::end(STEP_TEXTS), id) == std::end(STEP_TEXTS)) {
        return;
    }
    // As far right as the template's own right margin, 7 dialog units.
    RECT margin = {0, 0, 7, 0};
    MapDialogRect(m_hWnd, &margin);
    RECT client;
    GetClientRect(m_hWnd, &client);
    FitStaticTextToFont(GetDlgItem(m_hWnd, id), client.right - margin.right);
}

BOOL CTalvekCalibrationDlg::OnInitDialog() {
    CentreOnScreen(m_hWnd);
    ShowPicturesForDpi();
    for (int id : STEP_TEXTS) {
        FitStepText(id);
    }
    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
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
    WizardOnReadEepromButton(m_wizard);
}

void CTalvekCalibrationDlg::OnWriteCalibration() {
    WizardWriteCalibration(m_wizard);
}

void CTalvekCalibrationDlg::PostThrottleGone() {
    PostToUi([](void* wizard) { WizardOnThrottleGone(*static_cast<CalibrationWizard*>(wizard)); },
             &m_wizard);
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
        dialog->m_hPostWindow.store(hWnd);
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
        case WM_RUN_POSTED_CALLS:
            RunPostedCalls();
            return TRUE;
        case WM_SETCURSOR:
            if (!m_bBusy) {
                return FALSE;
            }
            SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
            SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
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
                    if (WizardIsBusy(m_wizard)) {
                        return TRUE; // no end until the device work's result is shown
                    }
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
