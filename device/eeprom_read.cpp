// The read transfer: all 63 bytes of the parameter memory, in exchanges of one request and
// one answer, while the reader holds off and leaves the throttle's input reports to us.
//
// An answer says nothing we can rely on about the request it answers (its bytes 1 to 3 are the
// throttle's own business), and every connection to the throttle receives every answer. So an
// answer that comes late, twice, out of order or for another program's request looks exactly
// like the answer we wait for. Three things keep such an answer out of the image:
// - before a pass, answers already waiting are read and dropped, and once one has come (or the
//   reader passed over one just before the read), reading goes on until the throttle has been
//   quiet for a while (before a pass that follows a request that went unanswered or answers
//   that disagreed, for a whole answer phase in any case, so that the answer given up on has
//   come and gone);
// - after each answer, the answers already waiting are read, and once another answer has come
//   (in a pass that follows a failed one: always), reading goes on until the throttle is quiet
//   again; any other answer that comes meanwhile must carry the same bytes (a second copy), or
//   we cannot tell which one answered our request;
// - the requests ask for overlapping ranges, and the bytes that two neighbouring answers both
//   carry must agree. An answer taken for the wrong request carries bytes from another offset,
//   which the overlap shows. A pass whose overlaps disagree, or that misses an answer, is thrown
//   away whole and the read starts again, up to a few passes; then it fails.
// The first pass waits for quiet only once something unexpected has come: a throttle that
// answers each request once is read in its round trips, and one that does not costs that pass.
// That wait is what the overlap cannot stand in for when the memory repeats itself with the
// step between two requests (a blank memory, say): then an answer for the wrong offset agrees
// where it overlaps its neighbour, and only the bytes it alone carries come out wrong.

#include <cstring>
#include <memory>
#include <vector>

#include "calibration/calibration_record.h"
#include "device/eeprom_frame.h"
#include "device/eeprom_read_plan.h"
#include "device/overlapped_transfer.h"
#include "device/reader_pause.h"
#include "device/report_buffer.h"
#include "device/throttle_link.h"

