// Both parameter memory transfers against a virtual throttle, byte for byte.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "device/eeprom_read_plan.h"
#include "device/reader_pause.h"
#include "platform/linux/platform_testing.h"
#include "platform/linux/vhid_client.h"
#include "tests/device/link_test_support.h"
#include "tests/support/process_use.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A record whose image has no two equal neighbouring bytes worth speaking of, so that a byte
// sent from the wrong offset shows.
CalibrationRecord DistinctRecord() {
    EepromImage image;
    for (int i = 0; i < EEPROM_SIZE; ++i) {
        image.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(0x40 + 3 * i);
    }
    CalibrationRecord record = CalibrationRecordStartState();
    DecodeEepromImage(image, record);
    return record;
}

ParameterMemory DistinctMemory() {
    ParameterMemory memory;
    for (int i = 0; i < EEPROM_SIZE; ++i) {
        memory[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 ^ (7 * i + 1));
    }
    return memory;
}

Bytes Request(Bytes header, const uint8_t* data, size_t count, size_t length) {
    Bytes request = std::move(header);
    request.insert(request.end(), data, data + count);
    request.resize(length, 0);
    return request;
}

std::vector<Bytes> ReceivedBytes(VirtualThrottle* throttle) {
    std::vector<Bytes> result;
    for (const ReceivedReport& report : VirtualThrottleReceived(throttle)) {
        result.push_back(report.bytes);
    }
    return result;
}

Bytes ReadRequest(int offset) {
    return Request({0x01, 0x04, static_cast<uint8_t>(offset), 0x80}, nullptr, 0, 64);
}

// The record a read of `memory` gives.
CalibrationRecord RecordOf(const ParameterMemory& memory) {
    EepromImage image;
    std::copy(memory.begin(), memory.end(), image.bytes.begin());
    CalibrationRecord record = CalibrationRecordStartState();
    DecodeEepromImage(image, record);
    return record;
}

// Another program with the throttle open: it asks for memory answers, which reach every
// connection, and never reads its own reports.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& path)
        : m_handle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OtherProgram() {
        if (m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
        }
    }
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    bool Ask(int offset) {
        Bytes request = ReadRequest(offset);
        DWORD count = 0;
        return WriteFile(m_handle, request.data(), static_cast<DWORD>(request.size()), &count,
                         nullptr) != FALSE;
    }

private:
    HANDLE m_handle;
};

class TransferTest : public LinkTest {
protected:
    // Opens the throttle as the dialog does (discovery, the reader settled into waiting), or as
    // talvek-cli's memory commands do, without a reader: then every report the throttle sends
    // waits in the queue for the transfers.
    VirtualThrottle* Connect(int inputLength, int outputLength,
                             ReportReader reader = ReportReader::Run) {
        VirtualThrottleOptions options;
        options.input_report_length = inputLength;
        options.output_report_length = outputLength;
        options.memory = DistinctMemory();
        options.use_memory = true;
        VirtualThrottle* throttle = AddThrottle(options);
        if (throttle == nullptr) {
            return nullptr;
        }
        if (reader == ReportReader::Run) {
            DiscoverAndConnect(throttle);
            SettleReader(throttle);
        } else {
            EXPECT_EQ(OpenThrottle(m_link, VirtualThrottleSocketPath(throttle), nullptr, reader),
                      ThrottleOpenResult::Opened);
            EXPECT_EQ(m_link.m_hReaderThread, nullptr);
            EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 1; }));
        }
        return throttle;
    }
};

std::string ReaderSuffix(ReportReader reader) {
    return reader == ReportReader::None ? "WithoutReader" : "";
}

// ---- Write ----

struct WriteCase {
    int outputLength;
    std::vector<std::pair<int, int>> chunks; // offset and count of each request
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << "output " << c.outputLength;
}

class WriteTransferTest : public TransferTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTransferTest, SendsBytes18To62InPacedRequests) {
    const WriteCase& c = GetParam();
    VirtualThrottle* throttle = Connect(64, c.outputLength);
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    const CalibrationRecord record = DistinctRecord();
    const EepromImage image =
        EncodeEepromImage(record, m_capture.m_wSlewCenterX.load(), m_capture.m_wSlewCenterY.load());

