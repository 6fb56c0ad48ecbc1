// A throttle that is found but cannot be opened: the "Debug" box at the discovery, and at the
// last step an error box instead of a calibration that never happened.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "wizard/wizard_texts.h"
#include "platform/linux/vhid_protocol.h"
#include "tests/app/dialog_fixture.h"

namespace {

// A virtual HID device that introduces itself to the first `helloLimit` connections and
// hangs up on every later one, as a device that goes bad between discovery and open; with
// `hangUpAfterHello` it also hangs up on those right after its hello.
class FlakyDevice {
public:
    explicit FlakyDevice(const std::string& directory) {
        VhidCreateDirectory(directory);
        m_path = VhidSocketPath(directory, "flaky-throttle");
        VhidHello hello;
        hello.vendor_id = THROTTLE_VENDOR_ID;
        hello.product_id = THROTTLE_PRODUCT_ID;
        hello.descriptor = VirtualThrottleReportDescriptor(64, 64);
        VhidEncodeHello(hello, &m_hello);
        m_listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        m_path.copy(address.sun_path, sizeof address.sun_path - 1);
        m_ok = m_listener >= 0 &&
               bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               listen(m_listener, 8) == 0;
        if (m_ok) {
            m_thread = std::thread([this] { Serve(); });
        }
    }
    ~FlakyDevice() {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        close(m_listener);
        for (int fd : m_open) {
            close(fd);
        }
        unlink(m_path.c_str());
    }
    bool ok() const { return m_ok; }
    std::atomic<int> connections{0};
    std::atomic<int> helloLimit{1 << 30};
    std::atomic<bool> hangUpAfterHello{false};

private:
    void Serve() {
        while (!m_stop) {
            const int fd = accept(m_listener, nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            if (connections++ < helloLimit) {
                send(fd, m_hello.data(), m_hello.size(), MSG_NOSIGNAL);
                if (hangUpAfterHello) {
                    close(fd);
                } else {
                    m_open.push_back(fd);
                }
            } else {
                close(fd);
            }
        }
    }
    std::string m_path;
    std::vector<uint8_t> m_hello;
    int m_listener = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<int> m_open;
};

using OpenFailureTest = DialogTest;

TEST_F(OpenFailureTest, FoundButUnopenedThrottleIsReportedAndNeverCalibrated) {
    WriteDefaultsFile(CompleteDefaults(""));
    FlakyDevice device(m_root + "/runtime/virtual-hid");
    ASSERT_TRUE(device.ok());

    // The discovery's listing gets its hello; the device then hangs up, and refuses the open
    // that connects again.
    device.helloLimit = 1;
    device.hangUpAfterHello = true;

    CTalvekCalibrationDlg& dialog = StartDialog();
    // The open's failure is shown during the start; a hang-up the reader finds, soon after.
    ASSERT_TRUE(WaitFor([&] {
        wxTheApp->ProcessPendingEvents();
        return !m_boxes.boxes.empty();
    }));
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    if (m_boxes.boxes[0].caption != OPEN_FAILURE_CAPTION) {
        // On a loaded machine the open can take the listing's connection in the moment between
        // the device's hello and its hang-up; the reader then finds it gone at once, and the
        // wizard says so instead: found, not kept, and never calibrated either way.
        EXPECT_EQ(m_boxes.boxes[0].text, ThrottleGoneText(1));
        EXPECT_EQ(dialog.DeviceFound(), 0);
        EXPECT_FALSE(IsConnectionOpen(dialog.Connection()));
        for (int press = 0; press < 6; ++press) {
            PressSpace(); // each looks again, and the device refuses every new connection
        }
        EXPECT_EQ(ShownStepTexts().size(), 1u);
        EXPECT_FALSE(dialog.IsUnplugTimerRunning());
        EXPECT_FALSE(dialog.CalibrationDone());
        return;
    }
    EXPECT_EQ(m_boxes.boxes[0].caption, OPEN_FAILURE_CAPTION);
    EXPECT_EQ(m_boxes.boxes[0].text, "Fail on CreateFile!");
    EXPECT_EQ(m_boxes.boxes[0].icon, wxICON_NONE);
    EXPECT_EQ(dialog.DeviceFound(), 1);
    EXPECT_FALSE(IsConnectionOpen(dialog.Connection()));

    // The wizard goes on regardless, and its last step says that nothing was written.
    for (int press = 0; press < 6; ++press) {
        EXPECT_TRUE(PressSpace());
    }
    EXPECT_EQ(ShownStepTexts().size(), 7u);
    ASSERT_EQ(m_boxes.boxes.size(), 2u);
    EXPECT_EQ(m_boxes.boxes[1].text, LAST_STEP_NOT_CONNECTED);
    EXPECT_EQ(m_boxes.boxes[1].caption, WINDOW_TITLE);
    EXPECT_EQ(m_boxes.boxes[1].icon, wxICON_ERROR);
    EXPECT_FALSE(dialog.IsUnplugTimerRunning());
    EXPECT_FALSE(dialog.CalibrationDone());
    EXPECT_EQ(dialog.Record(), CalibrationRecordStartState()) << "nothing was computed";
}

} // namespace
