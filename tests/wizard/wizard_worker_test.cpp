// The device work of the last step, the dump and the discoveries runs off the window's thread.
// The view here has a window thread of its own, the test's: what the worker hands over waits in
// a queue until the test runs it, as a window's event loop would. So whatever reaches the view
// before the test runs the queue came from the window's thread itself, and whatever the worker
// asks waits for the window.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <utility>

#include "calibration/calibration_file.h"
#include "res/resource.h"
#include "tests/wizard/expected_last_step.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/wizard_texts.h"

namespace {

// A fake view whose window thread is the test's. `events` logs, in order, what the window did:
// "paint" for each message the test sends the window, "question", "box", "busy", "idle".
struct QueuedWindowView : FakeView {
    std::mutex mutex;
    std::deque<std::pair<void (*)(void*), void*>> queue;
    std::vector<std::string> events;
    bool busy = false;

    bool PostToUi(void (*call)(void* argument), void* argument) {
        std::lock_guard<std::mutex> lock(mutex);
        queue.emplace_back(call, argument);
        return true;
    }
    void SetBusy(bool on) {
        busy = on;
        events.push_back(on ? "busy" : "idle");
    }
    void ShowBox(const char* text, const char* caption, BoxIcon icon) {
        events.push_back("box");
        FakeView::ShowBox(text, caption, icon);
    }
    bool AskQuestion(const char* text, const char* caption, BoxIcon icon,
                     QuestionAnswer defaultAnswer) {
        events.push_back("question");
        return FakeView::AskQuestion(text, caption, icon, defaultAnswer);
    }
    // Runs what is queued now; true when something ran.
    bool RunQueued() {
        std::deque<std::pair<void (*)(void*), void*>> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(queue);
        }
        for (const auto& [call, argument] : now) {
            call(argument);
        }
        return !now.empty();
    }
    // A message of the window's own, as a paint: logged when the window gets to it.
    void SendPaint() {
        PostToUi(
            [](void* self) { static_cast<QueuedWindowView*>(self)->events.push_back("paint"); },
            this);
    }
    int Count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
};

// A device in the virtual-HID folder that never greets: connections wait in its backlog, never
// answered, counted when the test takes them.
class SilentDevice {
public:
    explicit SilentDevice(const std::string& path) {
        m_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_fd, 64), 0);
    }
    ~SilentDevice() {
        for (int fd : m_accepted) {
            close(fd);
        }
        close(m_fd);
    }
    // Takes every connection made so far (closed ones too); the count of all taken.
    int Connections() {
        for (int fd; (fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            m_accepted.push_back(fd);
        }
        return static_cast<int>(m_accepted.size());
    }

private:
    int m_fd = -1;
    std::vector<int> m_accepted;
};

class WizardWorkerTest : public WizardTest {
protected:
    void StartOnQueuedWindow() {
        InitCalibrationWizard(*m_wizard, MakeWizardView(*m_window));
        WizardStart(*m_wizard);
    }
    // The window's loop until the device work's result is shown: each turn sends a paint.
    void RunWindowUntilIdle() {
        EXPECT_TRUE(WaitFor([&] {
            m_window->SendPaint();
            m_window->RunQueued();
            return !WizardIsBusy(*m_wizard);
        })) << "the device work did not end";
        m_window->RunQueued();
    }
    bool PressSpaceAndWait() {
        const bool consumed = PressSpace();
        RunWindowUntilIdle();
        return consumed;
    }
    void RunStepsOneToSixOnQueuedWindow() {
        ::RunStepsOneToSix([this] { return PressSpaceAndWait(); },
                           [this](const VirtualAxes& axes) { MoveThrottle(axes); });
        ASSERT_EQ(m_wizard->m_nStep, 6);
    }
    // A fresh wizard with complete defaults, started on the queued window with its first
    // discovery over.
    void StartAfresh() {
        TearDown();
        SetUp();
        WriteDefaultsFile(CompleteDefaults(""));
        StartOnQueuedWindow();
        RunWindowUntilIdle();
    }
    // A SPACE that starts a search, its key-up while the search runs or once it has ended.
    void PressSpaceThatSearches(bool keyUpWhileBusy) {
        EXPECT_TRUE(KeyDown(WizardKey::Space));
        EXPECT_TRUE(WizardIsBusy(*m_wizard));
        if (keyUpWhileBusy) {
            KeyUp(WizardKey::Space);
        }
        RunWindowUntilIdle();
        if (!keyUpWhileBusy) {
            KeyUp(WizardKey::Space);
        }
    }
    std::string VirtualHidFolder() const {
        return std::filesystem::path(VirtualThrottleSocketPath(m_throttle)).parent_path();
    }