    // Between two requests an axis report comes: the reader holds off until the write is done.
    std::atomic<long> foldedDuringTheWrite{-1};
    std::thread mover;
    if (c.chunks.size() > 1) {
        mover = std::thread([&] {
            if (!WaitUntil([&] { return !VirtualThrottleReceived(throttle).empty(); })) {
                return;
            }
            const long before = m_hooks.reports.load();
            VirtualThrottleSetAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x8000, 0x8000, 0x1234});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            foldedDuringTheWrite = m_hooks.reports.load() - before;
        });
    }

    const size_t handlesBefore = PlatformOpenHandleCount();
    const auto start = Clock::now();
    const int written = WriteCalibration(m_link, record);
    if (mover.joinable()) {
        mover.join();
        EXPECT_EQ(foldedDuringTheWrite.load(), 0) << "the reader held off during the write";
    }
    ASSERT_EQ(written, 1);
    EXPECT_EQ(PlatformOpenHandleCount(), handlesBefore) << "every request's event is closed";

    std::vector<Bytes> expected;
    for (auto [offset, count] : c.chunks) {
        expected.push_back(
            Request({0x01, 0x03, static_cast<uint8_t>(offset), static_cast<uint8_t>(count)},
                    image.bytes.data() + offset, static_cast<size_t>(count),
                    static_cast<size_t>(c.outputLength)));
    }
    ASSERT_TRUE(
        WaitUntil([&] { return VirtualThrottleReceived(throttle).size() >= expected.size(); }));
    EXPECT_EQ(ReceivedBytes(throttle), expected);

    // Each request waits its 250 ms first (a lower bound only: the machine may be slow).
    const std::vector<ReceivedReport> received = VirtualThrottleReceived(throttle);
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_GE(received[i].time - start, std::chrono::milliseconds(250 * (i + 1) - 5)) << i;
    }

    ParameterMemory wanted = DistinctMemory();
    std::copy(image.bytes.begin() + 18, image.bytes.end(), wanted.begin() + 18);
    EXPECT_EQ(VirtualThrottleGetMemory(throttle), wanted) << "bytes 0 to 17 are never sent";
    EXPECT_EQ(m_link.m_bPauseReader.load(), 0);
    SendAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x8000, 0x8000, 0x4321}); // reader resumed
}

INSTANTIATE_TEST_SUITE_P(OutputLengths, WriteTransferTest,
                         ::testing::Values(WriteCase{64, {{0x12, 0x2D}}},
                                           WriteCase{33, {{0x12, 0x1D}, {0x2F, 0x10}}}),
                         [](const auto& info) {
                             return "Output" + std::to_string(info.param.outputLength);
                         });

// Once the reader has seen the throttle go, a write sends nothing and waits out no pacing.
// Output reports of 6 bytes carry 2 data bytes: 23 requests, almost 6 s of pacing if each were
// still paced.
TEST_F(TransferTest, WriteToUnpluggedThrottleEndsAtOnce) {
    VirtualThrottle* throttle = Connect(64, 6);
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    VirtualThrottleUnplug(throttle);
    ASSERT_TRUE(WaitUntil([&] { return IsDeviceGone(m_link); }));

    const auto start = Clock::now();
    EXPECT_EQ(WriteCalibration(m_link, DistinctRecord()), 0);
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_TRUE(m_hooks.Boxes().empty());
    EXPECT_EQ(m_link.m_bPauseReader.load(), 0);
}

