// Discovery, opening, closing and probing against virtual throttles.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include "platform/linux/vhid_protocol.h"
#include "tests/device/link_test_support.h"

namespace {

VirtualThrottleOptions Named(const char* name, uint16_t vendorId = THROTTLE_VENDOR_ID) {
    VirtualThrottleOptions options;
    options.name = name;
    options.vendor_id = vendorId;
    return options;
}

// Keeps the throttle's vendor id and changes only the product id, so a check of the vendor alone
// would take it for a throttle.
VirtualThrottleOptions OtherProduct(const char* name) {
    VirtualThrottleOptions options = Named(name);
    options.product_id = 0x0002;
    return options;
}

// The path that a fresh enumeration takes first, found with a link of its own.
std::string FirstEnumeratedThrottlePath() {
    // A separate link keeps m_link untouched, so the test's own discovery still starts from a
    // clean state.
    ThrottleConnection probe;
    InitThrottleConnection(probe, nullptr, ThrottleLinkHooks{});
    void* directInput = nullptr;
    if (DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                           &directInput, nullptr) != DI_OK) {
        return "";
    }
    probe.m_pDirectInput = static_cast<IDirectInput8A*>(directInput);
    // The callback gets the probe as its context and leaves the path it takes in m_szDevicePath,
    // which is read after the release.
    probe.m_pDirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumDevicesCallback, &probe,
                                      DIEDFL_ATTACHEDONLY);
    probe.m_pDirectInput->Release();
    return probe.m_szDevicePath;
}

// expectFound and throttlesAttached are separate because two throttles are counted but neither is
// taken: false and 2.
struct DiscoveryCase {
    const char* name;
    std::vector<VirtualThrottleOptions> devices;
    bool expectFound;
    int throttlesAttached;
};

// GoogleTest finds this by its argument's type and prints the case's name in failures, where it
// would otherwise dump the raw bytes.
void PrintTo(const DiscoveryCase& c, std::ostream* os) {
    *os << c.name;
}

// LinkTest is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class DiscoveryTest : public LinkTest, public ::testing::WithParamInterface<DiscoveryCase> {};

