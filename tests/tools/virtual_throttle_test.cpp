// Drives the virtual throttle in-process with a raw client that follows the virtual-HID
// contract byte for byte.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/linux/hid_descriptor.h"
#include "tests/tools/vhid_test_client.h"
#include "tools/virtual_throttle/virtual_throttle.h"

namespace {

// A private directory for the length of a test. mkdtemp creates it with mode 0700, which the
// device needs, since it refuses a directory that others can write to. The destructor removes the
// directory with whatever sockets are still in it.
class TempDir {
public:
    TempDir() {
        // This has to be a writable array, because mkdtemp overwrites the six X characters in
        // place. The pointer it returns points into this array, so the path is copied into m_path
        // before the array goes out of scope.
        char pattern[] = "/tmp/vthrottle-test-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Holds one running device and the client sockets a test opens. TearDown frees both through Reset
// before the members are destroyed, so m_dir removes the directory after the device is gone.
class VirtualThrottleTest : public ::testing::Test {
protected:
    void TearDown() override { Reset(); }

    // Closes the clients and frees the device, so a test can start another.
    void Reset() {
        // Reset can run twice in one test: at the end of a loop pass and again from TearDown.
        // Emptying the list keeps a descriptor from being closed a second time, by when its number
        // may belong to something else, and the null pointer does the same for the device.
        for (int fd : m_clients)
            close(fd);
        m_clients.clear();
        VirtualThrottleDestroy(m_device);
        m_device = nullptr;
    }

    // The new device replaces m_device without freeing the old one, and each device gets the same
    // socket path. A test that starts several must therefore call Reset between them. A failed
    // creation is reported with its error text, and the null pointer is still returned.
    VirtualThrottle* Start(int input_length = 64, int output_length = 64) {
        VirtualThrottleOptions options;
        options.name = "throttle";
        options.directory = m_dir.path();
        options.input_report_length = input_length;
        options.output_report_length = output_length;
        std::string error;
        m_device = VirtualThrottleCreate(options, &error);
        EXPECT_NE(m_device, nullptr) << error;
        return m_device;
    }

    // Connects and reads the hello, so every later report reaches this client.
    int Connect() {
        // The checks here are EXPECT because the fatal ASSERT macros cannot be used in a function
        // that returns a value. Callers get the negative descriptor back and have to cope with it.
        int fd = ConnectVirtualHid(VirtualThrottleSocketPath(m_device));
        EXPECT_GE(fd, 0);
        if (fd < 0)
            return fd;
        // Registered before the hello is read, so the descriptor is closed by Reset even when the
        // hello turns out wrong.
        m_clients.push_back(fd);
        Received hello = ReceiveMessage(fd);
        EXPECT_EQ(hello.status, ReceiveStatus::Message);
        EXPECT_TRUE(ParseHello(hello.bytes).has_value());
        return fd;
    }

    // Builds an output report: id, command, offset, then a count for a write (0x03) or 0x80 for a
    // read (0x04), with data from byte 4. The data must fit in the output length less 4, as the
    // copy does not check: 33-byte reports hold at most 29 data bytes.
    std::vector<uint8_t> Request(uint8_t command, uint8_t offset, uint8_t count_or_flag,
                                 const std::vector<uint8_t>& data = {}) {
        // The length comes from the running device, so Start must have been called. Bytes the data
        // does not reach stay zero.
        std::vector<uint8_t> report(VirtualThrottleGetOptions(m_device).output_report_length, 0);
        report[0] = 0x01;
        report[1] = command;
        report[2] = offset;
        report[3] = count_or_flag;
        std::copy(data.begin(), data.end(), report.begin() + 4);
        return report;
    }

    // The memory after the writes sent so far have been handled: a read round trip on the
    // same connection orders them.
    ParameterMemory MemoryAfterRoundTrip(int fd) {
        // Needs a mode that answers and a connection with nothing else waiting to be read, or the
        // message taken here would not be the answer. The read is logged like other requests, so
        // it adds one entry to VirtualThrottleReceived.
        EXPECT_TRUE(SendMessage(fd, Request(0x04, 0, 0x80)));
        EXPECT_EQ(ReceiveMessage(fd).status, ReceiveStatus::Message);
        return VirtualThrottleGetMemory(m_device);
    }

    TempDir m_dir;
    VirtualThrottle* m_device = nullptr;
    std::vector<int> m_clients;
};

TEST_F(VirtualThrottleTest, HelloFollowsTheContractByteForByte) {
    Start();
    // Connects by hand instead of through Connect, which would consume the hello whose exact bytes
    // are compared here.
    int fd = ConnectVirtualHid(VirtualThrottleSocketPath(m_device));
    ASSERT_GE(fd, 0);
    m_clients.push_back(fd);
    Received hello = ReceiveMessage(fd);
    ASSERT_EQ(hello.status, ReceiveStatus::Message);

    std::vector<uint8_t> descriptor = VirtualThrottleReportDescriptor(64, 64);
    // Fourteen fixed-position bytes come first, the last two being the descriptor's size with the
    // low byte first: a 300-byte descriptor would give 0x2C, 0x01. The descriptor and the name
    // follow. The name has neither a length nor a terminator, so it runs to the end of the
    // message.
    std::vector<uint8_t> expected = {'V',
                                     'H',
                                     'I',
                                     'D',
                                     1,
                                     3,
                                     0x09,
                                     0x12,
                                     0x01,
                                     0x00,
                                     0x07,
                                     0x01,
                                     static_cast<uint8_t>(descriptor.size()),
                                     static_cast<uint8_t>(descriptor.size() >> 8)};
    expected.insert(expected.end(), descriptor.begin(), descriptor.end());
    std::string name = "Corvix Ostrel Throttle";
    expected.insert(expected.end(), name.begin(), name.end());
    EXPECT_EQ(hello.bytes, expected);
    EXPECT_EQ(VirtualThrottleConnectionCount(m_device), 1);
}

// Lengths the host derives from the descriptor must be the configured ones, and the device
// must be recognised as a game controller, whatever the lengths.
TEST(VirtualThrottleDescriptor, HostDerivesTheConfiguredLengths) {
    // The unequal pairs show up input and output lengths that were swapped, and 300 and 1024 need
    // more than one byte to express. 5 and 1024 are the ends of the accepted range: a report of 5
    // has the four leading bytes and a single data byte.
    const struct {
        int input, output;
    } cases[] = {{64, 64}, {33, 33}, {11, 11}, {10, 10}, {64, 33}, {5, 300}, {1024, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.input) + "/" + std::to_string(c.output));
        std::vector<uint8_t> descriptor = VirtualThrottleReportDescriptor(c.input, c.output);
        HidReportLayout layout;
        ASSERT_EQ(ParseHidReportDescriptor(descriptor.data(), descriptor.size(), &layout), 1);
        EXPECT_EQ(HidReportByteLength(layout, HID_REPORT_INPUT), static_cast<uint32_t>(c.input));
        EXPECT_EQ(HidReportByteLength(layout, HID_REPORT_OUTPUT), static_cast<uint32_t>(c.output));
        // Both input reports, axes and answers, have the same length.
        EXPECT_EQ(HidReportDataBytes(layout, HID_REPORT_INPUT, 0x01),
                  HidReportDataBytes(layout, HID_REPORT_INPUT, 0x02));
        EXPECT_TRUE(HidIsGameController(layout));
    }
}

TEST_F(VirtualThrottleTest, AxisReportsCarryTheAxesBigEndianAtSixteen) {
    for (int length : {64, 33, 26, 11, 10}) {
        SCOPED_TRACE(length);
        Start(length, 64);
        int fd = Connect();
        // Setting the axes sends a report by itself; no rate is set here. High and low bytes
        // differ in each value, so a swapped pair would be noticed: 0x1234 must arrive as 0x12,
        // 0x34.
        VirtualThrottleSetAxes(m_device, VirtualAxes{0x1234, 0xABCD, 0x8000, 0x00FF, 0xFF00});
        Received report = ReceiveMessage(fd);
        ASSERT_EQ(report.status, ReceiveStatus::Message);
        ASSERT_EQ(report.bytes.size(), static_cast<size_t>(length));
        EXPECT_EQ(report.bytes[0], 0x01);
        // Five axes of two bytes each take bytes 16 to 25, so 26 is the shortest report that holds
        // them all. At 11 and 10 the report must still come, with its full length and id, but
        // there are no axis bytes to compare.
        if (length >= 26) {
            std::vector<uint8_t> axes(report.bytes.begin() + 16, report.bytes.begin() + 26);
            EXPECT_EQ(axes, (std::vector<uint8_t>{0x12, 0x34, 0xAB, 0xCD, 0x80, 0x00, 0x00, 0xFF,
                                                  0xFF, 0x00}));
        }
        // The next pass starts a device at the same path, which would be refused while this one
        // still listens.
        Reset();
    }
}

TEST_F(VirtualThrottleTest, EveryConnectionGetsEveryReportAfterItsHello) {
    Start();
    int first = Connect();
    int second = Connect();
    // A probe that opens and closes at once must not disturb the others.
    close(ConnectVirtualHid(VirtualThrottleSocketPath(m_device)));
    VirtualThrottleSendBurst(m_device, 500);
    // The first client is read to the end before the second is touched, so the second one's 500
    // reports have to wait for it without any being dropped.
    for (int fd : {first, second}) {
        for (int i = 0; i < 500; ++i) {
            Received report = ReceiveMessage(fd);
            ASSERT_EQ(report.status, ReceiveStatus::Message) << "report " << i;
            ASSERT_EQ(report.bytes[0], 0x01);
        }
    }
}

TEST_F(VirtualThrottleTest, SteadyRateSendsReportsUntilTurnedOff) {
    Start();
    int fd = Connect();
    ASSERT_EQ(VirtualThrottleSetRate(m_device, 200), 1);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(ReceiveMessage(fd).status, ReceiveStatus::Message) << "report " << i;
    ASSERT_EQ(VirtualThrottleSetRate(m_device, 0), 1);
    // Drain what was already on its way, then nothing more comes.
    while (ReceiveMessage(fd, 300).status == ReceiveStatus::Message) {
    }
    // The loop above also ends on a closed connection. This check tells the two apart: the client
    // must still be connected and simply hear nothing.
    EXPECT_EQ(ReceiveMessage(fd, 300).status, ReceiveStatus::Timeout);
    // Rates just outside the range, below 0 and above the maximum, are refused with 0.
    EXPECT_EQ(VirtualThrottleSetRate(m_device, -1), 0);
    EXPECT_EQ(VirtualThrottleSetRate(m_device, VIRTUAL_THROTTLE_MAX_RATE + 1), 0);
}

// 8000 reports a second come at well over half that over a second of a loaded machine; a wait
// rounded to whole milliseconds sent one report per millisecond at most (about 880 a second).
TEST_F(VirtualThrottleTest, SteadyRateOfEightKilohertzIsNotHeldToOnePerMillisecond) {
    Start();
    int fd = Connect();
    ASSERT_EQ(VirtualThrottleSetRate(m_device, 8000), 1);
    // Waiting for the first report before the clock starts keeps the time the stream needs to get
    // going out of the measured second.
    ASSERT_EQ(ReceiveMessage(fd).status, ReceiveStatus::Message);
    int received = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end &&
           ReceiveMessage(fd).status == ReceiveStatus::Message)
        ++received;
    ASSERT_EQ(VirtualThrottleSetRate(m_device, 0), 1);
    EXPECT_GT(received, 4000);
}

// The host's read transfer: ask at the offset it has reached, take bytes 4.. of each answer.
TEST_F(VirtualThrottleTest, ReadAnswersCarryMemoryFromTheRequestedOffset) {
    // Each answer carries its length less 4 in data, so the 63 bytes of memory take two answers at
    // 64 (offsets 0 and 60), three at 33 (0, 29 and 58) and eleven at 10.
    for (int length : {64, 33, 11, 10}) {
        SCOPED_TRACE(length);
        Start(length, length);
        int fd = Connect();
        ParameterMemory memory = VirtualThrottleGetMemory(m_device);
        std::vector<uint8_t> image;
        auto fastest = std::chrono::steady_clock::duration::max();
        while (image.size() < memory.size()) {
            uint8_t offset = static_cast<uint8_t>(image.size());
            ASSERT_TRUE(SendMessage(fd, Request(0x04, offset, 0x80)));
            auto asked = std::chrono::steady_clock::now();
            Received answer = ReceiveMessage(fd);
            fastest = std::min(fastest, std::chrono::steady_clock::now() - asked);
            ASSERT_EQ(answer.status, ReceiveStatus::Message);
            ASSERT_EQ(answer.bytes.size(), static_cast<size_t>(length));
            EXPECT_EQ(answer.bytes[0], 0x02);
            // The second condition stops at the end of the memory, leaving out the last answer's
            // padding. With 33-byte reports the answer for offset 58 has 29 data bytes, of which 5
            // are taken.
            for (size_t i = 4; i < answer.bytes.size() && image.size() < memory.size(); ++i)
                image.push_back(answer.bytes[i]);
        }
        EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.begin()));
        // The host allows 500 ms per answer. The device answers at once, not on a later tick;
        // the fastest exchange shows that even when the machine stalls one of them.
        EXPECT_LT(fastest, std::chrono::milliseconds(500));
        Reset();
    }
}

