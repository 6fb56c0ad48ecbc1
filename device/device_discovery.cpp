// Finding the throttle among the attached game controllers. DirectInput only gives us the
// device path; all traffic goes through the HID handle that OpenDevice makes of it.

#include <cstring>

#include "device/throttle_link.h"

namespace {

constexpr int DEVICE_PATH_MAX_CHARS = 259;

// The property headers carry these sizes; the structures must match them.
static_assert(sizeof(DIPROPDWORD) == 20);
static_assert(sizeof(DIPROPGUIDANDPATH) == 552);

// Keeps the low byte of each UTF-16 unit: the throttle's path is plain ASCII.
void CopyDevicePath(char (&target)[260], const WCHAR* source) {
    int i = 0;
    while (source[i] != 0 && i < DEVICE_PATH_MAX_CHARS) {
        target[i] = static_cast<char>(source[i] & 0xFF);
        ++i;
    }
    target[i] = '\0';
}

void InitDevicePropertyHeader(DIPROPHEADER& header, DWORD structSize) {
    header.dwSize = structSize;
    header.dwHeaderSize = sizeof(DIPROPHEADER);
    header.dwObj = 0;
    header.dwHow = DIPH_DEVICE;
}

} // namespace

BOOL CALLBACK EnumDevicesCallback(LPCDIDEVICEINSTANCEA lpddi, LPVOID pvRef) {
    ThrottleConnection& link = *static_cast<ThrottleConnection*>(pvRef);

    IDirectInputDevice8A* pDevice = nullptr;
    if (link.m_pDirectInput->CreateDevice(lpddi->guidInstance, &pDevice, nullptr) != DI_OK) {
        return DIENUM_CONTINUE;
    }

    DIPROPDWORD vidPid;
    std::memset(&vidPid, 0, sizeof vidPid);
    InitDevicePropertyHeader(vidPid.diph, sizeof(DIPROPDWORD));
    if (pDevice->GetProperty(DIPROP_VIDPID, &vidPid.diph) != DI_OK ||
        vidPid.dwData != THROTTLE_VID_PID) {
        pDevice->Release();
        return DIENUM_CONTINUE;
    }

    DIPROPGUIDANDPATH guidAndPath;
    std::memset(&guidAndPath, 0, sizeof guidAndPath);
    InitDevicePropertyHeader(guidAndPath.diph, sizeof(DIPROPGUIDANDPATH));
    if (pDevice->GetProperty(DIPROP_GUIDANDPATH, &guidAndPath.diph) != DI_OK) {
        pDevice->Release();
        return DIENUM_CONTINUE;
    }

    CopyDevicePath(link.m_szDevicePath, guidAndPath.wszPath);
    pDevice->Release();
    return DIENUM_STOP;
}

void DiscoverDevice(ThrottleConnection& link) {
    CloseDevice(link);
    link.m_szDevicePath[0] = '\0';
    if (link.m_pDirectInput != nullptr) {
        link.m_pDirectInput->Release();
        link.m_pDirectInput = nullptr;
    }

    void* pDirectInput = nullptr;
    if (DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                           &pDirectInput, nullptr) == DI_OK) {
        link.m_pDirectInput = static_cast<IDirectInput8A*>(pDirectInput);
        link.m_pDirectInput->EnumDevices(DI8DEVCLASS_GAMECTRL, EnumDevicesCallback, &link,
                                         DIEDFL_ATTACHEDONLY);
    }

    link.m_bDeviceFound = 0;
    if (link.m_szDevicePath[0] == '\0') {
        return;
    }
    OpenDevice(link);
    link.m_bDeviceFound = 1;
}