// With several throttles attached none is taken: the user moves one of them, and we cannot
// tell which.
TEST_P(DiscoveryTest, OpensTheOnlyThrottleAttached) {
    for (const VirtualThrottleOptions& options : GetParam().devices) {
        ASSERT_NE(AddThrottle(options), nullptr);
    }
    // Worked out before the discovery under test. Where nothing should be found it is empty, which
    // matches the link's empty path and no throttle's socket path.
    const std::string expectedPath = GetParam().expectFound ? FirstEnumeratedThrottlePath() : "";

    DiscoverDevice(m_link);

    EXPECT_TRUE(m_hooks.Boxes().empty());
    EXPECT_EQ(m_link.m_bDeviceFound, GetParam().expectFound ? 1 : 0);
    EXPECT_EQ(m_link.m_nThrottlesAttached, GetParam().throttlesAttached);
    EXPECT_EQ(IsConnectionOpen(m_link), GetParam().expectFound);
    EXPECT_EQ(std::string(m_link.m_szDevicePath), expectedPath);
    // Only the throttle taken has a connection; the others are left alone.
    for (VirtualThrottle* throttle : m_throttles) {
        // In "OneBesideAnother" this is 1 for the throttle and 0 for the stick; in "Two" the
        // expected path is empty, so both must come down to 0.
        const int expected = VirtualThrottleSocketPath(throttle) == expectedPath ? 1 : 0;
        // Polled, because the virtual device notices an opened or dropped connection a little
        // after the call that caused it returns.
        EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == expected; }))
            << VirtualThrottleSocketPath(throttle);
    }
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Attached, DiscoveryTest,
    ::testing::Values(DiscoveryCase{"None", {}, false, 0},
                      DiscoveryCase{"OtherControllerOnly", {Named("stick", 0x1234)}, false, 0},
                      DiscoveryCase{"One", {Named("ostrel")}, true, 1},
                      DiscoveryCase{
                          "OneBesideAnother", {Named("stick", 0x1234), Named("ostrel")}, true, 1},
                      DiscoveryCase{"Two", {Named("ostrel-a"), Named("ostrel-b")}, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

using ConnectionTest = LinkTest;

TEST_F(ConnectionTest, ListsEveryControllerAndMarksTheThrottles) {
    ASSERT_NE(AddThrottle(Named("stick", 0x1234)), nullptr);
    ASSERT_NE(AddThrottle(Named("ostrel")), nullptr);

    std::vector<GameController> controllers;
    ASSERT_EQ(ListGameControllers(controllers), 1);

    ASSERT_EQ(controllers.size(), 2u);
    int throttles = 0;
    for (const GameController& controller : controllers) {
        // The two devices share product id and product string, so the vendor id is what tells them
        // apart here.
        const bool isStick = controller.vendorId == 0x1234;
        EXPECT_TRUE(isStick || controller.vendorId == THROTTLE_VENDOR_ID) << controller.vendorId;
        EXPECT_TRUE(controller.hasVidPid);
        EXPECT_EQ(controller.productId, THROTTLE_PRODUCT_ID);
        EXPECT_EQ(controller.name, "Corvix Ostrel Throttle"); // the product string
        EXPECT_EQ(controller.isThrottle, !isStick);
        EXPECT_FALSE(controller.path.empty());
        // Adds 1 for a true flag, so the total catches a listing that marks both devices or
        // neither.
        throttles += controller.isThrottle;
    }
    EXPECT_EQ(throttles, 1);
    // Listing opens nothing and leaves the link alone.
    EXPECT_FALSE(IsConnectionOpen(m_link));
    EXPECT_EQ(m_link.m_pDirectInput, nullptr);
    for (VirtualThrottle* throttle : m_throttles) {
        EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 0; }));
    }
}

TEST_F(ConnectionTest, OpenThrottleOpensTheGivenPathNotTheFirstFound) {
    VirtualThrottle* first = AddThrottle(Named("ostrel-a"));
    VirtualThrottle* second = AddThrottle(Named("ostrel-b"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Picks whichever throttle an enumeration would not take first. If OpenThrottle ignored its
    // argument and opened the first one found, the path and the connection counts below would be
    // wrong.
    const std::string wanted = FirstEnumeratedThrottlePath() == VirtualThrottleSocketPath(first)
                                   ? VirtualThrottleSocketPath(second)
                                   : VirtualThrottleSocketPath(first);
    VirtualThrottle* chosen = wanted == VirtualThrottleSocketPath(first) ? first : second;

    // Starts at a value that success must overwrite with 0, so an error left unset is noticed.
    DWORD error = 1234;
    EXPECT_EQ(OpenThrottle(m_link, wanted, &error), ThrottleOpenResult::Opened);

    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(IsConnectionOpen(m_link));
    EXPECT_EQ(m_link.m_bDeviceFound, 1);
    EXPECT_EQ(std::string(ConnectionDevicePath(m_link)), wanted);
    EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(chosen) == 1; }));
    // The enumeration's own short connections may take a moment to be dropped.
    VirtualThrottle* other = chosen == first ? second : first;
    EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(other) == 0; }));
    EXPECT_TRUE(m_hooks.Boxes().empty());
}