TEST_F(VirtualThrottleTest, ReadNearTheEndPadsWithZeros) {
    Start();
    int fd = Connect();
    // The memory's last byte is at 62, so 60 leaves three bytes, 62 leaves one and 63 none. An
    // offset far outside, such as 200, still gets a full-length answer, all zeros after the first
    // four bytes.
    const struct {
        uint8_t offset;
        size_t data_bytes;
    } cases[] = {{60, 3}, {62, 1}, {63, 0}, {200, 0}};
    ParameterMemory memory = VirtualThrottleGetMemory(m_device);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.offset));
        ASSERT_TRUE(SendMessage(fd, Request(0x04, c.offset, 0x80)));
        Received answer = ReceiveMessage(fd);
        ASSERT_EQ(answer.bytes.size(), 64u);
        for (size_t i = 0; i < 60; ++i) {
            // The memory is indexed only when i is below data_bytes, so offsets 63 and 200 never
            // read past its end.
            uint8_t expected = i < c.data_bytes ? memory[c.offset + i] : 0;
            EXPECT_EQ(answer.bytes[4 + i], expected) << "data byte " << i;
        }
    }
}

TEST_F(VirtualThrottleTest, WriteRequestsAreStoredAtTheirOffset) {
    Start(64, 33);
    int fd = Connect();
    ParameterMemory before = VirtualThrottleGetMemory(m_device);
    // 29 bytes fill a 33-byte report after its four leading bytes, and 18 + 29 = 47 is where the
    // second write starts; its 16 bytes end at 62, the last byte. The two patterns share no value,
    // so data stored in the wrong place is noticed.
    std::vector<uint8_t> first(29), second(16);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<uint8_t>(0xA0 + i);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<uint8_t>(0x10 + i);
    // The host's write with 33-byte output reports: 18..46, then 47..62.
    ASSERT_TRUE(SendMessage(fd, Request(0x03, 18, 29, first)));
    ASSERT_TRUE(SendMessage(fd, Request(0x03, 47, 16, second)));
    ParameterMemory after = MemoryAfterRoundTrip(fd);
    for (size_t i = 0; i < 18; ++i)
        EXPECT_EQ(after[i], before[i]) << "byte " << i;
    for (size_t i = 0; i < 29; ++i)
        EXPECT_EQ(after[18 + i], first[i]);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(after[47 + i], second[i]);

    std::vector<ReceivedReport> log = VirtualThrottleReceived(m_device);
    // The two writes and the read that MemoryAfterRoundTrip sends.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].bytes, Request(0x03, 18, 29, first));
    // Equal times are allowed, since two reports can arrive within one step of the clock.
    EXPECT_LE(log[0].time, log[1].time);
}

