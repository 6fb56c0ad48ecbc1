#pragma once
// Device work off the window's thread. A job (the last step, the dump, a discovery) runs on a
// worker thread; every view call it makes is handed to the window's thread and waited for, so
// the job's code stays as it is, its boxes and its question come up in their order, and the
// window keeps painting and answering meanwhile. While a job runs the wizard is busy: the window
// shows it, and no key, timer tick, close or button reaches the wizard until the job is done.
// A view without PostToUi runs each job at once on the calling thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "wizard/wizard_view.h"

struct CalibrationWizard;

using WizardJob = void (*)(CalibrationWizard& wizard);

struct WizardWorker {
    std::thread thread;
    bool busy = false;            // the window's thread only: a job started and not yet ended
    WizardView windowView;        // the view's own hooks, while a job runs
    std::thread::id windowThread; // where the view's own hooks run
    WizardJob after = nullptr;    // on the window's thread once the job is done

    std::mutex mutex;
    std::condition_variable changed;
    const std::function<void()>* pendingCall = nullptr; // handed to the window's thread
    bool callDone = false;
    bool abandoned = false; // the window is going: nothing more is shown, nothing waited for
};

// Runs `job` on a worker when the view has PostToUi, else at once; `after`, when given, runs on
// the window's thread once the job is done. Nothing starts while a job runs.
void WizardRunOffWindowThread(CalibrationWizard& wizard, WizardJob job, WizardJob after = nullptr);

// A job runs and its result has not reached the window yet.
bool WizardIsBusy(const CalibrationWizard& wizard);

// The window goes: the job is told that nothing more will be shown (a question is answered No,
// the save dialog cancelled), and waited for.
void WizardStopWorker(CalibrationWizard& wizard);
