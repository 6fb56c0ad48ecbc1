#pragma once
// A view for the wizard that records what a window would show, with no toolkit and no window.

#include <atomic>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "wizard/calibration_wizard.h"

struct RecordedBox {
    std::string text;
    std::string caption;
    BoxIcon icon;
    bool operator==(const RecordedBox&) const = default;
};
void PrintTo(const RecordedBox& box, std::ostream* out);

struct FakeView {
    std::string title;
    std::map<int, std::string> texts; // the latest SetControlText of each id
    std::map<int, bool> shown;        // the latest ShowControl of each id
    std::vector<std::string> resultLines;
    int resultListFills = 0;
    std::vector<RecordedBox> boxes;
    bool timerRunning = false;
    int timerId = 0;
    int timerPeriodMs = 0;
    std::vector<DialogResult> endings;
    int saveDialogs = 0;
    SaveFileRequest lastRequest = {};
    std::string saveAnswer; // empty: the user cancels
    std::vector<RecordedBox> questions;
    std::vector<QuestionAnswer> questionDefaults; // each question's default answer
    bool questionAnswer = false;                  // Yes when true
    // PostThrottleGone calls, from the reader thread; the test plays the UI thread that would
    // handle them (or lets the next SPACE notice).
    std::shared_ptr<std::atomic<int>> throttleGonePosts = std::make_shared<std::atomic<int>>(0);

    bool IsShown(int id) const;

    // The view's members (see MakeWizardView): each records what a window would show.
    void SetWindowTitle(const char* text) { title = text; }
    void SetControlText(int id, const char* text) { texts[id] = text; }
    void ShowControl(int id, bool show) { shown[id] = show; }
    void FillResultList(const CalibrationResultLines& lines) {
        resultLines.assign(lines.begin(), lines.end());
        ++resultListFills;
    }
    void ShowBox(const char* text, const char* caption, BoxIcon icon) {
        boxes.push_back({text, caption, icon});
    }
    bool AskQuestion(const char* text, const char* caption, BoxIcon icon,
                     QuestionAnswer defaultAnswer) {
        questions.push_back({text, caption, icon});
        questionDefaults.push_back(defaultAnswer);
        return questionAnswer;
    }
    void StartTimer(int id, int periodMs) {
        timerRunning = true;
        timerId = id;
        timerPeriodMs = periodMs;
    }
    void StopTimer(int) { timerRunning = false; }
    std::string AskSavePath(const SaveFileRequest& request) {
        ++saveDialogs;
        lastRequest = request;
        return saveAnswer;
    }
    void EndWizardDialog(DialogResult result) { endings.push_back(result); }
    void PostThrottleGone() { throttleGonePosts->fetch_add(1); }
};
