/*
 * Loads a calibration file into a record and sends such a record through the checked write.
 * Loading reads the text, checks its values, then compares two trial loads to find gaps; the
 * caller's record is assigned only once all three pass. Writing first aligns the link's capture,
 * if it has one, with the record.
 */
#include "common/parameter_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "calibration/calibration_file.h"
#include "calibration/parameter_diff.h"

int LoadCompleteParameterFile(const std::string& path, CalibrationRecord* record,
                              ParameterFileLoad* load) {
    *load = ParameterFileLoad{};
    std::string content;
    if (!ReadCalibrationFile(path.c_str(), &content, &load->problem)) {
        // Taken at once, before a later call can change errno.
        load->openError = errno;
        load->fault = ParameterFileFault::Unreadable;
        return 0;
    }
    if (!CheckCalibrationValues(content, &load->detail)) {
        load->fault = ParameterFileFault::BadValue;
        return 0;
    }
    // Loading over two different records shows which parameters the file leaves out.
    CalibrationRecord zeros = CalibrationRecordStartState();
    CalibrationRecord ones;
    memset(&ones, 0xFF, sizeof ones);
    LoadCalibrationText(content, zeros);
    LoadCalibrationText(content, ones);
    const std::vector<ParameterDifference> unset =
        CompareWrittenParameters(RestoreImage(zeros), RestoreImage(ones));
    if (!unset.empty()) {
        for (const ParameterDifference& field : unset) {
            load->detail += (load->detail.empty() ? "" : ", ") + std::string(field.field);
        }
        load->fault = ParameterFileFault::Incomplete;
        return 0;
    }
    // A serial number the file gives is the same in both loads; one it leaves out keeps each
    // record's start value.
    load->setsSerial = zeros.SerialNum == ones.SerialNum;
    *record = zeros;
    return 1;
}

// With a null `before` the outcome is never Unchanged: a steady mismatch is then Partly.
WriteCheckResult WriteAndCheckParameterFile(ThrottleConnection& link,
                                            const CalibrationRecord& fileRecord,
                                            const EepromImage* before) {
    // The write takes the slew centre bytes from the capture: make them the file's, and keep
    // reports from moving them.
    if (link.m_pCapture != nullptr) {
        StopSlewCenterLatch(*link.m_pCapture);
        link.m_pCapture->m_wSlewCenterX = fileRecord.Initial_Min_SX;
        link.m_pCapture->m_wSlewCenterY = fileRecord.Initial_Min_SY;
    }
    return WriteAndCheckCalibration(link, fileRecord, before);
}