TEST_F(TransferTest, WriteWithChunkSizeZeroSendsNothing) {
    // 260 - 4 = 256 data bytes: the count byte would carry 0 and the write would never end.
    VirtualThrottle* throttle = Connect(64, 260);
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(WriteCalibration(m_link, DistinctRecord()), 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(VirtualThrottleReceived(throttle).empty());
    EXPECT_EQ(VirtualThrottleGetMemory(throttle), DistinctMemory());
}

// A write call that fails, comes back a byte short, is given up on after 500 ms, or completes
// only after its 500 ms wait ran out, each time after its report went out whole: the write gives
// its calls' own account (a call that completed sent its report whole, whatever count it gave,
// and however late), and the throttle holds the bytes all the same; telling what the memory
// holds is the read-back's job.
struct WriteReportCase {
    const char* name;
    PlatformWriteReport report;
    int result;
};

class WriteCallReportTest : public TransferTest,
                            public ::testing::WithParamInterface<WriteReportCase> {
protected:
    void TearDown() override {
        PlatformSetVirtualWriteReport(PlatformWriteReport::Whole);
        TransferTest::TearDown();
    }
};

TEST_P(WriteCallReportTest, TheBytesArriveWhateverTheCallsSay) {
    const WriteReportCase& c = GetParam();
    VirtualThrottle* throttle = Connect(64, 64);
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    const CalibrationRecord record = DistinctRecord();
    const EepromImage image =
        EncodeEepromImage(record, m_capture.m_wSlewCenterX.load(), m_capture.m_wSlewCenterY.load());
    PlatformSetVirtualWriteReport(c.report, 900);

    EXPECT_EQ(WriteCalibration(m_link, record), c.result);
    PlatformSetVirtualWriteReport(PlatformWriteReport::Whole);

    ParameterMemory wanted = DistinctMemory();
    std::copy(image.bytes.begin() + 18, image.bytes.end(), wanted.begin() + 18);
    // The throttle stores a request as its thread gets to it, after the call has returned.
    WaitUntil([&] { return VirtualThrottleGetMemory(throttle) == wanted; });
    EXPECT_EQ(VirtualThrottleGetMemory(throttle), wanted);
    EXPECT_FALSE(IsDeviceGone(m_link));
    EXPECT_EQ(m_link.m_bPauseReader.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, WriteCallReportTest,
    ::testing::Values(WriteReportCase{"Fails", PlatformWriteReport::Fails, 0},
                      WriteReportCase{"Short", PlatformWriteReport::Short, 1},
                      WriteReportCase{"FailsLate", PlatformWriteReport::FailsLate, 0},
                      WriteReportCase{"CompletesLate", PlatformWriteReport::CompletesLate, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Read ----

// The offsets a read asks for, by the data bytes an answer carries: neighbours share at least
// half an answer and the last ends at byte 62; one answer that holds the whole memory is asked
// for twice (from 0 and from 1) so that there is a second to compare; answers too short to
// overlap give no plan at all.
TEST(ReadPlan, NeighboursOverlapByHalfAnAnswerAndTheLastEndsAtByte62) {
    std::vector<int> everyOffset62; // answers of 2 bytes: 0, 1, ..., 61
    for (int offset = 0; offset <= 61; ++offset) {
        everyOffset62.push_back(offset);
    }
    const struct {
        int dataBytes;
        std::vector<int> offsets;
    } cases[] = {
        {60, {0, 3}},          // 64-byte reports
        {29, {0, 14, 28, 34}}, // 33-byte reports
        {2, everyOffset62},    // the shortest that overlaps
        {63, {0, 1}},          // the whole memory in one answer
        {100, {0, 1}},         {1, {}}, {0, {}}, {-4, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EepromReadOffsets(c.dataBytes), c.offsets) << c.dataBytes << " data bytes";
    }
}

struct ReadCase {
    const char* name;
    int inputLength;
    int outputLength;
    std::vector<int> requestOffsets;
    bool succeeds;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadTransferTest : public TransferTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTransferTest, AsksOffsetByOffsetAndDecodesAllBytes) {
    const ReadCase& c = GetParam();
    VirtualThrottle* throttle = Connect(c.inputLength, c.outputLength);
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    CalibrationRecord record = CalibrationRecordStartState();
    record.SerialNum = 0x5EED;

    const size_t handlesBefore = PlatformOpenHandleCount();
    const int result = ReadEeprom(m_link, record);

    EXPECT_EQ(result, c.succeeds ? 1 : 0);
    EXPECT_EQ(PlatformOpenHandleCount(), handlesBefore) << "the read's event is closed";
    CalibrationRecord expected = CalibrationRecordStartState();
    expected.SerialNum = 0x5EED;
    if (c.succeeds) {
        EepromImage image;
        const ParameterMemory memory = DistinctMemory();
        std::copy(memory.begin(), memory.end(), image.bytes.begin());
        DecodeEepromImage(image, expected);
    }
    EXPECT_EQ(record, expected);

    std::vector<Bytes> requests;
    for (int offset : c.requestOffsets) {
        requests.push_back(Request({0x01, 0x04, static_cast<uint8_t>(offset), 0x80}, nullptr, 0,
                                   static_cast<size_t>(c.outputLength)));
    }
    EXPECT_EQ(ReceivedBytes(throttle), requests);
    EXPECT_EQ(m_link.m_bPauseReader.load(), 0);
    // The reader reads again (reports this short are passed to it, though never captured).
    const long before = m_hooks.reports.load();
    VirtualThrottleSetAxes(throttle, VirtualAxes{});
    EXPECT_TRUE(WaitUntil([&] { return m_hooks.reports.load() > before; }));
}

// Each answer's range overlaps the one before by at least half an answer, and the last ends at
// byte 62, so that every answer is checked against its neighbour.
INSTANTIATE_TEST_SUITE_P(
    ReportLengths, ReadTransferTest,
    ::testing::Values(ReadCase{"Input64", 64, 64, {0x00, 0x03}, true},
                      ReadCase{"Input33Output33", 33, 33, {0, 14, 28, 34}, true},
                      // 7 data bytes a report: steps of 3.
                      ReadCase{"Input11",
                               11,
                               64,
                               {0,  3,  6,  9,  12, 15, 18, 21, 24, 27,
                                30, 33, 36, 39, 42, 45, 48, 51, 54, 56},
                               true},
                      // Answers that hold the whole memory: a second, from byte 1, to compare.
                      ReadCase{"Input80", 80, 64, {0, 1}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, ReadPassesOverOtherReportsDuringTheResponse) {
    VirtualThrottle* throttle = Connect(64, 64);
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(VirtualThrottleSetRate(throttle, 2000), 1);
    SendAxes(throttle, VirtualAxes{0x8000, 0x8000, 0x8000, 0x8000, 0x2468});

    for (int round = 0; round < 3; ++round) {
        CalibrationRecord record = CalibrationRecordStartState();
        ASSERT_EQ(ReadEeprom(m_link, record), 1) << "round " << round;
        CalibrationRecord expected = CalibrationRecordStartState();
        EepromImage image;
        const ParameterMemory memory = DistinctMemory();
        std::copy(memory.begin(), memory.end(), image.bytes.begin());
        DecodeEepromImage(image, expected);
        EXPECT_EQ(record, expected);
    }
    // The reader folds the steady reports again once the read is over.
    const long before = m_hooks.reports.load();
    EXPECT_TRUE(WaitUntil([&] { return m_hooks.reports.load() > before + 10; }));
}

// An answer that comes late but inside its 500 ms response phase, behind a stream of axis
// reports, is still taken: each of the two exchanges waits 250 ms for it.
TEST_F(TransferTest, ReadTakesALateAnswerInsideItsPhaseWhileAxisReportsStream) {
    VirtualThrottle* throttle = Connect(64, 64);
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(VirtualThrottleSetRate(throttle, 1000), 1);
    ASSERT_EQ(VirtualThrottleSetAnswerDelay(throttle, 250), 1);

    CalibrationRecord record = CalibrationRecordStartState();
    const auto start = Clock::now();
    ASSERT_EQ(ReadEeprom(m_link, record), 1);
    EXPECT_GE(Clock::now() - start, 500ms) << "both answers were held back";

    // The image bytes of DistinctMemory, worked out by hand: 0xA0 ^ (7 * i + 1).
    EepromImage image;
    for (int i = 0; i < EEPROM_SIZE; ++i) {
        image.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 ^ (7 * i + 1));
    }
    CalibrationRecord expected = CalibrationRecordStartState();
    DecodeEepromImage(image, expected);
    EXPECT_EQ(record, expected);
    EXPECT_EQ(record.SerialNum, 0xB6BD'848Bu) << "bytes 3 to 6";
    EXPECT_EQ(ReceivedBytes(throttle).size(), 2u) << "one request per exchange, none repeated";
}

// Every connection receives every answer: answers to another program's read that wait in our
// queue when our read begins are not taken for ours. Here the other program asks for offset 60
// while our reader is held, so its answer (bytes 60 to 62, then zeros) waits in our queue, and
// the queue's flush drops nothing, as some HID stacks' does.
class QueuedAnswerTest : public TransferTest, public ::testing::WithParamInterface<ReportReader> {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        PlatformSetVirtualFlushDropsNothing(true);
    }
    void TearDown() override {
        PlatformSetVirtualFlushDropsNothing(false);
        TransferTest::TearDown();
    }
};

TEST_P(QueuedAnswerTest, ReadTakesNoAnswerThatWasWaitingBeforeItsRequests) {
    VirtualThrottle* throttle = Connect(64, 64, GetParam());
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    RaiseReaderPause(m_link);
    ASSERT_EQ(WaitForReaderPaused(m_link, 10000), 1);

    const std::string path = VirtualThrottleSocketPath(throttle);
    HANDLE other =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    uint8_t request[64] = {0x01, 0x04, 60, 0x80};
    DWORD count = 0;
    if (!WriteFile(other, request, sizeof request, &count, &overlapped)) {
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        ASSERT_TRUE(GetOverlappedResult(other, &overlapped, &count, TRUE));
    }
    uint8_t answer[64] = {};
    do { // the other program takes its answer, passing over axis reports
        ResetEvent(overlapped.hEvent);
        if (!ReadFile(other, answer, sizeof answer, &count, &overlapped)) {
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
            ASSERT_EQ(WaitForSingleObject(overlapped.hEvent, 10000), WAIT_OBJECT_0);
            ASSERT_TRUE(GetOverlappedResult(other, &overlapped, &count, FALSE));
        }
    } while (answer[0] != 0x02);
    CloseHandle(overlapped.hEvent);
    CloseHandle(other);
    std::this_thread::sleep_for(1s); // for our copy of the answer to reach our queue

    CalibrationRecord record = CalibrationRecordStartState();
    ASSERT_EQ(ReadEeprom(m_link, record), 1);
    // Bytes 0 to 2 of DistinctMemory, 0xA0 ^ (7 * i + 1), worked out by hand.
    EXPECT_EQ(record.FW_Checksum, 0x00A1A8AFu);
    EepromImage image;
    const ParameterMemory memory = DistinctMemory();
    std::copy(memory.begin(), memory.end(), image.bytes.begin());
    CalibrationRecord expected = CalibrationRecordStartState();
    DecodeEepromImage(image, expected);
    EXPECT_EQ(record, expected);
    // The waiting answer was dropped before the first request, not found out by the overlap
    // check: the first pass read the memory.
    EXPECT_EQ(ReceivedBytes(throttle),
              (std::vector<Bytes>{ReadRequest(60), ReadRequest(0), ReadRequest(3)}));
}

INSTANTIATE_TEST_SUITE_P(Readers, QueuedAnswerTest,
                         ::testing::Values(ReportReader::Run, ReportReader::None),
                         [](const auto& info) {
                             return info.param == ReportReader::None ? std::string("WithoutReader")
                                                                     : std::string("WithReader");
                         });

// Another program reads offset 0 twice; every connection receives its answers. The first comes
// before our read begins (waiting in our queue, or passed over by our reader), the second a few
// milliseconds after it has begun. Having met an answer it did not ask for, the first pass waits
// for quiet (50 ms) before its first request, and drops the second too. Taken for ours instead,
// the second would answer our request for offset 0 and our own answer for offset 0 our request
// for offset 3; in a memory whose first 60 bytes repeat (here all zero, as in a blank memory)
// their overlap agrees, and bytes 60 to 62 would come out as bytes 57 to 59.
class UnaskedAnswerTest : public TransferTest,
                          public ::testing::WithParamInterface<ReportReader> {};

TEST_P(UnaskedAnswerTest, ReadWaitsForQuietAfterAnAnswerItDidNotAskFor) {
    ParameterMemory memory{};
    memory[60] = 0x12;
    memory[61] = 0x34;
    memory[62] = 0x56;
    VirtualThrottleOptions options;
    options.memory = memory;
    options.use_memory = true;
    VirtualThrottle* throttle = AddThrottle(options);
    ASSERT_NE(throttle, nullptr);
    const std::string path = VirtualThrottleSocketPath(throttle);
    if (GetParam() == ReportReader::Run) {
        DiscoverAndConnect(throttle);
        SettleReader(throttle);
        // Its axis report is old news by the time the read begins: only the answers count.
        std::this_thread::sleep_for(100ms);
    } else {
        ASSERT_EQ(OpenThrottle(m_link, path, nullptr, ReportReader::None),
                  ThrottleOpenResult::Opened);
        ASSERT_TRUE(WaitUntil([&] { return VirtualThrottleConnectionCount(throttle) == 1; }));
    }
    ASSERT_FALSE(HasFatalFailure());

    int other = -1;
    VhidHello hello;
    ASSERT_EQ(VhidConnect(path, 10000, &other, &hello), 1);
    fcntl(other, F_SETFL, fcntl(other, F_GETFL) & ~O_NONBLOCK);
    const Bytes request = ReadRequest(0);
    // Its first answer: once it has it, ours has been sent too.
    ASSERT_EQ(send(other, request.data(), request.size(), 0), 64);
    uint8_t answer[64] = {};
    do {
        ASSERT_EQ(recv(other, answer, sizeof answer, 0), 64);
    } while (answer[0] != 0x02);
    std::this_thread::sleep_for(10ms);
    // Its second, answered 11 ms after the throttle has it; our read starts 8 ms after that, so
    // our request for offset 0 is answered 8 ms after it.
    ASSERT_EQ(VirtualThrottleSetAnswerDelay(throttle, 11), 1);
    ASSERT_EQ(send(other, request.data(), request.size(), 0), 64);
    ASSERT_TRUE(WaitUntil([&] { return VirtualThrottleReceived(throttle).size() == 2; }));
    std::this_thread::sleep_for(8ms);

    CalibrationRecord record = CalibrationRecordStartState();
    EXPECT_EQ(ReadEeprom(m_link, record), 1);
    EXPECT_EQ(record.Center_Reduc, 0x12);
    EXPECT_EQ(record.Center_Shift, 0x34);
    EXPECT_EQ(record.Center_BM, 0x56);
    EXPECT_EQ(record, RecordOf(memory));
    EXPECT_EQ(ReceivedBytes(throttle),
              (std::vector<Bytes>{ReadRequest(0), ReadRequest(0), ReadRequest(0), ReadRequest(3)}))
        << "the first pass read the memory";
    close(other);
}

INSTANTIATE_TEST_SUITE_P(Readers, UnaskedAnswerTest,
                         ::testing::Values(ReportReader::Run, ReportReader::None),
                         [](const auto& info) {
                             return info.param == ReportReader::None ? std::string("WithoutReader")
                                                                     : std::string("WithReader");
                         });

// An answer that comes after its pass has given up on it lands in the next pass's wait for
// quiet, not in its exchanges. Here the first answer comes 1200 ms late (past the 1000 ms a
// read waits for it) with the bytes the memory held when it was asked, and the memory changes
// meanwhile: taken for the second pass's first request, it would cost that pass too.
TEST_F(TransferTest, ReadDropsAnAnswerThatLandsInTheNextPass) {
    VirtualThrottle* throttle = Connect(64, 64);
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    ParameterMemory changed = DistinctMemory();
    for (uint8_t& byte : changed) {
        byte = static_cast<uint8_t>(byte ^ 0x5A);
    }
    ASSERT_EQ(VirtualThrottleSetAnswerDelay(throttle, 1200), 1);

    CalibrationRecord record = CalibrationRecordStartState();
    auto reading = std::async(std::launch::async, [&] { return ReadEeprom(m_link, record); });
    const bool asked = WaitUntil([&] { return !VirtualThrottleReceived(throttle).empty(); });
    ASSERT_EQ(VirtualThrottleSetAnswerDelay(throttle, 0), 1);
    VirtualThrottleSetMemory(throttle, changed);
    EXPECT_TRUE(asked);

    EXPECT_EQ(reading.get(), 1);
    EXPECT_EQ(record, RecordOf(changed));
    EXPECT_EQ(record.FW_Checksum, 0x00FBF2F5u) << "bytes 0 to 2: 0xA0 ^ (7 * i + 1) ^ 0x5A";
    EXPECT_EQ(ReceivedBytes(throttle),
              (std::vector<Bytes>{ReadRequest(0), ReadRequest(0), ReadRequest(3)}))
        << "the late answer cost its own pass only";
}

// A throttle that never falls quiet (another program asks for offset 30 every 200 µs or so,
// and each answer reaches us too): every wait for quiet ends at its limit, and the read ends,
// with the memory's bytes or with 0 and the record untouched.
TEST_F(TransferTest, ReadOfAThrottleThatNeverFallsQuietEnds) {
    VirtualThrottle* throttle = Connect(64, 64);
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    OtherProgram other(VirtualThrottleSocketPath(throttle));
    ASSERT_TRUE(other.IsOpen());
    std::atomic<bool> stop{false};
    std::thread chatter([&] {
        while (!stop.load() && other.Ask(30)) {
            std::this_thread::sleep_for(200us);
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return VirtualThrottleReceived(throttle).size() >= 3; }));

    CalibrationRecord record = CalibrationRecordStartState();
    record.Center_Area = 0xBEEF;
    const CalibrationRecord before = record;
    auto reading = std::async(std::launch::async, [&] { return ReadEeprom(m_link, record); });
    // Far beyond what the limits allow (three passes, each of a few 3 s waits), so that only a
    // wait without a limit fails here.
    const bool ended = reading.wait_for(120s) == std::future_status::ready;
    stop = true;
    chatter.join();
    EXPECT_TRUE(ended) << "the read waited for a quiet that never came";
    const int result = reading.get();
    EXPECT_EQ(record, result == 1 ? RecordOf(DistinctMemory()) : before);
    EXPECT_EQ(m_link.m_bPauseReader.load(), 0);
}

// Answers that are not for the request just made: a second copy of each answer, answers that
// trail their requests by one, an answer for another offset before each answer, and answers that
// come after the answer phase and the longest wait for a pending read (1200 ms), alone or with a
// stream of axis reports. Whatever comes,
// the read ends with the memory's own bytes or with 0 and the record untouched; a throttle that
// only repeats itself is read correctly.
struct HostileCase {
    const char* name;
    VirtualThrottleMode mode;
    int answerDelayMs;
    int rate;
    bool mustSucceed;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileAnswerTest
    : public TransferTest,
      public ::testing::WithParamInterface<std::tuple<HostileCase, ReportReader>> {};

TEST_P(HostileAnswerTest, ReadGivesTheMemoryOrFailsNeverOtherBytes) {
    const HostileCase& c = std::get<0>(GetParam());
    VirtualThrottle* throttle = Connect(64, 64, std::get<1>(GetParam()));
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(VirtualThrottleSetRate(throttle, c.rate), 1);
    ASSERT_EQ(VirtualThrottleSetAnswerDelay(throttle, c.answerDelayMs), 1);
    VirtualThrottleSetMode(throttle, c.mode);
    // The image bytes of DistinctMemory, worked out by hand: 0xA0 ^ (7 * i + 1).
    EepromImage image;
    for (int i = 0; i < EEPROM_SIZE; ++i) {
        image.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 ^ (7 * i + 1));
    }
    CalibrationRecord expected = CalibrationRecordStartState();
    DecodeEepromImage(image, expected);

    for (int round = 0; round < 2; ++round) { // the second read meets the first one's leftovers
        SCOPED_TRACE(round);
        CalibrationRecord record = CalibrationRecordStartState();
        record.Center_Area = 0xBEEF;
        const CalibrationRecord before = record;
        const int result = ReadEeprom(m_link, record);
        if (c.mustSucceed) {
            EXPECT_EQ(result, 1);
        }
        EXPECT_EQ(record, result == 1 ? expected : before);
        EXPECT_EQ(m_link.m_bPauseReader.load(), 0);
    }
}

// Each case also on a connection without a reader, where every report and every answer that
// comes between the transfers waits in the queue for the next read.
INSTANTIATE_TEST_SUITE_P(
    Answers, HostileAnswerTest,
    ::testing::Combine(
        ::testing::Values(HostileCase{"Twice", VirtualThrottleMode::Twice, 0, 0, true},
                          HostileCase{"TwiceLate", VirtualThrottleMode::Twice, 200, 500, true},
                          HostileCase{"Lagging", VirtualThrottleMode::Lagging, 0, 0, false},
                          HostileCase{"Foreign", VirtualThrottleMode::Foreign, 0, 0, false},
                          HostileCase{"AfterThePhase", VirtualThrottleMode::Normal, 1200, 0, false},
                          HostileCase{"AfterThePhaseWithAxisReports", VirtualThrottleMode::Normal,
                                      1200, 1000, false}),
        ::testing::Values(ReportReader::Run, ReportReader::None)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + ReaderSuffix(std::get<1>(info.param));
    });

// An answer to a read that gave up on it is not taken by the next read: the first read's
// answers come after its phases; the second read, from a throttle that answers inside the phase
// again (100 ms), meets them while it runs.
TEST_F(TransferTest, ReadTakesNoAnswerOfAnEarlierReadThatTimedOut) {
    VirtualThrottle* throttle = Connect(64, 64);
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    ParameterMemory other = DistinctMemory();
    ASSERT_EQ(VirtualThrottleSetAnswerDelay(throttle, 1200), 1); // past the longest wait
    CalibrationRecord record = CalibrationRecordStartState();
    const CalibrationRecord before = record;
    EXPECT_EQ(ReadEeprom(m_link, record), 0);
    EXPECT_EQ(record, before);

    // The answers still on their way carry these bytes; the memory now holds others.
    for (uint8_t& byte : other) {
        byte = static_cast<uint8_t>(byte ^ 0x5A);
    }
    ASSERT_EQ(VirtualThrottleSetAnswerDelay(throttle, 100), 1);
    VirtualThrottleSetMemory(throttle, other);
    EXPECT_EQ(ReadEeprom(m_link, record), 1);
    EepromImage image;
    for (int i = 0; i < EEPROM_SIZE; ++i) { // 0xA0 ^ (7 * i + 1) ^ 0x5A, by hand
        image.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(0xFA ^ (7 * i + 1));
    }
    CalibrationRecord expected = CalibrationRecordStartState();
    DecodeEepromImage(image, expected);
    EXPECT_EQ(record, expected);
}

// A throttle that never answers, answers only with other reports, or answers with reports a
// byte short of the descriptor's length: the dump ends in bounded time with 0 and the record
// as it was, never with a made-up byte where the answer had none.
TEST_F(TransferTest, ReadWithoutWholeAnswerFailsInBoundedTime) {
    for (VirtualThrottleMode mode :
         {VirtualThrottleMode::Silent, VirtualThrottleMode::WrongId, VirtualThrottleMode::Short}) {
        SCOPED_TRACE(static_cast<int>(mode));
        CloseDevice(m_link);
        for (VirtualThrottle* throttle : m_throttles) {
            VirtualThrottleDestroy(throttle);
        }
        m_throttles.clear();
        VirtualThrottle* throttle = Connect(64, 64);
        ASSERT_NE(throttle, nullptr);
        ASSERT_FALSE(HasFatalFailure());
        VirtualThrottleSetMode(throttle, mode);
        CalibrationRecord record = CalibrationRecordStartState();
        record.Center_Area = 0xBEEF;
        const CalibrationRecord before = record;

        const auto start = Clock::now();
        EXPECT_EQ(ReadEeprom(m_link, record), 0);
        // Nine exchanges of two 500 ms phases; generous for a loaded machine.
        EXPECT_LT(Clock::now() - start, 60s);
        EXPECT_EQ(record, before);
        EXPECT_EQ(VirtualThrottleReceived(throttle).size(), 3u)
            << "three passes, each ended by its first unanswered request";
        EXPECT_EQ(m_link.m_bPauseReader.load(), 0);
    }
}

// The throttle goes while the reader is held (or where none runs, as in talvek-cli), so only
// the transfer's own calls can tell: the first that says the device is gone ends the transfer
// and marks the connection gone. Before, the read spun through nine exchanges of two 500 ms
// phases at full processor load, and the write paced every request.
class GoneThrottleTest : public TransferTest, public ::testing::WithParamInterface<ReportReader> {};

TEST_P(GoneThrottleTest, TransfersEndAtTheFirstCallThatSaysTheThrottleIsGone) {
    VirtualThrottle* throttle = Connect(64, 6, GetParam());
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    for (int transfer = 0; transfer < 2; ++transfer) {
        SCOPED_TRACE(transfer == 0 ? "read" : "write");
        RaiseReaderPause(m_link);
        ASSERT_EQ(WaitForReaderPaused(m_link, 10000), 1);
        VirtualThrottleUnplug(throttle);    // the second time: already gone
        std::this_thread::sleep_for(100ms); // for the platform to see the end of the connection
        m_link.m_bDeviceGone = false;       // as if the reader had not seen it yet

        CalibrationRecord record = DistinctRecord();
        const CalibrationRecord before = record;
        const double cpuStart = ThreadCpuSeconds();
        const auto start = Clock::now();
        const int result =
            transfer == 0 ? ReadEeprom(m_link, record) : WriteCalibration(m_link, record);
        EXPECT_EQ(result, 0);
        EXPECT_LT(Clock::now() - start, 3s);
        EXPECT_LT(ThreadCpuSeconds() - cpuStart, 1.0);
        EXPECT_TRUE(IsDeviceGone(m_link));
        EXPECT_EQ(record, before);
        EXPECT_EQ(m_link.m_bPauseReader.load(), 0);
    }
}

// The throttle goes after it took a read request, while the read waits for the answer: the
// read ends at the first call that says so, rather than spin through the rest of the phase.
TEST_P(GoneThrottleTest, ReadEndsWhenTheThrottleGoesWhileItWaitsForAnAnswer) {
    VirtualThrottle* throttle = Connect(64, 64, GetParam());
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    VirtualThrottleClearReceived(throttle);
    VirtualThrottleHoldAnswers(throttle, true);
    std::thread unplugger([&] {
        EXPECT_TRUE(WaitUntil([&] { return !VirtualThrottleReceived(throttle).empty(); }));
        VirtualThrottleUnplug(throttle);
    });
    CalibrationRecord record = DistinctRecord();
    const CalibrationRecord before = record;
    const double cpuStart = ThreadCpuSeconds();
    const int result = ReadEeprom(m_link, record);
    const double cpuUsed = ThreadCpuSeconds() - cpuStart;
    unplugger.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(IsDeviceGone(m_link));
    EXPECT_EQ(record, before);
    EXPECT_LT(cpuUsed, 0.2) << "spinning through a 500 ms phase would use most of it";
}

INSTANTIATE_TEST_SUITE_P(Readers, GoneThrottleTest,
                         ::testing::Values(ReportReader::Run, ReportReader::None),
                         [](const auto& info) {
                             return info.param == ReportReader::None ? std::string("WithoutReader")
                                                                     : std::string("WithReader");
                         });

// A device that refuses every call at once without saying it is gone (here: report lengths one
// byte short of the device's) costs the read its phases' time, not a processor's.
TEST_F(TransferTest, ReadRetriesOfCallsThatFailAtOnceDoNotSpin) {
    VirtualThrottle* throttle = Connect(64, 64);
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    m_link.m_Caps.InputReportByteLength = 63;
    m_link.m_Caps.OutputReportByteLength = 63;

    CalibrationRecord record = DistinctRecord();
    const double cpuStart = ThreadCpuSeconds();
    EXPECT_EQ(ReadEeprom(m_link, record), 0);
    // About 4 s of phases and quiet waits: spinning through any 500 ms of them would use a good
    // part of that; polling uses a few hundredths of a second.
    EXPECT_LT(ThreadCpuSeconds() - cpuStart, 0.3);
    EXPECT_FALSE(IsDeviceGone(m_link));
    EXPECT_TRUE(VirtualThrottleReceived(throttle).empty());
}

// Without an event to wait on, no request goes out: each transfer fails, says nothing was sent,
// and the throttle is left as it was; once events can be made again, both work.
TEST_F(TransferTest, TransfersWithoutAnEventSendNothing) {
    VirtualThrottle* throttle = Connect(64, 64, ReportReader::None);
    ASSERT_NE(throttle, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    const CalibrationRecord record = DistinctRecord();

    PlatformSetEventCreationFails(true);
    bool anySent = true;
    const int written = WriteCalibration(m_link, record, &anySent);
    CalibrationRecord read = CalibrationRecordStartState();
    const int readBack = ReadEeprom(m_link, read);
    PlatformSetEventCreationFails(false);

    EXPECT_EQ(written, 0);
    EXPECT_FALSE(anySent);
    EXPECT_EQ(readBack, 0);
    EXPECT_EQ(read, CalibrationRecordStartState());
    EXPECT_TRUE(VirtualThrottleReceived(throttle).empty());
    EXPECT_EQ(VirtualThrottleGetMemory(throttle), DistinctMemory());
    EXPECT_FALSE(IsDeviceGone(m_link));

    EXPECT_EQ(ReadEeprom(m_link, read), 1);
    EXPECT_EQ(read, RecordOf(DistinctMemory()));
}

TEST_F(TransferTest, TransfersWithoutConnectionFailAtOnce) {
    CalibrationRecord record = DistinctRecord();
    const CalibrationRecord before = record;
    const auto start = Clock::now();
    EXPECT_EQ(ReadEeprom(m_link, record), 0);
    bool anySent = true;
    EXPECT_EQ(WriteCalibration(m_link, record, &anySent), 0);
    EXPECT_FALSE(anySent) << "nothing can have been sent";
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(record, before);
}

} // namespace
