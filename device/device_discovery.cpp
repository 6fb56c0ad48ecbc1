// Finding the throttle among the attached game controllers. DirectInput only gives us the
// device path; all traffic goes through the HID handle that OpenDevice makes of it.

#include <cstring>

#include "device/throttle_link.h"

namespace {

constexpr int DEVICE_PATH_MAX_CHARS = 259;

// The property headers carry these sizes; the structures must match them.
static_assert(sizeof(DIPROPDWORD) == 20);
static_assert(sizeof(DIPROPGUIDANDPATH) == 552);

void InitDevicePropertyHeader(DIPROPHEADER& header, DWORD structSize) {
    header.dwSize = structSize;
    header.dwHeaderSize = sizeof(DIPROPHEADER);
    header.dwObj = 0;
    header.dwHow = DIPH_DEVICE;
}

int QueryVidPid(IDirectInputDevice8A* pDevice, DWORD& vidPid) {
    DIPROPDWORD property;
    std::memset(&property, 0, sizeof property);
    InitDevicePropertyHeader(property.diph, sizeof(DIPROPDWORD));
    if (pDevice->GetProperty(DIPROP_VIDPID, &property.diph) != DI_OK) {
        return 0;
    }
    vidPid = property.dwData;
    return 1;
}

// Keeps the low byte of each UTF-16 unit, at most 259 of them: the throttle's path is plain
// ASCII. `path` holds 260 chars.
int QueryDevicePath(IDirectInputDevice8A* pDevice, char* path) {
    DIPROPGUIDANDPATH guidAndPath;
    std::memset(&guidAndPath, 0, sizeof guidAndPath);
    InitDevicePropertyHeader(guidAndPath.diph, sizeof(DIPROPGUIDANDPATH));
    if (pDevice->GetProperty(DIPROP_GUIDANDPATH, &guidAndPath.diph) != DI_OK) {
        return 0;
    }
    int i = 0;
    while (guidAndPath.wszPath[i] != 0 && i < DEVICE_PATH_MAX_CHARS) {
        path[i] = static_cast<char>(guidAndPath.wszPath[i] & 0xFF);
        ++i;
    }
    path[i] = '\0';
    return 1;
}

IDirectInput8A* CreateDirectInput() {
    void* pDirectInput = nullptr;
    if (DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                           &pDirectInput, nullptr) != DI_OK) {
        return nullptr;
    }
    return static_cast<IDirectInput8A*>(pDirectInput);
}

struct ControllerListing {
    IDirectInput8A* pDirectInput;
    std::vector<GameController>* controllers;
};

BOOL CALLBACK CollectGameController(LPCDIDEVICEINSTANCEA lpddi, LPVOID pvRef) {
    ControllerListing& listing = *static_cast<ControllerListing*>(pvRef);
    IDirectInputDevice8A* pDevice = nullptr;
    if (listing.pDirectInput->CreateDevice(lpddi->guidInstance, &pDevice, nullptr) != DI_OK) {
        return DIENUM_CONTINUE;
    }
    GameController controller;
    controller.name.assign(lpddi->tszProductName,
                           strnlen(lpddi->tszProductName, sizeof lpddi->tszProductName));
    DWORD vidPid = 0;
    if (QueryVidPid(pDevice, vidPid)) {
        controller.hasVidPid = true;
        controller.vendorId = static_cast<uint16_t>(vidPid & 0xFFFF);
        controller.productId = static_cast<uint16_t>(vidPid >> 16);
        controller.isThrottle = vidPid == THROTTLE_VID_PID;
    }
    char path[DEVICE_PATH_MAX_CHARS + 1] = {};
    const bool hasPath = QueryDevicePath(pDevice, path) == 1;
    pDevice->Release();
    // Discovery passes over a device whose path cannot be had; so does the list.
    if (hasPath && path[0] != '\0') {
        controller.path = path;
        listing.controllers->push_back(controller);
    }
    return DIENUM_CONTINUE;
}

void ReleaseDirectInput(ThrottleConnection& link) {
    if (link.m_pDirectInput != nullptr) {
        link.m_pDirectInput->Release();
        link.m_pDirectInput = nullptr;
    }
}

} // namespace

