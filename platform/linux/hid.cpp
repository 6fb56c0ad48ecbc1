// HidD_ and HidP_ calls over the devices that CreateFileA opens.

#include <atomic>
#include <cstring>
#include <new>

#include "platform/hid.h"
#include "platform/linux/hid_device.h"
#include "platform/linux/platform_testing.h"

namespace {

// Marks live preparsed data: written when it is made, checked by the functions that take it, and
// zeroed just before it is freed.
constexpr uint32_t kPreparsedMagic = 0x48494450; // "HIDP"

// Set by tests (PlatformSetVirtualFlushDropsNothing).
std::atomic<bool> g_virtual_flush_drops_nothing{false};

} // namespace

// Acts on later flushes of every virtual device in the process and stays in force until called
// again with false.
void PlatformSetVirtualFlushDropsNothing(bool dropsNothing) {
    g_virtual_flush_drops_nothing = dropsNothing;
}

// Copies of the device's layout and report lengths, so the data stays usable after the device
// handle is closed, until HidD_FreePreparsedData.
struct _HIDP_PREPARSED_DATA {
    uint32_t magic;
    HidReportLayout layout;
    HIDP_CAPS caps;
};

BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes) {
    // The parameter hides the type of the same name, hence the leading colons. The shared pointer
    // keeps the device alive for this call even if another thread closes the handle.
    auto device = LookupHandleAs<::HidDeviceObject>(HidDeviceObject, HandleKind::Device);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Attributes == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *Attributes = device->attributes;
    return TRUE;
}

// On success the caller owns the result and must give it back through HidD_FreePreparsedData. On
// failure *PreparsedData is left as it was.
BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
    auto device = LookupHandleAs<::HidDeviceObject>(HidDeviceObject, HandleKind::Device);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (PreparsedData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* data = new (std::nothrow) _HIDP_PREPARSED_DATA;
    if (data == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    data->magic = kPreparsedMagic;
    data->layout = device->layout;
    // Only the usage and length fields are filled in below; the others read as zero.
    std::memset(&data->caps, 0, sizeof(data->caps));
    data->caps.UsagePage = device->layout.application_usage_page;
    data->caps.Usage = device->layout.application_usage;
    data->caps.InputReportByteLength = static_cast<USHORT>(device->input_report_length);
    data->caps.OutputReportByteLength = static_cast<USHORT>(device->output_report_length);
    data->caps.FeatureReportByteLength = static_cast<USHORT>(device->feature_report_length);
    *PreparsedData = data;
    return TRUE;
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
    if (PreparsedData == nullptr || PreparsedData->magic != kPreparsedMagic) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PreparsedData->magic = 0;
    delete PreparsedData;
    return TRUE;
}

// Both limits are themselves allowed. A number outside them is refused and the earlier length
// stays.
BOOLEAN HidD_SetNumInputBuffers(HANDLE HidDeviceObject, ULONG NumberBuffers) {
    auto device = LookupHandleAs<::HidDeviceObject>(HidDeviceObject, HandleKind::Device);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (NumberBuffers < HID_MIN_INPUT_QUEUE_LENGTH || NumberBuffers > HID_MAX_INPUT_QUEUE_LENGTH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(device->mutex);
    device->input_queue_length = NumberBuffers;
    return TRUE;
}

// The test switch matters only for the virtual transport; any other transport asks for its reports
// to be dropped. FlushInputReports is called either way, and the error it gives on failure becomes
// the last error.
BOOLEAN HidD_FlushQueue(HANDLE HidDeviceObject) {
    auto device = LookupHandleAs<::HidDeviceObject>(HidDeviceObject, HandleKind::Device);
    if (!device) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A test may keep a virtual device's reports through the flush, as Wine's flush does.
    const bool dropReports =
        device->transport != HidTransport::Virtual || !g_virtual_flush_drops_nothing.load();
    DWORD error = ERROR_SUCCESS;
    if (!FlushInputReports(*device, dropReports, &error)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// Unlike the HidD_ calls here, this reports through its return status and does not set the last
// error. A null Capabilities gets the same status as bad preparsed data.
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities) {
    if (PreparsedData == nullptr || PreparsedData->magic != kPreparsedMagic ||
        Capabilities == nullptr)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    *Capabilities = PreparsedData->caps;
    return HIDP_STATUS_SUCCESS;
}

// Prepares a blank report: zeros, with the ID in the first byte. The checks all come before the
// first write, so a refused call leaves the buffer unchanged.
NTSTATUS HidP_InitializeReportForID(HIDP_REPORT_TYPE ReportType, UCHAR ReportID,
                                    PHIDP_PREPARSED_DATA PreparsedData, PCHAR Report,
                                    ULONG ReportLength) {
    if (PreparsedData == nullptr || PreparsedData->magic != kPreparsedMagic)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    HidReportKind kind;
    ULONG length;
    switch (ReportType) {
        case HidP_Input:
            kind = HID_REPORT_INPUT;
            length = PreparsedData->caps.InputReportByteLength;
            break;
        case HidP_Output:
            kind = HID_REPORT_OUTPUT;
            length = PreparsedData->caps.OutputReportByteLength;
            break;
        case HidP_Feature:
            kind = HID_REPORT_FEATURE;
            length = PreparsedData->caps.FeatureReportByteLength;
            break;
        default:
            return HIDP_STATUS_INVALID_REPORT_TYPE;
    }
    // The length must be that of the kind, not of the single report: where caps gives 64 bytes, a
    // shorter report also needs a 64-byte buffer.
    if (Report == nullptr || ReportLength != length)
        return HIDP_STATUS_INVALID_REPORT_LENGTH;
    if (!HidHasReport(PreparsedData->layout, kind, ReportID))
        return HIDP_STATUS_REPORT_DOES_NOT_EXIST;
    std::memset(Report, 0, ReportLength);
    Report[0] = static_cast<char>(ReportID);
    return HIDP_STATUS_SUCCESS;
}