    void SetUp() override {
        WizardTest::SetUp();
        m_window = std::make_unique<QueuedWindowView>();
    }

    std::unique_ptr<QueuedWindowView> m_window;
};

// The throttle answers no read: the backup's read waits for answers for a while and fails, and
// the question whether to write without a backup comes from the middle of the sequence.
TEST_F(WizardWorkerTest, LastStepWorksWhileTheWindowPaintsAndTakesNoKeyOrClose) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    StartOnQueuedWindow();
    RunWindowUntilIdle();
    ASSERT_EQ(m_wizard->m_link.m_bDeviceFound, 1);
    RunStepsOneToSixOnQueuedWindow();
    const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
    VirtualThrottleSetMode(m_throttle, VirtualThrottleMode::Silent);
    m_window->events.clear();

    EXPECT_TRUE(KeyDown(WizardKey::Space));
    // Back on the window's thread with the work under way: nothing of it shown yet.
    EXPECT_TRUE(WizardIsBusy(*m_wizard));
    EXPECT_TRUE(m_window->busy) << "the window shows that it is working";
    EXPECT_TRUE(m_window->questions.empty());
    EXPECT_TRUE(m_window->boxes.empty());
    EXPECT_EQ(m_wizard->m_nStep, 7);

    // Meanwhile the window answers, and takes none of these.
    KeyUp(WizardKey::Space);
    const struct {
        const char* name;
        std::function<bool()> send; // whether the wizard consumed it
        bool consumed;
    } meanwhile[] = {
        {"SPACE", [&] { return KeyDown(WizardKey::Space); }, true},
        {"Esc", [&] { return KeyDown(WizardKey::Escape); }, true},
        {"Enter", [&] { return KeyDown(WizardKey::Return); }, true},
        {"close",
         [&] {
             WizardOnClose(*m_wizard);
             return true;
         },
         true},
        {"unplug timer tick", [&] { return WizardOnTimer(*m_wizard, UNPLUG_TIMER_ID); }, false},
        {"dump button",
         [&] {
             WizardOnReadEepromButton(*m_wizard);
             return true;
         },
         true},
    };
    for (const auto& message : meanwhile) {
        SCOPED_TRACE(message.name);
        EXPECT_EQ(message.send(), message.consumed);
        KeyUp(WizardKey::Space);
        m_window->SendPaint();
        m_window->RunQueued();
    }
    EXPECT_TRUE(m_view.endings.empty());
    EXPECT_TRUE(m_window->endings.empty()) << "nothing ended the dialog";
    EXPECT_EQ(m_window->saveDialogs, 0) << "no dump ran beside the last step";

    RunWindowUntilIdle();
    // The window painted while the backup's read waited, before the question came.
    ASSERT_GE(m_window->Count("question"), 1);
    const auto question = std::find(m_window->events.begin(), m_window->events.end(), "question");
    EXPECT_GE(std::count(m_window->events.begin(), question, "paint"), 1);
    std::vector<std::string> shown;
    std::copy_if(m_window->events.begin(), m_window->events.end(), std::back_inserter(shown),
                 [](const std::string& event) { return event != "paint"; });
    EXPECT_EQ(shown, (std::vector<std::string>{"busy", "question", "box", "idle"}));

    // Then as without a worker: the question, then the box that says the write was stopped.
    ASSERT_EQ(m_window->questions.size(), 1u);
    EXPECT_EQ(m_window->questionDefaults, std::vector<QuestionAnswer>{QuestionAnswer::No});
    // The throttle did not answer the backup's read: the advice is the throttle's, not a folder's.
    const std::string stopped = NoBackupStoppedText("");
    EXPECT_EQ(m_window->boxes,
              (std::vector<RecordedBox>{{stopped.c_str(), WINDOW_TITLE, BoxIcon::Error}}));
    EXPECT_EQ(m_window->texts[IDC_STEP7], LAST_STEP_FAILED_STEP_TEXT);
    EXPECT_EQ(m_window->resultLines, LAST_STEP_RESULT_LINES);
    EXPECT_FALSE(m_window->timerRunning);
    EXPECT_FALSE(m_window->busy);
    EXPECT_FALSE(IsConnectionOpen(m_wizard->m_link));
    EXPECT_TRUE(WriteRequests().empty());
    EXPECT_EQ(VirtualThrottleGetMemory(m_throttle), before);

    // The window takes keys and the close again.
    WizardOnClose(*m_wizard);
    EXPECT_EQ(m_window->endings, std::vector<DialogResult>{DialogResult::Cancel});
}