TEST_F(VirtualThrottleTest, MalformedRequestsChangeNothingAndGetNoAnswer) {
    Start(64, 33);
    int fd = Connect();
    ParameterMemory before = VirtualThrottleGetMemory(m_device);
    // Each message is wrong in one way: a write one byte short, a write with another id, a read
    // one byte too long, and an unknown command. The 0xEE data would show in the memory if either
    // write were stored.
    std::vector<uint8_t> wrong_length = Request(0x03, 18, 2, {0xEE, 0xEE});
    wrong_length.pop_back();
    std::vector<uint8_t> wrong_id = Request(0x03, 18, 2, {0xEE, 0xEE});
    wrong_id[0] = 0x02;
    std::vector<uint8_t> read_wrong_length = Request(0x04, 0, 0x80);
    read_wrong_length.push_back(0);
    for (const auto& message : {wrong_length, wrong_id, read_wrong_length, Request(0x07, 0, 0)})
        ASSERT_TRUE(SendMessage(fd, message));
    // The wait also gives the device time to handle all four messages before the memory and the
    // log are looked at. A round trip would do that too, but would add a fifth entry to the log.
    EXPECT_EQ(ReceiveMessage(fd, 300).status, ReceiveStatus::Timeout);
    EXPECT_EQ(VirtualThrottleGetMemory(m_device), before);
    // Requests are logged as received, even those the device does not act on.
    EXPECT_EQ(VirtualThrottleReceived(m_device).size(), 4u);
}

