#pragma once
// A stand-in for the throttle on a host without one: a virtual HID device that listens on a
// Unix-domain SOCK_SEQPACKET socket in the virtual-HID directory, sends axis reports, answers
// parameter memory read requests, stores write requests and can be unplugged and plugged again.
//
// All functions are thread-safe. One background thread, running while the device is plugged,
// accepts connections, sends the queued reports, serves requests and keeps the steady rate.
// Usable in-process by tests: create it with a temporary directory, connect a client to
// VirtualThrottleSocketPath() and talk to it as a host would.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/calibration_record.h"
#include "device/throttle_id.h"

constexpr int VIRTUAL_THROTTLE_DEFAULT_REPORT_LENGTH = 64;
// Report lengths (report ID byte included) that a virtual throttle accepts.
constexpr int VIRTUAL_THROTTLE_MIN_REPORT_LENGTH = 5;
constexpr int VIRTUAL_THROTTLE_MAX_REPORT_LENGTH = 1024;

constexpr uint8_t VIRTUAL_THROTTLE_AXIS_REPORT_ID = 0x01;
constexpr uint8_t VIRTUAL_THROTTLE_ANSWER_REPORT_ID = 0x02;
constexpr uint8_t VIRTUAL_THROTTLE_REQUEST_REPORT_ID = 0x01;
constexpr uint8_t VIRTUAL_THROTTLE_WRITE_COMMAND = 0x03;
constexpr uint8_t VIRTUAL_THROTTLE_READ_COMMAND = 0x04;
// Where the five big-endian axis values sit in an axis report, ID byte at offset 0.
constexpr int VIRTUAL_THROTTLE_AXES_OFFSET = 16;

using ParameterMemory = std::array<uint8_t, EEPROM_SIZE>;

// Axis values in the order the axis report carries them.
struct VirtualAxes {
    uint16_t sx = 0x8000;
    uint16_t sy = 0x8000;
    uint16_t t = 0x8000;
    uint16_t rt = 0x0000;
    uint16_t lt = 0x0000;
    bool operator==(const VirtualAxes&) const = default;
};

enum class VirtualThrottleMode {
    Normal,
    Silent,  // read requests get no answer (writes are still stored)
    WrongId, // each read request gets an axis report (ID 0x01) instead of an answer
    Short,   // every input report, axis reports and answers alike, is one byte short
    // Hostile answers, as a throttle of unknown firmware or another program's reads could
    // give them; bytes 1 to 3 of every answer still name the offset it carries.
    Twice,   // every answer is sent twice, back to back
    Lagging, // each read request gets the answer to the read request before it (the first
             // gets none): answers trail their requests by one
    Foreign, // each answer comes right after an answer for the next offset up, as if another
             // program had just asked for that one
};

struct VirtualThrottleOptions {
    std::string name = "corvix-ostrel"; // socket file <directory>/<name>.sock
    std::string directory;              // empty: the virtual-HID directory of this user
    int input_report_length = VIRTUAL_THROTTLE_DEFAULT_REPORT_LENGTH;
    int output_report_length = VIRTUAL_THROTTLE_DEFAULT_REPORT_LENGTH;
    uint16_t vendor_id = THROTTLE_VENDOR_ID;
    uint16_t product_id = THROTTLE_PRODUCT_ID;
    uint16_t release = 0x0107;
    std::string product_name = "Corvix Ostrel Throttle";
    ParameterMemory memory = {}; // used when use_memory is true, else the factory contents
    bool use_memory = false;
    bool start_plugged = true;
    // false: the descriptor numbers no reports (one input and one output report, as a device
    // that is not the throttle may have): axis reports go out as their data alone, and no
    // request is acted on, since none can carry report ID 0x01.
    bool numbered_reports = true;
};

// One message received from a host, as it arrived.
struct ReceivedReport {
    std::chrono::steady_clock::time_point time;
    std::vector<uint8_t> bytes;
};

struct VirtualThrottle;

// Returns nullptr and fills *error (when given) if the options are invalid or, with
// start_plugged, the device cannot be plugged.
VirtualThrottle* VirtualThrottleCreate(const VirtualThrottleOptions& options,
                                       std::string* error = nullptr);
// Unplugs the device if needed and frees it.
void VirtualThrottleDestroy(VirtualThrottle* device);

