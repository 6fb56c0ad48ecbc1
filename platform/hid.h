#pragma once
// The HID class driver interface on Linux: the HidD_ / HidP_ calls and types that the throttle
// link uses, over the devices that platform/win32.h's CreateFileA opens.
// Include platform/throttle_platform.h rather than this file.

#include "platform/win32.h"

typedef USHORT USAGE;
typedef USAGE* PUSAGE;
typedef LONG NTSTATUS;
typedef char* PCHAR;

enum HIDP_REPORT_TYPE { HidP_Input, HidP_Output, HidP_Feature };

struct HIDD_ATTRIBUTES {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};
typedef HIDD_ATTRIBUTES* PHIDD_ATTRIBUTES;

struct HIDP_CAPS {
    USAGE Usage;
    USAGE UsagePage;
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT FeatureReportByteLength;
    USHORT Reserved[17];
    USHORT NumberLinkCollectionNodes;
    USHORT NumberInputButtonCaps;
    USHORT NumberInputValueCaps;
    USHORT NumberInputDataIndices;
    USHORT NumberOutputButtonCaps;
    USHORT NumberOutputValueCaps;
    USHORT NumberOutputDataIndices;
    USHORT NumberFeatureButtonCaps;
    USHORT NumberFeatureValueCaps;
    USHORT NumberFeatureDataIndices;
};
typedef HIDP_CAPS* PHIDP_CAPS;

// Opaque: what HidD_GetPreparsedData hands out and HidD_FreePreparsedData takes back.
struct _HIDP_PREPARSED_DATA;
typedef _HIDP_PREPARSED_DATA* PHIDP_PREPARSED_DATA;

#define HIDP_STATUS_SUCCESS ((NTSTATUS)0x00110000L)
#define HIDP_STATUS_INVALID_PREPARSED_DATA ((NTSTATUS)0xC0110001L)
#define HIDP_STATUS_INVALID_REPORT_TYPE ((NTSTATUS)0xC0110002L)
#define HIDP_STATUS_INVALID_REPORT_LENGTH ((NTSTATUS)0xC0110003L)
#define HIDP_STATUS_REPORT_DOES_NOT_EXIST ((NTSTATUS)0xC0110010L)

BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes);
BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData);
BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData);
// How many input reports the device keeps while nobody reads: 2 to 512, 32 at the open.
BOOLEAN HidD_SetNumInputBuffers(HANDLE HidDeviceObject, ULONG NumberBuffers);
// Drops the input reports kept for this handle that nobody has read yet.
BOOLEAN HidD_FlushQueue(HANDLE HidDeviceObject);
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities);
// Fills `Report` (exactly the capabilities' length for `ReportType`) with `ReportID` in byte 0
// and zeros after it. HIDP_STATUS_REPORT_DOES_NOT_EXIST when the device has no report of that
// type with that ID: a device that numbers no reports has only ID 0, one that does has no ID 0.
// Fields with a null value get 0 here, not that value: the program asks only whether a report
// exists.
NTSTATUS HidP_InitializeReportForID(HIDP_REPORT_TYPE ReportType, UCHAR ReportID,
                                    PHIDP_PREPARSED_DATA PreparsedData, PCHAR Report,
                                    ULONG ReportLength);