TEST_F(VirtualThrottleTest, WritesPastTheEndStoreOnlyWhatFits) {
    Start(64, 64);
    int fd = Connect();
    ParameterMemory before = VirtualThrottleGetMemory(m_device);
    // Offset 60 with 10 bytes, and a count larger than the report can carry.
    ASSERT_TRUE(SendMessage(fd, Request(0x03, 60, 10, std::vector<uint8_t>(10, 0x5A))));
    // A 64-byte report carries 60 data bytes whatever its count says, so this fills 0 to 59. It is
    // sent second on purpose: had the count of 255 been believed, the 0x5A bytes at 60 to 62 would
    // be overwritten.
    ASSERT_TRUE(SendMessage(fd, Request(0x03, 0, 255, std::vector<uint8_t>(60, 0x33))));
    ParameterMemory after = MemoryAfterRoundTrip(fd);
    for (size_t i = 0; i < 60; ++i)
        EXPECT_EQ(after[i], 0x33) << "byte " << i;
    for (size_t i = 60; i < 63; ++i)
        EXPECT_EQ(after[i], 0x5A) << "byte " << i;
    EXPECT_NE(after, before);
}

TEST_F(VirtualThrottleTest, MisbehaviourModes) {
    const struct {
        VirtualThrottleMode mode;
        bool answers;
        uint8_t first_byte;
        size_t length;
    } cases[] = {
        {VirtualThrottleMode::Normal, true, 0x02, 64},
        {VirtualThrottleMode::Silent, false, 0, 0},
        {VirtualThrottleMode::WrongId, true, 0x01, 64},
        {VirtualThrottleMode::Short, true, 0x02, 63},
    };
    Start();
    int fd = Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        VirtualThrottleSetMode(m_device, c.mode);
        EXPECT_EQ(VirtualThrottleGetMode(m_device), c.mode);
        ASSERT_TRUE(SendMessage(fd, Request(0x04, 0, 0x80)));
        // A silent device is given 700 ms, longer than the 500 ms the host allows for an answer,
        // so an answer that is merely late would be caught here and not be read by the next case.
        Received answer = ReceiveMessage(fd, c.answers ? TEST_WAIT_MS : 700);
        if (!c.answers) {
            EXPECT_EQ(answer.status, ReceiveStatus::Timeout);
            continue;
        }
        ASSERT_EQ(answer.status, ReceiveStatus::Message);
        EXPECT_EQ(answer.bytes[0], c.first_byte);
        EXPECT_EQ(answer.bytes.size(), c.length);
    }
    // Silent still stores writes.
    VirtualThrottleSetMode(m_device, VirtualThrottleMode::Silent);
    ASSERT_TRUE(SendMessage(fd, Request(0x03, 62, 1, {0x77})));
    // The round trip below waits for an answer, so the device has to be back in a mode that gives
    // one.
    VirtualThrottleSetMode(m_device, VirtualThrottleMode::Normal);
    EXPECT_EQ(MemoryAfterRoundTrip(fd)[62], 0x77);
}