// Plugs the device in: listens at the socket path. 1 on success (also when already plugged);
// 0 with the reason in *error.
int VirtualThrottlePlug(VirtualThrottle* device, std::string* error = nullptr);
// Removes the socket file, then closes every connection (their hosts read end-of-file).
void VirtualThrottleUnplug(VirtualThrottle* device);
int VirtualThrottleReplug(VirtualThrottle* device, std::string* error = nullptr);
bool VirtualThrottleIsPlugged(VirtualThrottle* device);
// Connections that have received their hello and are still open.
int VirtualThrottleConnectionCount(VirtualThrottle* device);
// Connections accepted since creation, closed ones included: how often hosts connected.
int VirtualThrottleAcceptedCount(VirtualThrottle* device);
std::string VirtualThrottleSocketPath(VirtualThrottle* device);
const VirtualThrottleOptions& VirtualThrottleGetOptions(VirtualThrottle* device);

// Sets the axes and sends one axis report to every connection (when plugged).
void VirtualThrottleSetAxes(VirtualThrottle* device, const VirtualAxes& axes);
VirtualAxes VirtualThrottleGetAxes(VirtualThrottle* device);
// Sends `count` axis reports with the current axes at once. A connection holds at most 16384
// reports not yet taken by its host; reports beyond that are dropped, as a full hidraw buffer
// drops them.
void VirtualThrottleSendBurst(VirtualThrottle* device, int count);
// Sends axis reports steadily while plugged; 0 turns the steady rate off. 1, or 0 when the
// rate is out of range (0 to VIRTUAL_THROTTLE_MAX_RATE).
constexpr int VIRTUAL_THROTTLE_MAX_RATE = 10000;
int VirtualThrottleSetRate(VirtualThrottle* device, int reports_per_second);
int VirtualThrottleGetRate(VirtualThrottle* device);

void VirtualThrottleSetMode(VirtualThrottle* device, VirtualThrottleMode mode);
VirtualThrottleMode VirtualThrottleGetMode(VirtualThrottle* device);

// Holds back each answer to a read request for `ms` milliseconds while axis reports keep
// flowing; answers still go out in the order they were asked for. 0 answers at once. 1, or 0
// when out of range (0 to VIRTUAL_THROTTLE_MAX_ANSWER_DELAY_MS).
constexpr int VIRTUAL_THROTTLE_MAX_ANSWER_DELAY_MS = 60000;
int VirtualThrottleSetAnswerDelay(VirtualThrottle* device, int ms);
int VirtualThrottleGetAnswerDelay(VirtualThrottle* device);

// While held, no answer to a read request goes out (the requests are still logged); released,
// the held answers go out in order, each no earlier than its delay. Lets a test act while a
// host waits for an answer, at a moment it knows.
void VirtualThrottleHoldAnswers(VirtualThrottle* device, bool hold);

// Stores each write request `ms` milliseconds after it arrived instead of at once, as a
// throttle that commits its memory late; reads in between see the old bytes. 1, or 0 when out
// of range (0 to VIRTUAL_THROTTLE_MAX_COMMIT_DELAY_MS).
constexpr int VIRTUAL_THROTTLE_MAX_COMMIT_DELAY_MS = 60000;
int VirtualThrottleSetCommitDelay(VirtualThrottle* device, int ms);

ParameterMemory VirtualThrottleGetMemory(VirtualThrottle* device);
void VirtualThrottleSetMemory(VirtualThrottle* device, const ParameterMemory& memory);
// Grows by one whenever the memory changes (host writes, set or load): lets a window redraw
// only when needed.
uint64_t VirtualThrottleMemoryVersion(VirtualThrottle* device);
// The memory file holds the 63 bytes as text hex (see ParseParameterMemoryText).
int VirtualThrottleLoadMemory(VirtualThrottle* device, const std::string& path,
                              std::string* error = nullptr);
int VirtualThrottleSaveMemory(VirtualThrottle* device, const std::string& path,
                              std::string* error = nullptr);

// Every message received from hosts since creation or the last clear, oldest first. The log
// keeps the latest VIRTUAL_THROTTLE_LOG_LIMIT messages.
constexpr size_t VIRTUAL_THROTTLE_LOG_LIMIT = 100000;
std::vector<ReceivedReport> VirtualThrottleReceived(VirtualThrottle* device);
void VirtualThrottleClearReceived(VirtualThrottle* device);

// The factory contents of a new throttle's parameter memory.
ParameterMemory VirtualThrottleFactoryMemory();

// The HID report descriptor for the given report lengths (ID byte included, also when the
// reports are not numbered, as the host counts them).
std::vector<uint8_t> VirtualThrottleReportDescriptor(int input_report_length,
                                                     int output_report_length,
                                                     bool numbered_reports = true);

// Memory file text: exactly 63 byte values, each one or two hex digits with an optional 0x,
// separated by whitespace or commas; '#' and "//" start a comment that runs to the line end.
int ParseParameterMemoryText(const std::string& text, ParameterMemory& memory,
                             std::string* error = nullptr);
std::string FormatParameterMemoryText(const ParameterMemory& memory);