TEST_F(WizardWorkerTest, LastStepThroughTheWorkerWritesAndStartsTheUnplugTimerAsBefore) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    StartOnQueuedWindow();
    RunWindowUntilIdle();
    const ParameterMemory before = VirtualThrottleGetMemory(m_throttle);
    RunStepsOneToSixOnQueuedWindow();

    EXPECT_TRUE(KeyDown(WizardKey::Space));
    EXPECT_TRUE(WizardIsBusy(*m_wizard));
    EXPECT_FALSE(m_window->timerRunning) << "the timer starts from the window's thread";
    RunWindowUntilIdle();
    KeyUp(WizardKey::Space);

    EXPECT_EQ(m_wizard->m_record, LastStepRecord());
    EXPECT_EQ(m_window->resultLines, LAST_STEP_RESULT_LINES);
    EXPECT_TRUE(m_window->boxes.empty());
    EXPECT_TRUE(m_window->texts.empty()) << "step 7 keeps asking for the unplug";
    ASSERT_EQ(WriteRequests().size(), 1u);
    const ParameterMemory after = VirtualThrottleGetMemory(m_throttle);
    for (int offset = 0; offset < EEPROM_SIZE; ++offset) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(after[offset], offset < EEPROM_WRITE_FIRST
                                     ? before[offset]
                                     : LAST_STEP_WRITTEN_BYTES[offset - EEPROM_WRITE_FIRST]);
    }
    EXPECT_TRUE(m_window->timerRunning);
    EXPECT_EQ(m_window->timerId, UNPLUG_TIMER_ID);
    EXPECT_EQ(m_window->timerPeriodMs, 500);

    // The ticks work as before: the unplug ends the dialog with the completion.
    EXPECT_TRUE(WizardOnTimer(*m_wizard, UNPLUG_TIMER_ID));
    EXPECT_TRUE(m_window->endings.empty());
    VirtualThrottleUnplug(m_throttle);
    EXPECT_TRUE(WizardOnTimer(*m_wizard, UNPLUG_TIMER_ID));
    EXPECT_EQ(m_window->endings, std::vector<DialogResult>{DialogResult::Cancel});
    EXPECT_EQ(m_window->boxes,
              (std::vector<RecordedBox>{{COMPLETION_TEXT, WINDOW_TITLE, BoxIcon::Information}}));
}

// The window goes while the worker waits for the window to ask its question: the worker is let
// go with No for an answer, and nothing is written.
TEST_F(WizardWorkerTest, ShutdownWhileTheWorkerWaitsForTheWindowWritesNothing) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    StartOnQueuedWindow();
    RunWindowUntilIdle();
    RunStepsOneToSixOnQueuedWindow();
    VirtualThrottleSetMode(m_throttle, VirtualThrottleMode::Silent);
    m_window->questionAnswer = true; // a window that would have said Yes

    EXPECT_TRUE(KeyDown(WizardKey::Space));
    // The result list comes first; the question after the backup's read has failed.
    EXPECT_TRUE(WaitFor([&] {
        m_window->RunQueued();
        return m_window->resultListFills == 1;
    }));
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(m_window->mutex);
        return !m_window->queue.empty();
    })) << "the question waits for the window";
    WizardShutdown(*m_wizard);
    EXPECT_FALSE(WizardIsBusy(*m_wizard));
    EXPECT_TRUE(m_window->questions.empty()) << "the window never showed it";
    EXPECT_FALSE(m_window->busy);
    EXPECT_FALSE(IsConnectionOpen(m_wizard->m_link));
    EXPECT_TRUE(WriteRequests().empty());
}