// A read answer is an input report like any other: a second program that has the throttle
// open sees it too, as it would on hidraw.
TEST_F(VirtualThrottleTest, ReadAnswersReachEveryConnection) {
    Start();
    int asking = Connect();
    int other = Connect();
    ParameterMemory memory = VirtualThrottleGetMemory(m_device);
    ASSERT_TRUE(SendMessage(asking, Request(0x04, 18, 0x80)));
    for (int fd : {asking, other}) {
        Received answer = ReceiveMessage(fd);
        ASSERT_EQ(answer.status, ReceiveStatus::Message);
        ASSERT_EQ(answer.bytes.size(), 64u);
        EXPECT_EQ(answer.bytes[0], 0x02);
        // Byte 2 repeats the offset that was asked for, which lets a reader match an answer to its
        // request. From 18 to the end of the memory is 45 bytes, found at bytes 4 to 48 of the
        // answer.
        EXPECT_EQ(answer.bytes[2], 18);
        EXPECT_TRUE(std::equal(memory.begin() + 18, memory.end(), answer.bytes.begin() + 4));
    }
}

TEST_F(VirtualThrottleTest, DelayedAnswersComeLateInOrderWhileAxisReportsFlow) {
    Start();
    int fd = Connect();
    EXPECT_EQ(VirtualThrottleSetAnswerDelay(m_device, -1), 0);
    EXPECT_EQ(VirtualThrottleSetAnswerDelay(m_device, VIRTUAL_THROTTLE_MAX_ANSWER_DELAY_MS + 1), 0);
    ASSERT_EQ(VirtualThrottleSetAnswerDelay(m_device, 300), 1);
    EXPECT_EQ(VirtualThrottleGetAnswerDelay(m_device), 300);
    ASSERT_EQ(VirtualThrottleSetRate(m_device, 200), 1);
    // Taken before the request is sent, so the measured time can't come out shorter than the delay
    // the device really kept.
    auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendMessage(fd, Request(0x04, 0, 0x80)));
    ASSERT_TRUE(SendMessage(fd, Request(0x04, 60, 0x80)));
    std::vector<uint8_t> offsets;
    int axis_reports_before = 0;
    auto first_answer = asked;
    while (offsets.size() < 2) {
        Received report = ReceiveMessage(fd);
        ASSERT_EQ(report.status, ReceiveStatus::Message);
        // Axis reports are counted until the first answer arrives. Later ones match neither branch
        // and are skipped while the loop waits for the second answer.
        if (report.bytes[0] == 0x01 && offsets.empty()) {
            ++axis_reports_before;
        } else if (report.bytes[0] == 0x02) {
            if (offsets.empty())
                first_answer = std::chrono::steady_clock::now();
            offsets.push_back(report.bytes[2]);
        }
    }
    EXPECT_GE(first_answer - asked, std::chrono::milliseconds(300));
    // 200 reports per second for 300 ms: about 60 before the answer; a few suffice to show
    // the stream did not wait for it.
    EXPECT_GE(axis_reports_before, 5);
    EXPECT_EQ(offsets, (std::vector<uint8_t>{0, 60}));

    // Back to at once.
    ASSERT_EQ(VirtualThrottleSetRate(m_device, 0), 1);
    ASSERT_EQ(VirtualThrottleSetAnswerDelay(m_device, 0), 1);
    while (ReceiveMessage(fd, 300).status == ReceiveStatus::Message) {
    }
    ASSERT_TRUE(SendMessage(fd, Request(0x04, 0, 0x80)));
    Received answer = ReceiveMessage(fd);
    ASSERT_EQ(answer.status, ReceiveStatus::Message);
    EXPECT_EQ(answer.bytes[0], 0x02);
}