namespace {

constexpr int READ_PASSES = 3;
constexpr DWORD READ_PHASE_MS = 500;
constexpr DWORD READ_WAIT_MS = 1000;
constexpr DWORD READER_ACK_WAIT_MS = 1000;
// Quiet around the requests of a first pass, once an answer has come that was not asked for:
// long enough for a second answer sent straight after the first. One that comes later shows in
// the overlap or the next quiet, and costs a pass.
constexpr DWORD SHORT_QUIET_MS = 50;
// Quiet around the requests of a pass that follows a missed answer or a disagreement: the
// time the throttle has to answer, so that an answer we gave up on has come and gone.
constexpr DWORD LONG_QUIET_MS = READ_PHASE_MS;
// A throttle that never stops sending answers is not waited out for longer than this; the
// overlaps then decide.
constexpr DWORD DRAIN_LIMIT_MS = 3000;
// A call that fails at once is tried again only after this pause, so a device that refuses
// every call costs a phase's time but not a processor's.
constexpr DWORD FAILED_CALL_RETRY_MS = 5;

struct ReadTransfer {
    ThrottleConnection* link;
    HANDLE hDevice;
    OVERLAPPED overlapped;
    uint8_t* request;
    DWORD requestLength;
    uint8_t* response;
    DWORD responseLength;
    DWORD responseCount;
    // An answer the reader passed over before the read began, and when: the drain before the
    // first pass counts it as met.
    bool answerBeforeRead;
    DWORD answerBeforeReadTime;
};

bool DeadlineAhead(DWORD start, DWORD span) {
    return timeGetTime() - start < span;
}

// After an attempt that brought nothing: false when the device is gone, else true once a call
// that failed at once has had its pause before the next attempt.
bool MayRetry(ReadTransfer& t, DWORD failure) {
    if (IsDeviceGoneError(failure)) {
        t.link->m_bDeviceGone = true;
        return false;
    }
    if (failure != 0 && failure != ERROR_TIMEOUT) {
        Sleep(FAILED_CALL_RETRY_MS);
    }
    return true;
}

bool IsWholeAnswer(const ReadTransfer& t) {
    return t.response[0] == EEPROM_RESPONSE_REPORT_ID && t.responseCount == t.responseLength;
}

// Whether the report in the response buffer is a whole answer carrying `data`.
bool SameAnswerData(const ReadTransfer& t, const std::vector<uint8_t>& data) {
    return IsWholeAnswer(t) && data.size() == t.responseLength - EEPROM_FRAME_HEADER &&
           std::memcmp(t.response + EEPROM_FRAME_HEADER, data.data(), data.size()) == 0;
}

// How long a pass waits for the throttle to fall quiet around its requests.
struct QuietWindow {
    DWORD untilFirstAnswerMs; // before any answer has come: 0 reads only what already waits
    DWORD afterAnswerMs;      // from each answer that comes
};

// Reads input reports, first those already waiting, until no answer has come for the window's
// time (or the limit has passed) and a read finds nothing more. With `expected`, every answer
// that comes must carry the same data bytes as it (a second copy of one answer): false when
// one differed, as then there is no telling which answer was ours. Without it, answers are
// dropped. The platform's queue flush is not used: some HID stacks flush nothing, and where it
// works it would drop the answers that tell the first drain to wait for quiet.
// `answerMetAt`, when given, is when an answer came that the drain counts as met, as if it had
// read it itself (for a window that waits for no answer before the first one comes).
bool DrainAnswers(ReadTransfer& t, QuietWindow window, const std::vector<uint8_t>* expected,
                  const DWORD* answerMetAt = nullptr) {
    const DWORD start = timeGetTime();
    DWORD lastAnswer = start;
    DWORD quietMs = window.untilFirstAnswerMs;
    if (answerMetAt != nullptr && start - *answerMetAt < window.afterAnswerMs) {
        lastAnswer = *answerMetAt;
        quietMs = window.afterAnswerMs;
    }
    bool allAgree = true;
    bool lastReadEmpty = false;
    for (;;) {
        const DWORD sinceAnswer = timeGetTime() - lastAnswer;
        if ((sinceAnswer >= quietMs && lastReadEmpty) || !DeadlineAhead(start, DRAIN_LIMIT_MS)) {
            return allAgree;
        }
        t.response[0] = 0;
        DWORD failure = 0;
        t.responseCount = TransferReport(
            t.hDevice, ReportDirection::Read, t.response, t.responseLength, t.overlapped,
            sinceAnswer < quietMs ? quietMs - sinceAnswer : 0, &failure);
        lastReadEmpty = t.responseCount == 0;
        if (t.responseCount > 0 && t.response[0] == EEPROM_RESPONSE_REPORT_ID) {
            lastAnswer = timeGetTime();
            quietMs = window.afterAnswerMs;
            if (expected != nullptr && !SameAnswerData(t, *expected)) {
                allAgree = false;
            }
        } else if (t.responseCount == 0 && !MayRetry(t, failure)) {
            return false;
        }
    }
}

void SendReadRequest(ReadTransfer& t, int offset) {
    const DWORD start = timeGetTime();
    do {
        std::memset(t.request, 0, t.requestLength);
        t.request[0] = EEPROM_REQUEST_REPORT_ID;
        t.request[1] = EEPROM_COMMAND_READ;
        t.request[2] = static_cast<uint8_t>(offset);
        t.request[3] = EEPROM_READ_MARKER;
        DWORD failure = 0;
        const DWORD sent = TransferReport(t.hDevice, ReportDirection::Write, t.request,
                                          t.requestLength, t.overlapped, READ_WAIT_MS, &failure);
        if (sent == t.requestLength || !MayRetry(t, failure)) {
            return;
        }
    } while (DeadlineAhead(start, READ_PHASE_MS));
}

// Reads input reports until an answer comes, passing over the throttle's other reports:
// true when one came within the phase.
bool ReceiveReadResponse(ReadTransfer& t) {
    const DWORD start = timeGetTime();
    do {
        t.response[0] = 0;
        t.response[1] = 0;
        DWORD failure = 0;
        t.responseCount = TransferReport(t.hDevice, ReportDirection::Read, t.response,
                                         t.responseLength, t.overlapped, READ_WAIT_MS, &failure);
        if (IsWholeAnswer(t)) {
            return true;
        }
        if (t.responseCount == 0 && !MayRetry(t, failure)) {
            return false;
        }
    } while (DeadlineAhead(start, READ_PHASE_MS));
    return false;
}

// One pass over the plan into `image`: true when every request had exactly one answer (or
// copies of one) and every answer agrees with the one before it where their ranges overlap.
bool RunReadPass(ReadTransfer& t, const std::vector<int>& offsets, QuietWindow quiet,
                 const DWORD* answerMetAt, EepromImage& image) {
    const size_t dataBytes = t.responseLength - EEPROM_FRAME_HEADER;
    std::vector<uint8_t> answer(dataBytes);
    // Whatever came before our first request is not ours.
    DrainAnswers(t, quiet, nullptr, answerMetAt);
    int filledUpTo = 0; // image bytes 0 .. filledUpTo-1 hold this pass's answers
    for (const int offset : offsets) {
        if (IsDeviceGone(*t.link) || offset > filledUpTo) {
            return false; // a plan with a gap is never made, and never trusted either
        }
        SendReadRequest(t, offset); // the answer may come even if the request seemed to fail
        if (IsDeviceGone(*t.link) || !ReceiveReadResponse(t)) {
            return false;
        }
        std::memcpy(answer.data(), t.response + EEPROM_FRAME_HEADER, dataBytes);
        if (!DrainAnswers(t, quiet, &answer)) {
            return false; // two different answers to one request: which was ours?
        }
        const int end = offset + static_cast<int>(dataBytes) < EEPROM_SIZE
                            ? offset + static_cast<int>(dataBytes)
                            : EEPROM_SIZE;
        for (int i = offset; i < end; ++i) {
            uint8_t& slot = image.bytes[static_cast<size_t>(i)];
            const uint8_t value = answer[static_cast<size_t>(i - offset)];
            if (i < filledUpTo && slot != value) {
                return false; // this answer or the one before is not for its request
            }
            slot = value;
        }
        filledUpTo = end > filledUpTo ? end : filledUpTo;
    }
    return filledUpTo >= EEPROM_SIZE;
}

int RunReadPasses(ReadTransfer& t, EepromImage& image) {
    const std::vector<int> offsets =
        EepromReadOffsets(static_cast<int>(t.responseLength) - EEPROM_FRAME_HEADER);
    if (offsets.empty()) {
        return 0;
    }
    const DWORD* answerBeforeRead = t.answerBeforeRead ? &t.answerBeforeReadTime : nullptr;
    for (int pass = 0; pass < READ_PASSES; ++pass) {
        const QuietWindow quiet =
            pass == 0 ? QuietWindow{0, SHORT_QUIET_MS} : QuietWindow{LONG_QUIET_MS, LONG_QUIET_MS};
        // A later pass waits for quiet from its start in any case.
        const DWORD* answerMetAt = pass == 0 ? answerBeforeRead : nullptr;
        EepromImage passImage;
        if (RunReadPass(t, offsets, quiet, answerMetAt, passImage)) {
            image = passImage;
            return 1;
        }
        if (IsDeviceGone(*t.link)) {
            return 0;
        }
    }
    return 0;
}

} // namespace