TEST_F(ConnectionTest, OpenThrottleSaysWhyItFailed) {
    struct Case {
        const char* name;
        std::string path;
        ThrottleOpenResult expected;
        std::vector<std::string> boxes;
    };
    const std::string gone = m_runtimeDir + "/virtual-hid/gone.sock";
    // Building this table attaches two devices, so both are present during each case, also the
    // ones about paths. The "too long" path has 260 characters, the slash and 259 more.
    const Case cases[] = {
        {"gone", gone, ThrottleOpenResult::CreateFileFailed, {"Fail on CreateFile!"}},
        {"empty", "", ThrottleOpenResult::NoPath, {}},
        // Cut to 259 characters it would name another file.
        {"too long", "/" + std::string(259, 'x'), ThrottleOpenResult::NoPath, {}},
        // What the path opens now is another device (vendor 0x1234, product as the throttle's;
        // then the throttle's vendor with another product): checked again after the open.
        {"another vendor",
         VirtualThrottleSocketPath(AddThrottle(Named("stick", 0x1234))),
         ThrottleOpenResult::NotAThrottle,
         {"The device opened is not a Corvix Ostrel throttle!"}},
        {"another product",
         VirtualThrottleSocketPath(AddThrottle(OtherProduct("pad"))),
         ThrottleOpenResult::NotAThrottle,
         {"The device opened is not a Corvix Ostrel throttle!"}},
    };
    for (const Case& c : cases) {
        // Hooks and link are new for each case, so that message boxes and a stored path do not
        // carry over into the next.
        RecordingHooks hooks;
        ThrottleConnection link;
        InitThrottleConnection(link, &m_capture, hooks.Hooks());
        DWORD error = 0;
        EXPECT_EQ(OpenThrottle(link, c.path, &error), c.expected) << c.name;
        EXPECT_FALSE(IsConnectionOpen(link)) << c.name;
        EXPECT_EQ(hooks.Boxes(), c.boxes) << c.name;
        // How far the open got decides what is left. A wrong device was opened and its handle must
        // be given back; a failed CreateFile reports its error code and counts the device as
        // found; a refused path is not stored in the link.
        if (c.expected == ThrottleOpenResult::NotAThrottle) {
            EXPECT_EQ(link.m_hDevice, INVALID_HANDLE_VALUE) << c.name;
        } else if (c.expected == ThrottleOpenResult::CreateFileFailed) {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << c.name;
            EXPECT_EQ(link.m_bDeviceFound, 1) << "found, though it would not open";
        } else {
            EXPECT_EQ(std::string(ConnectionDevicePath(link)), "") << c.name;
        }
        // The link is local to the loop, so it is shut down here, before the hooks and the link
        // itself go out of scope.
        ShutdownThrottleConnection(link);
    }
    EXPECT_STREQ(OpenFailureText(ThrottleOpenResult::OutOfMemory),
                 "Out of memory! Allocating m_pInBuf return NULL.");
    EXPECT_EQ(OpenFailureText(ThrottleOpenResult::Opened), nullptr);
}