// Held answers wait until released, however long that is, and then go out in the order asked;
// the requests are logged as they come, so a test knows the host is waiting.
TEST_F(VirtualThrottleTest, HeldAnswersGoOutInOrderOnlyOnceReleased) {
    Start();
    int fd = Connect();
    VirtualThrottleHoldAnswers(m_device, true);
    ASSERT_TRUE(SendMessage(fd, Request(0x04, 0, 0x80)));
    ASSERT_TRUE(SendMessage(fd, Request(0x04, 60, 0x80)));
    EXPECT_EQ(ReceiveMessage(fd, 300).status, ReceiveStatus::Timeout);
    // Both requests are in the log, so the silence above comes from the hold and not from requests
    // that never arrived.
    EXPECT_EQ(VirtualThrottleReceived(m_device).size(), 2u);

    VirtualThrottleHoldAnswers(m_device, false);
    std::vector<uint8_t> offsets;
    for (int i = 0; i < 2; ++i) {
        Received answer = ReceiveMessage(fd);
        ASSERT_EQ(answer.status, ReceiveStatus::Message);
        EXPECT_EQ(answer.bytes[0], 0x02);
        offsets.push_back(answer.bytes[2]);
    }
    EXPECT_EQ(offsets, (std::vector<uint8_t>{0, 60}));
    // Releasing ends the hold altogether: a request made afterwards is answered without another
    // release.
    ASSERT_TRUE(SendMessage(fd, Request(0x04, 18, 0x80)));
    Received answer = ReceiveMessage(fd);
    ASSERT_EQ(answer.status, ReceiveStatus::Message);
    EXPECT_EQ(answer.bytes[2], 18);
}

