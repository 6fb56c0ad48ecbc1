#pragma once
// The write of a calibration and its check, one routine for the wizard's last step and for
// talvek-cli restore: write bytes 18..62, give the throttle time to store the last request,
// read the memory back and say what it now holds. Whether a request reached the throttle cannot
// be told from the call's result (a HID stack may report a short count for a report the device
// got whole), so the memory is read back after a failed or short write as after a good one.

#include <string>
#include <vector>

#include "calibration/calibration_record.h"
#include "calibration/parameter_diff.h"
#include "device/throttle_link.h"

// The throttle stores the last request of a write after the write has returned: the read-back
// waits the write's own pacing first.
constexpr int WRITE_CHECK_PAUSE_MS = 250;
// A throttle may store a write well after that (some take up to about 2 s): a memory that does
// not hold everything written at the first read-back is read again every
// WRITE_CHECK_REREAD_MS until it does, or until WRITE_CHECK_WATCH_MS have passed.
constexpr int WRITE_CHECK_WATCH_MS = 2000;
constexpr int WRITE_CHECK_REREAD_MS = 300;

enum class WriteCheckOutcome {
    AllWritten,  // the memory holds every byte written (whatever the write's calls said)
    Unchanged,   // the memory held what it held before through the whole watch: nothing stored
    Partly,      // some fields hold what was written or changed, others not, and it settled
    NotReadBack, // the memory could not be read back: what it holds is not known
    Unsettled,   // the memory was still changing when the watch ended: what it keeps is not known
};

struct WriteCheckResult {
    WriteCheckOutcome outcome = WriteCheckOutcome::NotReadBack;
    bool writeWhole = false; // every request went out whole, by the calls' own account
    bool anySent = false;    // a request may have reached the throttle
    // Fields whose memory value differs from what was written ("written", "kept").
    std::vector<ParameterDifference> notKept;
    // Fields whose memory value differs from what it held before ("before", "now"); only when
    // the memory before the write is known.
    std::vector<ParameterDifference> changed;
    // The memory at the last read-back, when one succeeded.
    bool heldKnown = false;
    EepromImage held;
};

// Writes `record` (see WriteCalibration), waits WRITE_CHECK_PAUSE_MS and reads the memory back,
// and again over WRITE_CHECK_WATCH_MS while it does not hold everything written. `before`, when
// given, is the image of the memory just before the write (the backup's), so that an unchanged
// or partly changed memory can be told apart.
WriteCheckResult WriteAndCheckCalibration(ThrottleConnection& link, const CalibrationRecord& record,
                                          const EepromImage* before);

// How long the read-back watches a memory that does not hold the write, in words: "2 seconds".
std::string WatchSeconds();

// The fields not kept, "TrimCenDZ (byte 18): kept 0x06, written 0x05, ...", then, when the
// memory before is known and some changed, "; the fields it changed: Standard_DZ_SX, ...".
std::string DescribeNotKept(const WriteCheckResult& result);

// What the memory holds after the write, in words, without a full stop: that it stayed
// unchanged, "it did not keep " + DescribeNotKept, that it could not be read back, that it was
// still changing, or that it holds everything written.
std::string DescribeHeldMemory(const WriteCheckResult& result);