// A program that only runs transfers (talvek-cli's memory commands) opens the throttle its own
// listing found: the listing's connection is the one opened, so the throttle is connected to
// once, and the open lets the listing's other connections go. Opened without a reader, nothing
// folds the throttle's reports, the transfers run without the pause handshake, and the close
// has no thread to stop.
TEST_F(ConnectionTest, AListingKeptForTheOpenConnectsOnceAndAReaderlessOpenTransfers) {
    VirtualThrottle* stick = AddThrottle(Named("stick", 0x1234));
    VirtualThrottleOptions options = Named("ostrel");
    // Neighbouring bytes differ, and each run of 15 is shifted by one: byte 0 is 0x00, byte 14 is
    // 0xEE and byte 15 is 0x01. A read from a nearby wrong offset therefore gives other values.
    for (int i = 0; i < EEPROM_SIZE; ++i) {
        options.memory[static_cast<size_t>(i)] = static_cast<uint8_t>(0x11 * (i % 15) + i / 15);
    }
    options.use_memory = true;
    VirtualThrottle* throttle = AddThrottle(options);
    ASSERT_NE(stick, nullptr);
    ASSERT_NE(throttle, nullptr);

    std::vector<GameController> controllers;
    // Unlike ListGameControllers this takes the link, which holds on to the listing until
    // OpenThrottle uses it up.
    ASSERT_EQ(ListGameControllersForOpen(m_link, controllers), 1);
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_NE(m_link.m_pDirectInput, nullptr) << "the listing is kept for the open";
    const std::string path = VirtualThrottleSocketPath(throttle);
    // The path opened below has to be one the listing found, as it is the listing's connection
    // that is taken over.
    ASSERT_TRUE(std::any_of(controllers.begin(), controllers.end(), [&](const GameController& c) {
        return c.isThrottle && c.path == path;
    }));

    DWORD error = 1234;
    ASSERT_EQ(OpenThrottle(m_link, path, &error, ReportReader::None), ThrottleOpenResult::Opened);
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(IsConnectionOpen(m_link));
    EXPECT_EQ(m_link.m_hReaderThread, nullptr);
    EXPECT_EQ(m_link.m_pDirectInput, nullptr) << "the open lets the listing go";
    // A connection made by the open itself, besides the listing's, would make this 2.
    EXPECT_EQ(VirtualThrottleAcceptedCount(throttle), 1) << "listed and opened on one connection";
    EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(stick) == 0; }));

    // Nothing folds the reports that come.
    VirtualThrottleSendBurst(throttle, 20);
    // A fixed wait, since there is no event to poll for: a WaitUntil on "no reports" would be true
    // at once and prove nothing.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_hooks.reports.load(), 0);
    // Compared with a newly made AxisCapture: the burst must not have moved the minimum from where
    // it starts.
    EXPECT_EQ(m_capture.LT.wMin.load(), AxisCapture().LT.wMin.load());

    // The transfers have the device to themselves, and pass over the reports queued meanwhile.
    // Byte i of the memory: 0x11 * (i % 15) + i / 15; bytes 0 to 2 are 0x00, 0x11 and 0x22,
    // bytes 58 and 59 0xE0 and 0xF1.
    CalibrationRecord record = CalibrationRecordStartState();
    ASSERT_EQ(ReadEeprom(m_link, record), 1);
    // The record takes the first byte as the highest: 0x00, 0x11, 0x22 read as 0x001122, and bytes
    // 58 and 59 as 0xE0F1.
    EXPECT_EQ(record.FW_Checksum, 0x00001122u);
    EXPECT_EQ(record.Center_Area, 0xE0F1u);
    CalibrationRecord written = record;
    // Flips the lowest bit of both bytes, 0xE0 to 0xE1 and 0xF1 to 0xF0, so a write that reached
    // only one of them would show in the value read back.
    written.Center_Area = static_cast<uint16_t>(record.Center_Area ^ 0x0101);
    EXPECT_EQ(WriteCalibration(m_link, written), 1);
    // Starts again from the start state, so that 0xE1F0 can only have come from the device and not
    // from the record written.
    CalibrationRecord readBack = CalibrationRecordStartState();
    ASSERT_EQ(ReadEeprom(m_link, readBack), 1);
    EXPECT_EQ(readBack.Center_Area, 0xE1F0u);
    // With no reader to pause, the transfers must not leave a pause request set.
    EXPECT_EQ(m_link.m_bPauseReader.load(), 0);

    CloseDevice(m_link);
    EXPECT_FALSE(IsConnectionOpen(m_link));
    EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 0; }));
    EXPECT_TRUE(m_hooks.Boxes().empty());
}

TEST_F(ConnectionTest, DiscoveryWhileOpenReplacesConnectionAndReader) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    // The last of the five values is the one that arrives in LT, so its minimum drops to 0x1000.
    SendAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x4000, 0x2000, 0x1000});
    ASSERT_EQ(m_capture.LT.wMin.load(), 0x1000);

    DiscoverDevice(m_link);

    ASSERT_EQ(m_link.m_bDeviceFound, 1);
    ASSERT_TRUE(IsConnectionOpen(m_link));
    // The old connection is closed and the new reader starts from a fresh capture.
    EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 1; }));
    // The new reader's reset has to be seen before more axes are sent, or it could wipe out the
    // report. 0xFFFF is the empty minimum, which any lower value replaces.
    EXPECT_TRUE(WaitUntil([&] { return m_capture.LT.wMin.load() == 0xFFFF; }));
    // 0x3000 is chosen above the earlier 0x1000: had the old capture survived, the minimum would
    // stay at 0x1000.
    SendAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x4000, 0x2000, 0x3000});
    EXPECT_EQ(m_capture.LT.wMin.load(), 0x3000);
}

