#pragma once
// What the wizard needs from a window, and the key messages it takes. Each front end (the
// wxWidgets dialog, the Win32 dialog, a test's fake) fills one WizardView; the wizard decides
// everything else.

#include <string>

#include "calibration/calibration_compute.h"

enum class WizardKeyKind {
    KeyDown,    // a key press, auto-repeats included
    KeyUp,      // a key release
    SysKeyDown, // a press with Alt held: left to the window system (Alt+F4 and the like)
};

// The only keys the wizard tells apart.
enum class WizardKey { Space, Escape, Return, Other };

struct WizardKeyMessage {
    WizardKeyKind kind = WizardKeyKind::KeyDown;
    WizardKey key = WizardKey::Other;
};

enum class BoxIcon { None, Information, Error, Warning };

// The answers of a Yes/No box; the wizard names which one Enter chooses.
enum class QuestionAnswer { Yes, No };

// How the modal dialog ended; the values of IDOK and IDCANCEL.
enum class DialogResult { Ok = 1, Cancel = 2 };

// The save dialog of the dump command. The front end shows it in its own notation, asking
// before it replaces the file named; the wizard adds the default extension to a name typed
// without one and asks about that file itself.
struct SaveFileRequest {
    const char* title;            // "Save As"
    const char* defaultName;      // "Talvek_Throttle_FW.txt"
    const char* filterName;       // "Text files (*.txt)"
    const char* filterPattern;    // "*.txt"
    const char* defaultExtension; // "txt", without the dot
};

struct WizardView {
    void* context = nullptr;
    // Sets the window's title.
    void (*SetTitle)(void* context, const char* title) = nullptr;
    // Sets the text of the static control with that IDC_ id.
    void (*SetControlText)(void* context, int id, const char* text) = nullptr;
    // Shows or hides the control with that IDC_ id.
    void (*ShowControl)(void* context, int id, bool show) = nullptr;
    // Empties IDC_RESULT_LIST, then adds the lines in their order.
    void (*FillResultList)(void* context, const CalibrationResultLines& lines) = nullptr;
    // A modal box owned by the dialog, with an OK button.
    void (*ShowBox)(void* context, const char* text, const char* caption, BoxIcon icon) = nullptr;
    // A modal box owned by the dialog, with Yes and No buttons, `defaultAnswer` the one Enter
    // chooses: true when the user chose Yes.
    bool (*AskQuestion)(void* context, const char* text, const char* caption, BoxIcon icon,
                        QuestionAnswer defaultAnswer) = nullptr;
    // Timer on the dialog window; its ticks come back through WizardOnTimer.
    void (*StartTimer)(void* context, int id, int periodMs) = nullptr;
    void (*StopTimer)(void* context, int id) = nullptr;
    // Runs the save dialog modally: the full path as chosen, or empty when the user cancelled.
    std::string (*AskSavePath)(void* context, const SaveFileRequest& request) = nullptr;
    // Ends the modal dialog with that result.
    void (*EndDialog)(void* context, DialogResult result) = nullptr;
    // Called on the throttle's reader thread when the throttle goes away: posts to the window
    // so that its UI thread calls WizardOnThrottleGone soon, and touches nothing else. A view
    // without it learns of the unplug at the next SPACE.
    void (*PostThrottleGone)(void* context) = nullptr;
    // Queues `call(argument)` to run on the window's thread, from any thread: false when the
    // window can take no more calls. With it the wizard runs its device work on a worker
    // thread (see wizard_worker.h); without it, on the window's thread.
    bool (*PostToUi)(void* context, void (*call)(void* argument), void* argument) = nullptr;
    // The window shows that it is working (a busy cursor) while `busy`.
    void (*SetBusy)(void* context, bool busy) = nullptr;
};

// A view whose hooks call the members of one front end object of type FrontEnd:
//   void SetWindowTitle(const char* title);
//   void SetControlText(int id, const char* text);
//   void ShowControl(int id, bool show);
//   void FillResultList(const CalibrationResultLines& lines);
//   void ShowBox(const char* text, const char* caption, BoxIcon icon);
//   bool AskQuestion(const char* text, const char* caption, BoxIcon icon,
//                    QuestionAnswer defaultAnswer);
//   void StartTimer(int id, int periodMs);
//   void StopTimer(int id);
//   std::string AskSavePath(const SaveFileRequest& request);
//   void EndWizardDialog(DialogResult result);
//   void PostThrottleGone();  (any thread)
// and, when it has them (a front end without runs the device work on its own thread):
//   bool PostToUi(void (*call)(void* argument), void* argument);
//   void SetBusy(bool busy);
template <class FrontEnd> WizardView MakeWizardView(FrontEnd& frontEnd) {
    WizardView view;
    view.context = &frontEnd;
    view.SetTitle = [](void* context, const char* title) {
        static_cast<FrontEnd*>(context)->SetWindowTitle(title);
    };
    view.SetControlText = [](void* context, int id, const char* text) {
        static_cast<FrontEnd*>(context)->SetControlText(id, text);
    };
    view.ShowControl = [](void* context, int id, bool show) {
        static_cast<FrontEnd*>(context)->ShowControl(id, show);
    };
    view.FillResultList = [](void* context, const CalibrationResultLines& lines) {
        static_cast<FrontEnd*>(context)->FillResultList(lines);
    };
    view.ShowBox = [](void* context, const char* text, const char* caption, BoxIcon icon) {
        static_cast<FrontEnd*>(context)->ShowBox(text, caption, icon);
    };
    view.AskQuestion = [](void* context, const char* text, const char* caption, BoxIcon icon,
                          QuestionAnswer defaultAnswer) {
        return static_cast<FrontEnd*>(context)->AskQuestion(text, caption, icon, defaultAnswer);
    };
    view.StartTimer = [](void* context, int id, int periodMs) {
        static_cast<FrontEnd*>(context)->StartTimer(id, periodMs);
    };
    view.StopTimer = [](void* context, int id) { static_cast<FrontEnd*>(context)->StopTimer(id); };
    view.AskSavePath = [](void* context, const SaveFileRequest& request) {
        return static_cast<FrontEnd*>(context)->AskSavePath(request);
    };
    view.EndDialog = [](void* context, DialogResult result) {
        static_cast<FrontEnd*>(context)->EndWizardDialog(result);
    };
    view.PostThrottleGone = [](void* context) {
        static_cast<FrontEnd*>(context)->PostThrottleGone();
    };
    if constexpr (requires(FrontEnd & f, void (*call)(void*)) { f.PostToUi(call, nullptr); }) {
        view.PostToUi = [](void* context, void (*call)(void* argument), void* argument) {
            return static_cast<FrontEnd*>(context)->PostToUi(call, argument);
        };
    }
    if constexpr (requires(FrontEnd & f) { f.SetBusy(true); }) {
        view.SetBusy = [](void* context, bool busy) {
            static_cast<FrontEnd*>(context)->SetBusy(busy);
        };
    }
    return view;
}