TEST_F(VirtualThrottleTest, UnplugRemovesTheSocketBeforeClosingConnections) {
    Start();
    std::string path = VirtualThrottleSocketPath(m_device);
    int fd = Connect();
    // Both flags start at the values that fail the test, so it passes only if the thread saw the
    // connection close and found the path gone.
    std::atomic<bool> socket_present_at_eof{true};
    std::atomic<bool> saw_eof{false};
    // The order can be seen only from a second thread that checks the path as soon as its
    // connection ends, while Unplug is still running or has just returned. It uses path and fd by
    // reference, so it must be joined before they go out of scope.
    std::thread host([&] {
        for (;;) {
            Received r = ReceiveMessage(fd);
            if (r.status == ReceiveStatus::Message)
                continue;
            struct stat info;
            socket_present_at_eof = lstat(path.c_str(), &info) == 0;
            // A timeout or an error ends the loop as well, but leaves saw_eof false.
            saw_eof = r.status == ReceiveStatus::Closed;
            return;
        }
    });
    VirtualThrottleSetRate(m_device, 500); // keep reports flowing while it goes
    VirtualThrottleUnplug(m_device);
    host.join();
    EXPECT_TRUE(saw_eof);
    EXPECT_FALSE(socket_present_at_eof);
    EXPECT_FALSE(VirtualThrottleIsPlugged(m_device));
    EXPECT_EQ(ConnectVirtualHid(path), -1);
    EXPECT_EQ(VirtualThrottleConnectionCount(m_device), 0);
}

TEST_F(VirtualThrottleTest, ReplugListensAfreshAndKeepsTheMemory) {
    Start();
    int fd = Connect();
    ASSERT_TRUE(SendMessage(fd, Request(0x03, 18, 1, {0x42})));
    // Called for its ordering, not its result: the write is stored before the replug, and the
    // answer is taken off the connection, so that the next thing read there is the close.
    MemoryAfterRoundTrip(fd);
    std::string error;
    ASSERT_EQ(VirtualThrottleReplug(m_device, &error), 1) << error;
    EXPECT_EQ(ReceiveMessage(fd).status, ReceiveStatus::Closed);
    int again = Connect();
    ASSERT_GE(again, 0);
    EXPECT_EQ(MemoryAfterRoundTrip(again)[18], 0x42);
    // Plugging a plugged device changes nothing.
    EXPECT_EQ(VirtualThrottlePlug(m_device, &error), 1);
    // One connection means that the old client is no longer counted and that the extra Plug did
    // not drop the new one.
    EXPECT_EQ(VirtualThrottleConnectionCount(m_device), 1);
}