TEST_F(ConnectionTest, FailedCreateFileShowsOneBoxAndStartsNoReader) {
    const std::string gone = m_runtimeDir + "/virtual-hid/gone.sock";
    // Puts the path into the link by hand, as OpenDevice opens the path stored there and does no
    // search of its own.
    std::snprintf(m_link.m_szDevicePath, sizeof m_link.m_szDevicePath, "%s", gone.c_str());

    EXPECT_EQ(OpenDevice(m_link), ThrottleOpenResult::CreateFileFailed);

    EXPECT_EQ(m_hooks.Boxes(), std::vector<std::string>{"Fail on CreateFile!"});
    EXPECT_FALSE(IsConnectionOpen(m_link));
    EXPECT_EQ(m_link.m_hDevice, INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_link.m_hReaderThread, nullptr);
    EXPECT_EQ(m_link.m_hStopEvent, nullptr);
    // Closing what never opened does nothing, however often.
    CloseDevice(m_link);
    CloseDevice(m_link);
    EXPECT_EQ(m_hooks.Boxes().size(), 1u);
    // Neither the failed open nor the two closes clear the path.
    EXPECT_EQ(std::string(m_link.m_szDevicePath), gone);
    CalibrationRecord record = CalibrationRecordStartState();
    // Without an open connection both transfers refuse with 0.
    EXPECT_EQ(ReadEeprom(m_link, record), 0);
    EXPECT_EQ(WriteCalibration(m_link, record), 0);
}

// A throttle that answers the enumeration's connection, hangs up on it, and answers no other:
// it is found, but it cannot be opened.
class OneConnectionThrottle {
public:
    // The thread is started only when each step before it has worked. An early return leaves
    // m_server without a thread, and Listening() reports that to the test.
    explicit OneConnectionThrottle(const std::string& directory) {
        m_path = VhidSocketPath(directory, "ostrel-once");
        VhidHello hello;
        hello.vendor_id = THROTTLE_VENDOR_ID;
        hello.product_id = THROTTLE_PRODUCT_ID;
        hello.descriptor = VirtualThrottleReportDescriptor(64, 64);
        if (!VhidCreateDirectory(directory) || !VhidEncodeHello(hello, &m_hello)) {
            return;
        }
        // SOCK_SEQPACKET keeps message borders, so the hello arrives as one whole message.
        m_listen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_path.c_str());
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
            listen(m_listen, 4)) {
            return;
        }
        // Started last, because Serve uses m_listen and m_hello from its own thread without a
        // lock; neither is changed until that thread has been joined.
        m_server = std::thread([this] { Serve(); });
    }
    ~OneConnectionThrottle() {
        // Wakes the thread blocked in accept, which then fails and ends Serve. Without it the join
        // would wait for ever. The descriptor is closed only after the join, so its number cannot
        // be reused while the thread might still accept on it.
        shutdown(m_listen, SHUT_RDWR);
        if (m_server.joinable()) {
            m_server.join();
        }
        close(m_listen);
        // Closing a Unix socket leaves its file in the folder, where a later enumeration would
        // come across it.
        unlink(m_path.c_str());
    }
    bool Listening() const { return m_server.joinable(); }
    const std::string& Path() const { return m_path; }