std::vector<int> EepromReadOffsets(int dataBytes) {
    std::vector<int> offsets;
    if (dataBytes < EEPROM_READ_MIN_DATA_BYTES) {
        return offsets; // no overlap possible
    }
    // Neighbours share at least half an answer; the last request ends at byte 62, or, when one
    // answer holds the whole memory, starts at byte 1 so that there is a second one to compare.
    const int step = dataBytes / 2;
    offsets.push_back(0);
    if (dataBytes >= EEPROM_SIZE) {
        offsets.push_back(1);
        return offsets;
    }
    const int lastOffset = EEPROM_SIZE - dataBytes;
    while (offsets.back() < lastOffset) {
        const int next = offsets.back() + step;
        offsets.push_back(next < lastOffset ? next : lastOffset);
    }
    return offsets;
}

int ReadEeprom(ThrottleConnection& link, CalibrationRecord& record) {
    // An open connection has its reader, whose acknowledgement we wait for, unless it was opened
    // without one; without room for the header and some data there is nothing to frame.
    if (!IsConnectionOpen(link) || ReadTransferFit(link) != TransferFit::Fits ||
        IsDeviceGone(link)) {
        return 0;
    }

    RaiseReaderPause(link);
    if (!WaitForReaderPaused(link, READER_ACK_WAIT_MS)) {
        ReleaseReaderPause(link);
        return 0;
    }
    // Answers to another program's requests may wait in our queue. They are not flushed: the
    // first drain reads them, and one it meets tells it to wait for quiet, as more may follow.
    // A flush would drop that warning with them.

    ReadTransfer t;
    std::memset(&t.overlapped, 0, sizeof t.overlapped);
    t.link = &link;
    // The reader holds off now: it passes over no answer until the read ends.
    t.answerBeforeRead = link.m_bReaderSawAnswer.exchange(false);
    t.answerBeforeReadTime = link.m_dwReaderAnswerTime.load();
    t.hDevice = link.m_hDevice;
    t.requestLength = link.m_Caps.OutputReportByteLength;
    t.responseLength = link.m_Caps.InputReportByteLength;
    const std::unique_ptr<uint8_t[]> request = AllocateReportBuffer(t.requestLength);
    const std::unique_ptr<uint8_t[]> response = AllocateReportBuffer(t.responseLength);
    t.request = request.get();
    t.response = response.get();
    t.overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    t.responseCount = 0;

    int result = 0;
    EepromImage image;
    if (t.request != nullptr && t.response != nullptr && t.overlapped.hEvent != nullptr) {
        result = RunReadPasses(t, image);
    }
    if (result) {
        DecodeEepromImage(image, record);
    }

    if (t.overlapped.hEvent != nullptr) {
        CloseHandle(t.overlapped.hEvent);
    }
    ReleaseReaderPause(link);
    return result;
}
