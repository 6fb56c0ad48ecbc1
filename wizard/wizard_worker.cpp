// The worker that runs device jobs off the window's thread, and the view it hands the job: each
// of its hooks runs the view's own hook on the window's thread and waits for it.

#include "wizard/wizard_worker.h"

#include <string>

#include "wizard/calibration_wizard.h"

namespace {

CalibrationWizard& WizardOf(void* context) {
    return *static_cast<CalibrationWizard*>(context);
}

// On the window's thread: the call the worker waits for, when it still waits.
void RunPendingCall(void* argument) {
    WizardWorker& worker = *static_cast<WizardWorker*>(argument);
    const std::function<void()>* call = nullptr;
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        call = worker.pendingCall;
    }
    if (call == nullptr) {
        return; // the worker stopped waiting: the window is going
    }
    (*call)();
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.pendingCall = nullptr;
        worker.callDone = true;
    }
    worker.changed.notify_all();
}

// Runs `call` on the window's thread and waits until it has run; at once when already there.
// Once the window is going nothing runs: the caller's defaults stand (no, cancelled).
void OnWindowThread(CalibrationWizard& wizard, const std::function<void()>& call) {
    WizardWorker& worker = wizard.m_worker;
    if (std::this_thread::get_id() == worker.windowThread) {
        call();
        return;
    }
    std::unique_lock<std::mutex> lock(worker.mutex);
    if (worker.abandoned) {
        return;
    }
    worker.pendingCall = &call;
    worker.callDone = false;
    lock.unlock();
    const bool posted =
        worker.windowView.PostToUi(worker.windowView.context, &RunPendingCall, &worker);
    lock.lock();
    if (posted) {
        worker.changed.wait(lock, [&worker] { return worker.callDone || worker.abandoned; });
    }
    worker.pendingCall = nullptr;
}

const WizardView& OwnView(void* context) {
    return WizardOf(context).m_worker.windowView;
}

// The view a job sees: the same hooks as the window's own, each run on the window's thread.
WizardView WindowThreadView(CalibrationWizard& wizard) {
    const WizardView& own = wizard.m_worker.windowView;
    WizardView view;
    view.context = &wizard;
    if (own.SetTitle != nullptr) {
        view.SetTitle = [](void* context, const char* title) {
            const WizardView& v = OwnView(context);
            OnWindowThread(WizardOf(context), [&] { v.SetTitle(v.context, title); });
        };
    }
    if (own.SetControlText != nullptr) {
        view.SetControlText = [](void* context, int id, const char* text) {
            const WizardView& v = OwnView(context);
            OnWindowThread(WizardOf(context), [&] { v.SetControlText(v.context, id, text); });
        };
    }
    if (own.ShowControl != nullptr) {
        view.ShowControl = [](void* context, int id, bool show) {
            const WizardView& v = OwnView(context);
            OnWindowThread(WizardOf(context), [&] { v.ShowControl(v.context, id, show); });
        };
    }
    if (own.FillResultList != nullptr) {
        view.FillResultList = [](void* context, const CalibrationResultLines& lines) {
            const WizardView& v = OwnView(context);
            OnWindowThread(WizardOf(context), [&] { v.FillResultList(v.context, lines); });
        };
    }
    if (own.ShowBox != nullptr) {
        view.ShowBox = [](void* context, const char* text, const char* caption, BoxIcon icon) {
            const WizardView& v = OwnView(context);
            OnWindowThread(WizardOf(context), [&] { v.ShowBox(v.context, text, caption, icon); });
        };
    }
    if (own.AskQuestion != nullptr) {
        view.AskQuestion = [](void* context, const char* text, const char* caption, BoxIcon icon,
                              QuestionAnswer defaultAnswer) {
            const WizardView& v = OwnView(context);
            bool yes = false;
            OnWindowThread(WizardOf(context), [&] {
                yes = v.AskQuestion(v.context, text, caption, icon, defaultAnswer);
            });
            return yes;
        };
    }
    if (own.StartTimer != nullptr) {
        view.StartTimer = [](void* context, int id, int periodMs) {
            const WizardView& v = OwnView(context);
            OnWindowThread(WizardOf(context), [&] { v.StartTimer(v.context, id, periodMs); });
        };
    }
    if (own.StopTimer != nullptr) {
        view.StopTimer = [](void* context, int id) {
            const WizardView& v = OwnView(context);
            OnWindowThread(WizardOf(context), [&] { v.StopTimer(v.context, id); });
        };
    }
    if (own.AskSavePath != nullptr) {
        view.AskSavePath = [](void* context, const SaveFileRequest& request) {
            const WizardView& v = OwnView(context);
            std::string path;
            OnWindowThread(WizardOf(context), [&] { path = v.AskSavePath(v.context, request); });
            return path;
        };
    }
    if (own.EndDialog != nullptr) {
        view.EndDialog = [](void* context, DialogResult result) {
            const WizardView& v = OwnView(context);
            OnWindowThread(WizardOf(context), [&] { v.EndDialog(v.context, result); });
        };
    }
    // No job starts another, and the window shows busy until this one is done.
    return view;
}

// On the window's thread, the worker gone: the window gets its view back and stops showing busy.
void EndJob(CalibrationWizard& wizard) {
    WizardWorker& worker = wizard.m_worker;
    if (worker.thread.joinable()) {
        worker.thread.join();
    }
    wizard.m_view = worker.windowView;
    worker.busy = false;
    if (wizard.m_view.SetBusy != nullptr) {
        wizard.m_view.SetBusy(wizard.m_view.context, false);
    }
}

// On the window's thread, posted by the worker as its last act.
void FinishJob(void* argument) {
    CalibrationWizard& wizard = WizardOf(argument);
    WizardWorker& worker = wizard.m_worker;
    if (!worker.busy) {
        return; // stopped already
    }
    EndJob(wizard);
    if (WizardJob after = worker.after) {
        worker.after = nullptr;
        after(wizard);
    }
}

} // namespace

void WizardRunOffWindowThread(CalibrationWizard& wizard, WizardJob job, WizardJob after) {
    WizardWorker& worker = wizard.m_worker;
    if (worker.busy) {
        return;
    }
    if (wizard.m_view.PostToUi == nullptr) {
        job(wizard);
        if (after != nullptr) {
            after(wizard);
        }
        return;
    }
    worker.windowView = wizard.m_view;
    worker.windowThread = std::this_thread::get_id();
    worker.after = after;
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.pendingCall = nullptr;
        worker.callDone = false;
        worker.abandoned = false;
    }
    worker.busy = true;
    if (wizard.m_view.SetBusy != nullptr) {
        wizard.m_view.SetBusy(wizard.m_view.context, true);
    }
    wizard.m_view = WindowThreadView(wizard);
    worker.thread = std::thread([&wizard, job] {
        job(wizard);
        const WizardView& own = wizard.m_worker.windowView;
        // When the window is gone the post fails, and WizardStopWorker ends the job instead.
        own.PostToUi(own.context, &FinishJob, &wizard);
    });
}

bool WizardIsBusy(const CalibrationWizard& wizard) {
    return wizard.m_worker.busy;
}

void WizardStopWorker(CalibrationWizard& wizard) {
    WizardWorker& worker = wizard.m_worker;
    if (!worker.busy) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.abandoned = true;
    }
    worker.changed.notify_all();
    worker.after = nullptr;
    EndJob(wizard);
}
