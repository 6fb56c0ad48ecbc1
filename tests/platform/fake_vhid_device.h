#pragma once
// A small virtual HID device for tests: listens on <dir>/<name>.sock, greets every connection
// with its hello, sends input reports to every connection and records the output reports it
// receives. Unplug() removes the socket and then closes every connection.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/vhid_protocol.h"

class FakeVhidDevice {
public:
    FakeVhidDevice(std::string dir, std::string name, VhidHello hello);
    ~FakeVhidDevice();
    FakeVhidDevice(const FakeVhidDevice&) = delete;
    FakeVhidDevice& operator=(const FakeVhidDevice&) = delete;

    // How long the device waits after accepting a connection before it sends its hello:
    // 0 (the default) at once, a negative value never. Set before Start().
    void SetHelloDelayMs(int delay_ms) { hello_delay_ms_ = delay_ms; }
    // 1 once the socket listens.
    int Start();
    const std::string& path() const { return path_; }
    // Sends one input report, as hidraw's read() would return it, to every connection.
    void SendReport(const std::vector<uint8_t>& report);
    // Waits (generously) until count output reports have arrived; returns them all.
    std::vector<std::vector<uint8_t>> WaitForOutputReports(size_t count);
    // Output reports received so far, without waiting.
    size_t OutputReportCount();
    size_t ConnectionCount();
    // Waits until the device has exactly count connections; 1 when it got there.
    int WaitForConnectionCount(size_t count);
    void Unplug();

private:
    void Serve();

    std::string dir_;
    std::string path_;
    std::vector<uint8_t> hello_message_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::thread server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> connections_;
    int hello_delay_ms_ = 0;
    // Connections still owed their hello, with when it is due.
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> hello_due_;
    std::vector<std::vector<uint8_t>> output_reports_;
};

// The report descriptor of a small game controller: usage page Generic Desktop, usage
// Joystick, an input report of input_bytes and an output report of output_bytes, both with
// the given report IDs (0: no report IDs).
std::vector<uint8_t> JoystickDescriptor(uint8_t input_id, uint8_t input_bytes, uint8_t output_id,
                                        uint8_t output_bytes);

// A private XDG_RUNTIME_DIR for the length of a test, with the device directory created.
class ScopedRuntimeDir {
public:
    ScopedRuntimeDir();
    ~ScopedRuntimeDir();
    const std::string& runtime_dir() const { return runtime_dir_; }
    const std::string& device_dir() const { return device_dir_; }

private:
    std::string runtime_dir_;
    std::string device_dir_;
    std::string old_value_;
    bool had_old_value_ = false;
};
