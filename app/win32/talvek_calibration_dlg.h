#pragma once
// The main dialog on Windows: the dialog template IDD_CALIBRATION_DIALOG of the program's
// resources, run in a modal loop of its own so that PreTranslateMessage sees every message
// before IsDialogMessage does. It is a view of the calibration wizard, which holds the state.

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include <windows.h>

#include "wizard/calibration_wizard.h"

// Calls wait for the window's thread (the worker's, and the reader's news of an unplug): the
// message carries nothing, the calls are the dialog's own queue.
constexpr UINT WM_RUN_POSTED_CALLS = WM_APP + 1;

class CTalvekCalibrationDlg {
public:
    CTalvekCalibrationDlg();
    ~CTalvekCalibrationDlg();
    CTalvekCalibrationDlg(const CTalvekCalibrationDlg&) = delete;
    CTalvekCalibrationDlg& operator=(const CTalvekCalibrationDlg&) = delete;

    // Creates the window from its template, runs it modally and destroys it; IDOK, IDCANCEL,
    // or -1 when the window could not be created.
    INT_PTR DoModal();

    // Every message of the modal loop, before it is translated and dispatched: TRUE when the
    // wizard consumed it.
    BOOL PreTranslateMessage(MSG* pMsg);

    // The wizard's view (see MakeWizardView); valid from WM_INITDIALOG until the modal loop
    // ends, while the window exists.
    void SetWindowTitle(const char* title);
    void SetControlText(int id, const char* text);
    void ShowControl(int id, bool show);
    void FillResultList(const CalibrationResultLines& lines);
    void ShowBox(const char* text, const char* caption, BoxIcon icon);
    bool AskQuestion(const char* text, const char* caption, BoxIcon icon,
                     QuestionAnswer defaultAnswer);
    void StartTimer(int id, int periodMs);
    void StopTimer(int id);
    std::string AskSavePath(const SaveFileRequest& request);
    void EndWizardDialog(DialogResult result);
    void PostThrottleGone(); // any thread
    bool PostToUi(void (*call)(void* argument), void* argument);
    void SetBusy(bool busy);

private:
    BOOL OnInitDialog();
    void ShowPicturesForDpi();
    void FitStepText(int id);
    void OnPaint();
    HICON OnQueryDragIcon() const { return m_hIcon; }
    void OnClose();
    // FALSE for a timer that is not the wizard's: the default processing gets it.
    BOOL OnTimer(UINT_PTR nIDEvent);
    void OnReadEeprom();
    void OnWriteCalibration();

    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void EndDialog(int result);
    void RunPostedCalls();

    CalibrationWizard m_wizard;
    HICON m_hIcon = nullptr;
    HBITMAP m_scaledPictures[6] = {}; // the pictures for a scaled display, when loaded
    HWND m_hWnd = nullptr;
    // The window the wizard's worker posts its calls to; null once it is going.
    std::atomic<HWND> m_hPostWindow{nullptr};
    // The calls posted to the window's thread, run in their order when it takes the message.
    struct PostedCall {
        void (*call)(void* argument);
        void* argument;
    };
    std::mutex m_postedMutex;
    std::deque<PostedCall> m_postedCalls;
    bool m_bBusy = false; // device work runs: the wait cursor over the dialog
    bool m_bEndDialog = false;
    int m_nResult = IDCANCEL;
};
