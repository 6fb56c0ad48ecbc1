#include "common/throttle_write_check.h"

#include <chrono>
#include <thread>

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
    CalibrationRecord kept = record;
    if (!ReadEeprom(link, kept)) {
        return result;
    }
    const EepromImage held = RestoreImage(kept);
    result.notKept = CompareWrittenParameters(written, held);
    if (before != nullptr) {
        result.changed = CompareWrittenParameters(*before, held);
    }
    if (result.notKept.empty()) {
        result.outcome = WriteCheckOutcome::AllWritten;
    } else if (before != nullptr && result.changed.empty()) {
        result.outcome = WriteCheckOutcome::Unchanged;
    } else {
        result.outcome = WriteCheckOutcome::Partly;
    }
    return result;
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
            return "its memory is unchanged";
        case WriteCheckOutcome::Partly:
            return "it did not keep " + DescribeNotKept(result);
        case WriteCheckOutcome::NotReadBack:
            break;
    }
    return "its memory could not be read back, so what it now holds is not known";
}