// A device that never greets among others: the start gives the window back at once, and the
// discovery connects to each device once, the throttle's connection kept for its reader.
TEST_F(WizardWorkerTest, StartDiscoveryWaitsOnNoSilentDeviceAndConnectsToEachOnce) {
    WriteDefaultsFile(LAST_STEP_DEFAULTS);
    PlugThrottle();
    VirtualThrottleOptions otherOptions;
    otherOptions.name = "another-controller";
    otherOptions.product_id = THROTTLE_PRODUCT_ID + 1;
    std::string error;
    VirtualThrottle* other = VirtualThrottleCreate(otherOptions, &error);
    ASSERT_NE(other, nullptr) << error;
    SilentDevice silent(VirtualHidFolder() + "/never-greets.sock");

    StartOnQueuedWindow();
    EXPECT_TRUE(WizardIsBusy(*m_wizard)) << "the start does not wait for the discovery";
    EXPECT_TRUE(m_window->busy);
    EXPECT_TRUE(KeyDown(WizardKey::Escape));
    EXPECT_TRUE(m_window->endings.empty()) << "no Esc is taken until the discovery's result";
    RunWindowUntilIdle();
    EXPECT_GE(m_window->Count("paint"), 1);

    EXPECT_EQ(m_wizard->m_link.m_bDeviceFound, 1);
    EXPECT_TRUE(IsConnectionOpen(m_wizard->m_link));
    EXPECT_EQ(m_wizard->m_link.m_nThrottlesAttached, 1);
    EXPECT_TRUE(m_window->boxes.empty());
    EXPECT_EQ(VirtualThrottleAcceptedCount(m_throttle), 1);
    EXPECT_EQ(VirtualThrottleAcceptedCount(other), 1);
    EXPECT_EQ(silent.Connections(), 1);
    EXPECT_TRUE(WaitFor([&] { return VirtualThrottleConnectionCount(other) == 0; }))
        << "the listing let go of the others";
    EXPECT_EQ(VirtualThrottleConnectionCount(m_throttle), 1);

    // The kept connection carries the reports, as one made for the reader would.
    MoveThrottle(RELEASED_SLEW);
    VirtualThrottleDestroy(other);
}

// The SPACE that finds the throttle goes on to step 2 as it did when the discovery ran at once,
// whether its key-up comes while the discovery runs or after; the next SPACE shows step 3.
TEST_F(WizardWorkerTest, SpaceThatFindsTheThrottleAdvancesOnceItsDiscoveryEnds) {
    for (bool keyUpWhileBusy : {true, false}) {
        SCOPED_TRACE(keyUpWhileBusy ? "key-up during the discovery" : "key-up after it");
        StartAfresh();
        ASSERT_EQ(m_wizard->m_link.m_bDeviceFound, 0);
        PlugThrottle();

        PressSpaceThatSearches(keyUpWhileBusy);
        EXPECT_EQ(m_wizard->m_link.m_bDeviceFound, 1);
        EXPECT_EQ(m_wizard->m_nStep, 2);
        EXPECT_TRUE(PressSpaceAndWait());
        EXPECT_EQ(m_wizard->m_nStep, 3);
    }
}

