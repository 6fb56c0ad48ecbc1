#include "common/throttle_write_check.h"

#include <chrono>
#include <thread>

namespace {

// The memory as the throttle holds it now; 0 when it could not be read.
int ReadHeldImage(ThrottleConnection& link, const CalibrationRecord& record, EepromImage* held) {
    CalibrationRecord kept = record;
    if (!ReadEeprom(link, kept)) {
        return 0;
    }
    *held = RestoreImage(kept);
    return 1;
}

bool SameWrittenFields(const EepromImage& first, const EepromImage& second) {
    return CompareWrittenParameters(first, second).empty();
}

} // namespace

WriteCheckResult WriteAndCheckCalibration(ThrottleConnection& link, const CalibrationRecord& record,
                                          const EepromImage* before) {
    WriteCheckResult result;
    const EepromImage written = CalibrationWriteImage(link, record);
    result.writeWhole = WriteCalibration(link, record, &result.anySent) == 1;
    // Once the device is gone nothing more can be read; otherwise read back whatever the calls
    // said, after the pause the throttle needs to store the last request.
    if (IsDeviceGone(link)) {
        return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(WRITE_CHECK_PAUSE_MS));
    EepromImage held;
    if (!ReadHeldImage(link, record, &held)) {
        return result;
    }
    // A slow throttle stores the write later: only a memory that held still through the whole
    // watch is taken as what the throttle keeps. Each read takes its own time, so the reads are
    // counted by the clock, not by number.
    bool heldStill = true;      // every read so far found the same memory
    bool lastReadsAgree = true; // the last two reads found the same memory
    const auto watchEnd =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(WRITE_CHECK_WATCH_MS);
    while (!SameWrittenFields(written, held) && std::chrono::steady_clock::now() < watchEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(WRITE_CHECK_REREAD_MS));
        EepromImage again;
        if (!ReadHeldImage(link, record, &again)) {
            return result; // it stopped answering: what it holds is not known
        }
        lastReadsAgree = SameWrittenFields(held, again);
        heldStill = heldStill && lastReadsAgree;
        held = again;
    }
    result.heldKnown = true;
    result.held = held;
    result.notKept = CompareWrittenParameters(written, held);
    if (before != nullptr) {
        result.changed = CompareWrittenParameters(*before, held);
    }
    if (result.notKept.empty()) {
        result.outcome = WriteCheckOutcome::AllWritten;
    } else if (!lastReadsAgree) {
        result.outcome = WriteCheckOutcome::Unsettled;
    } else if (before != nullptr && result.changed.empty() && heldStill) {
        result.outcome = WriteCheckOutcome::Unchanged;
    } else {
        result.outcome = WriteCheckOutcome::Partly;
    }
    return result;
}

std::string WatchSeconds() {
    return std::to_string(WRITE_CHECK_WATCH_MS / 1000) + " seconds";
}

std::string DescribeNotKept(const WriteCheckResult& result) {
    std::string text = DescribeDifferences(result.notKept, "written", "kept");
    if (!result.changed.empty()) {
        text += "; the fields it changed:";
        const char* separator = " ";
        for (const ParameterDifference& field : result.changed) {
            text += separator;
            text += field.field;
            separator = ", ";
        }
    }
    return text;
}

std::string DescribeHeldMemory(const WriteCheckResult& result) {
    switch (result.outcome) {
        case WriteCheckOutcome::AllWritten:
            return "its memory holds everything that was written";
        case WriteCheckOutcome::Unchanged:
            return "its memory stayed unchanged for " + WatchSeconds() + " after the write";
        case WriteCheckOutcome::Partly:
            return "it did not keep " + DescribeNotKept(result);
        case WriteCheckOutcome::Unsettled:
            return "its memory was still changing " + WatchSeconds() +
                   " after the write, so what it keeps is not known";
        case WriteCheckOutcome::NotReadBack:
            break;
    }
    return "its memory could not be read back, so what it now holds is not known";
}