TEST_F(VirtualThrottleTest, PlugReplacesAStaleSocketButNotALiveOne) {
    Start();
    VirtualThrottleOptions options = VirtualThrottleGetOptions(m_device);
    std::string error;
    // A second device at the same path while the first listens.
    EXPECT_EQ(VirtualThrottleCreate(options, &error), nullptr);
    EXPECT_NE(error.find("already listens"), std::string::npos) << error;
    EXPECT_TRUE(VirtualThrottleIsPlugged(m_device));
    EXPECT_GE(Connect(), 0);

    // A socket file left behind by a device that died: the new device takes the path over.
    VirtualThrottleUnplug(m_device);
    int stale = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string path = VirtualThrottleSocketPath(m_device);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing a bound Unix socket leaves its file in place. Nothing listens behind it, so a
    // connection attempt is refused, which is how a dead device's file differs from a live one's.
    close(stale);
    ASSERT_EQ(VirtualThrottlePlug(m_device, &error), 1) << error;
    EXPECT_GE(Connect(), 0);
}

TEST(VirtualThrottleOptionsCheck, InvalidOptionsAreRefusedWithAReason) {
    TempDir dir;
    // 4 and 1025 lie just outside the accepted lengths. The names with a slash would put the
    // socket somewhere other than directly in the chosen directory.
    const struct {
        const char* name;
        int input, output;
    } cases[] = {
        {"", 64, 64},  {"has space", 64, 64}, {"../escape", 64, 64}, {"a/b", 64, 64},
        {"ok", 4, 64}, {"ok", 64, 4},         {"ok", 1025, 64},      {"ok", 64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.input) + "/" +
                     std::to_string(c.output));
        VirtualThrottleOptions options;
        options.name = c.name;
        options.directory = dir.path();
        options.input_report_length = c.input;
        options.output_report_length = c.output;
        std::string error;
        EXPECT_EQ(VirtualThrottleCreate(options, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    VirtualThrottleOptions long_name;
    // Everything but the name is left valid, so the refusal is due to its 65 characters. This call
    // also passes no error string.
    long_name.name = std::string(65, 'a');
    long_name.directory = dir.path();
    EXPECT_EQ(VirtualThrottleCreate(long_name), nullptr);
}

TEST(VirtualThrottleDirectory, CreatesAPrivateDirectoryAndRefusesAnOpenOne) {
    TempDir dir;
    VirtualThrottleOptions options;
    options.directory = dir.path() + "/virtual-hid";
    std::string error;
    VirtualThrottle* device = VirtualThrottleCreate(options, &error);
    ASSERT_NE(device, nullptr) << error;
    struct stat info = {};
    ASSERT_EQ(stat(options.directory.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode carries along with the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    VirtualThrottleDestroy(device);

    // Hosts would not look in a directory others can write to; the device says so.
    chmod(options.directory.c_str(), 0777);
    EXPECT_EQ(VirtualThrottleCreate(options, &error), nullptr);
    EXPECT_NE(error.find("private"), std::string::npos) << error;

    // The link's target was made by mkdtemp with mode 0700 and would do as a directory itself, so
    // the refusal is about the link.
    std::filesystem::create_directory_symlink(dir.path(), dir.path() + "/link");
    options.directory = dir.path() + "/link";
    EXPECT_EQ(VirtualThrottleCreate(options, &error), nullptr);
}

TEST(VirtualThrottleDirectory, DefaultFollowsTheRuntimeDirectory) {
    TempDir dir;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because setenv may invalidate the pointer getenv returned. Afterwards
    // the pointer serves just to tell a variable that was unset from one that was empty.
    std::string saved_value = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    VirtualThrottleOptions options;
    // The path is known without plugging, so the defaults can be checked with no device listening
    // at them.
    options.start_plugged = false;
    VirtualThrottle* device = VirtualThrottleCreate(options);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(VirtualThrottleSocketPath(device), dir.path() + "/virtual-hid/corvix-ostrel.sock");
    VirtualThrottleDestroy(device);

    // A relative runtime directory is not used; the path falls back to a directory under /tmp that
    // has the user id in its name, so that users do not share one.
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    device = VirtualThrottleCreate(options);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(VirtualThrottleSocketPath(device),
              "/tmp/virtual-hid-" + std::to_string(getuid()) + "/corvix-ostrel.sock");
    VirtualThrottleDestroy(device);
    if (saved)
        setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