private:
    void Serve() {
        for (int accepted = 0;; ++accepted) {
            const int fd = accept(m_listen, nullptr, nullptr);
            // This is the loop's only way out, reached when the destructor shuts the listening
            // socket down.
            if (fd < 0) {
                break;
            }
            if (accepted == 0) {
                // MSG_NOSIGNAL turns a peer that has already hung up into a failed send; otherwise
                // SIGPIPE could end the whole test program.
                send(fd, m_hello.data(), m_hello.size(), MSG_NOSIGNAL);
            }
            close(fd); // after the first, no hello: the host cannot open the device
        }
    }

    std::string m_path;
    std::vector<uint8_t> m_hello;
    int m_listen = -1;
    std::thread m_server;
};

TEST_F(ConnectionTest, DiscoveryWhoseOpenFailsStillCountsAsFound) {
    OneConnectionThrottle throttle(VhidDirectory());
    ASSERT_TRUE(throttle.Listening());

    // The enumeration uses up the one connection that gets a hello, so the open that follows is
    // hung up on and fails.
    DiscoverDevice(m_link);

    EXPECT_EQ(m_hooks.Boxes(), std::vector<std::string>{"Fail on CreateFile!"});
    // Found and open are separate states: the path and the found flag stay after the failed open,
    // while the handle and the reader are absent.
    EXPECT_EQ(m_link.m_bDeviceFound, 1);
    EXPECT_EQ(std::string(m_link.m_szDevicePath), throttle.Path());
    EXPECT_FALSE(IsConnectionOpen(m_link));
    EXPECT_EQ(m_link.m_hReaderThread, nullptr);
    EXPECT_EQ(m_link.m_hDevice, INVALID_HANDLE_VALUE);
}

TEST_F(ConnectionTest, CloseStopsReaderAndKeepsPath) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);

    CloseDevice(m_link);

    // The handle, thread, events and buffer size go back to their unopened values. The found flag
    // and the path stay, so the same throttle can be probed without another discovery.
    EXPECT_FALSE(IsConnectionOpen(m_link));
    EXPECT_EQ(m_link.m_hDevice, INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_link.m_hReaderThread, nullptr);
    EXPECT_EQ(m_link.m_hStopEvent, nullptr) << "the reader hands its stop event back";
    EXPECT_EQ(m_link.m_hReaderExited, nullptr);
    EXPECT_EQ(m_link.m_nInBufSize, 0);
    EXPECT_EQ(m_link.m_bDeviceFound, 1);
    EXPECT_EQ(std::string(m_link.m_szDevicePath), VirtualThrottleSocketPath(throttle));
    EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 0; }));
    CloseDevice(m_link); // a second close does nothing
    EXPECT_FALSE(IsConnectionOpen(m_link));
}

TEST_F(ConnectionTest, ProbeFollowsThePlugAndLeavesNothingOpen) {
    VirtualThrottle* throttle = AddThrottle();
    ASSERT_NE(throttle, nullptr);
    DiscoverAndConnect(throttle);
    // Closed, and the count awaited at 0, before the first probe, so that a connection seen later
    // must come from the probes.
    CloseDevice(m_link);
    ASSERT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 0; }));

    // Repeated, so that a probe which left its connection open would show in the count below.
    for (int probe = 0; probe < 3; ++probe) {
        EXPECT_TRUE(ProbeDevice(m_link));
    }
    EXPECT_FALSE(IsConnectionOpen(m_link));
    EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 0; }));

    // No new discovery is done from here on: the stored path gives false while the throttle is
    // unplugged and true once it is back.
    VirtualThrottleUnplug(throttle);
    EXPECT_FALSE(ProbeDevice(m_link));
    ASSERT_EQ(VirtualThrottleReplug(throttle), 1);
    EXPECT_TRUE(ProbeDevice(m_link));
}

TEST_F(ConnectionTest, ProbeWithoutPathIsFalse) {
    // No discovery has run in this test, so the link has no path to try.
    EXPECT_FALSE(ProbeDevice(m_link));
}

} // namespace