// A SPACE whose search found no throttle leaves the key as its key-up left it, wherever that
// came: the next SPACE, once the throttle is plugged in, searches again and finds it.
TEST_F(WizardWorkerTest, SpaceAfterASearchThatFoundNothingSearchesAgain) {
    for (bool keyUpWhileBusy : {true, false}) {
        SCOPED_TRACE(keyUpWhileBusy ? "key-up during the discovery" : "key-up after it");
        StartAfresh();

        PressSpaceThatSearches(keyUpWhileBusy);
        ASSERT_EQ(m_wizard->m_link.m_bDeviceFound, 0);
        EXPECT_EQ(m_wizard->m_nStep, 1);

        PlugThrottle();
        EXPECT_TRUE(KeyDown(WizardKey::Space));
        EXPECT_TRUE(WizardIsBusy(*m_wizard)) << "the next SPACE searches again";
        KeyUp(WizardKey::Space);
        RunWindowUntilIdle();
        EXPECT_EQ(m_wizard->m_link.m_bDeviceFound, 1);
        EXPECT_EQ(m_wizard->m_nStep, 2);
    }
}

TEST_F(WizardWorkerTest, DumpButtonReadsOffTheWindowThreadAndSavesFromIt) {
    WriteDefaultsFile(CompleteDefaults(""));
    PlugThrottle();
    StartOnQueuedWindow();
    RunWindowUntilIdle();
    const CalibrationRecord before = m_wizard->m_record;
    m_window->saveAnswer = m_root + "/work/dump.txt";

    WizardOnReadEepromButton(*m_wizard);
    EXPECT_TRUE(WizardIsBusy(*m_wizard));
    EXPECT_EQ(m_window->saveDialogs, 0) << "the save dialog comes once the memory is read";
    RunWindowUntilIdle();

    EXPECT_EQ(m_window->saveDialogs, 1);
    EXPECT_TRUE(m_window->boxes.empty());
    EXPECT_EQ(m_wizard->m_record, before) << "the record is put back";
    CalibrationRecord dumped = CalibrationRecordStartState();
    ASSERT_EQ(LoadCalibrationFile(std::fopen(m_window->saveAnswer.c_str(), "rb"), dumped), 1);
    CalibrationRecord expected = CalibrationRecordStartState();
    EepromImage image;
    const ParameterMemory memory = VirtualThrottleGetMemory(m_throttle);
    std::copy(memory.begin(), memory.end(), image.bytes.begin());
    DecodeEepromImage(image, expected);
    EXPECT_EQ(dumped, expected);
}

// The throttle goes while the dump's job waits for the window's save dialog: the job owns the
// connection until it ends, so the reader's notice is not acted on meanwhile (closing the
// connection under the job, with a box over its save dialog). The next SPACE finds it gone.
TEST_F(WizardWorkerTest, ThrottleGoneWhileTheDumpRunsIsSaidAtTheNextSpaceNotUnderTheJob) {
    WriteDefaultsFile(CompleteDefaults(""));
    PlugThrottle();
    StartOnQueuedWindow();
    RunWindowUntilIdle();
    ASSERT_TRUE(PressSpaceAndWait());
    KeyUp(WizardKey::Space);
    ASSERT_EQ(m_wizard->m_nStep, 2);
    m_window->saveAnswer = m_root + "/work/dump.txt";

    WizardOnReadEepromButton(*m_wizard);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(m_window->mutex);
        return !m_window->queue.empty();
    })) << "the save dialog waits for the window";
    VirtualThrottleUnplug(m_throttle);
    ASSERT_TRUE(WaitFor([&] { return m_window->throttleGonePosts->load() > 0; }));
    ASSERT_TRUE(WizardIsBusy(*m_wizard));
    WizardOnThrottleGone(*m_wizard); // the window handling the reader's post
    EXPECT_TRUE(m_window->boxes.empty());
    EXPECT_EQ(m_wizard->m_nStep, 2);
    RunWindowUntilIdle();

    // The memory was read before the throttle went: the dump is saved, and nothing is said.
    EXPECT_EQ(m_window->saveDialogs, 1);
    EXPECT_TRUE(m_window->boxes.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(m_window->saveAnswer));
    EXPECT_TRUE(PressSpace());
    EXPECT_EQ(m_window->boxes, (std::vector<RecordedBox>{
                                   {ThrottleGoneText(2).c_str(), WINDOW_TITLE, BoxIcon::Warning}}));
    EXPECT_EQ(m_wizard->m_nStep, 2);
}

} // namespace