BOOL CALLBACK EnumDevicesCallback(LPCDIDEVICEINSTANCEA lpddi, LPVOID pvRef) {
    ThrottleConnection& link = *static_cast<ThrottleConnection*>(pvRef);

    IDirectInputDevice8A* pDevice = nullptr;
    if (link.m_pDirectInput->CreateDevice(lpddi->guidInstance, &pDevice, nullptr) != DI_OK) {
        return DIENUM_CONTINUE;
    }
    DWORD vidPid = 0;
    if (!QueryVidPid(pDevice, vidPid) || vidPid != THROTTLE_VID_PID ||
        !QueryDevicePath(pDevice, link.m_szDevicePath)) {
        pDevice->Release();
        return DIENUM_CONTINUE;
    }
    pDevice->Release();
    return DIENUM_STOP;
}

void DiscoverDevice(ThrottleConnection& link) {
    CloseDevice(link);
    link.m_szDevicePath[0] = '\0';
    ReleaseDirectInput(link);

    link.m_pDirectInput = CreateDirectInput();
    link.m_nThrottlesAttached = 0;
    if (link.m_pDirectInput != nullptr) {
        // One pass gives both the throttle's path and how many are attached: each pass asks
        // every device again (a virtual one is connected to and waited on each time).
        std::vector<GameController> controllers;
        ControllerListing listing{link.m_pDirectInput, &controllers};
        link.m_pDirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectGameController, &listing,
                                         DIEDFL_ATTACHEDONLY);
        for (const GameController& controller : controllers) {
            if (!controller.isThrottle) {
                continue;
            }
            // The user moves one throttle; with several attached we cannot know which, and
            // calibrating another would write the moved one's travel into it.
            ++link.m_nThrottlesAttached;
            if (link.m_szDevicePath[0] == '\0' &&
                controller.path.size() <= static_cast<size_t>(DEVICE_PATH_MAX_CHARS)) {
                std::memcpy(link.m_szDevicePath, controller.path.c_str(),
                            controller.path.size() + 1);
            }
        }
    }

    link.m_bDeviceFound = 0;
    if (link.m_szDevicePath[0] != '\0' && link.m_nThrottlesAttached == 1) {
        OpenDevice(link);
        link.m_bDeviceFound = 1;
    } else {
        link.m_szDevicePath[0] = '\0';
    }
    // Nothing more is asked of the listing; letting it go also lets go of whatever the
    // enumeration still held for the open.
    ReleaseDirectInput(link);
}

int ListGameControllers(std::vector<GameController>& controllers) {
    controllers.clear();
    IDirectInput8A* pDirectInput = CreateDirectInput();
    if (pDirectInput == nullptr) {
        return 0;
    }
    ControllerListing listing{pDirectInput, &controllers};
    pDirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectGameController, &listing,
                              DIEDFL_ATTACHEDONLY);
    pDirectInput->Release();
    return 1;
}

int ListGameControllersForOpen(ThrottleConnection& link, std::vector<GameController>& controllers) {
    controllers.clear();
    ReleaseDirectInput(link);
    link.m_pDirectInput = CreateDirectInput();
    if (link.m_pDirectInput == nullptr) {
        return 0;
    }
    ControllerListing listing{link.m_pDirectInput, &controllers};
    link.m_pDirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectGameController, &listing,
                                     DIEDFL_ATTACHEDONLY);
    return 1;
}

ThrottleOpenResult OpenThrottle(ThrottleConnection& link, const std::string& path,
                                DWORD* platformError, ReportReader reader) {
    CloseDevice(link);
    std::memset(link.m_szDevicePath, 0, sizeof link.m_szDevicePath);
    link.m_bDeviceFound = 0;
    ThrottleOpenResult result = ThrottleOpenResult::NoPath;
    // A path cut short would name another file: refused whole.
    if (!path.empty() && path.size() <= static_cast<size_t>(DEVICE_PATH_MAX_CHARS) &&
        path.find('\0') == std::string::npos) {
        std::memcpy(link.m_szDevicePath, path.data(), path.size());
        result = OpenDevice(link, reader);
        link.m_bDeviceFound = 1;
    }
    const DWORD error = result == ThrottleOpenResult::Opened ? 0 : GetLastError();
    // A listing kept for this open has served it: what it holds of other devices goes.
    ReleaseDirectInput(link);
    if (platformError != nullptr) {
        *platformError = error;
    }
    return result;
}

void ShutdownThrottleConnection(ThrottleConnection& link) {
    CloseDevice(link);
    ReleaseDirectInput(link);
}
