#include "cli/cli_session.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int DEVICE_PATH_MAX_CHARS = 259;

struct Enumeration {
    IDirectInput8A* directInput;
    std::vector<GameController>* controllers;
};

void InitPropertyHeader(DIPROPHEADER& header, DWORD structSize) {
    header.dwSize = structSize;
    header.dwHeaderSize = sizeof(DIPROPHEADER);
    header.dwObj = 0;
    header.dwHow = DIPH_DEVICE;
}

BOOL CALLBACK CollectController(LPCDIDEVICEINSTANCEA instance, LPVOID context) {
    Enumeration& enumeration = *static_cast<Enumeration*>(context);
    IDirectInputDevice8A* device = nullptr;
    if (enumeration.directInput->CreateDevice(instance->guidInstance, &device, nullptr) != DI_OK)
        return DIENUM_CONTINUE;

    GameController controller;
    controller.name.assign(instance->tszProductName,
                           strnlen(instance->tszProductName, sizeof instance->tszProductName));

    DIPROPDWORD vidPid;
    memset(&vidPid, 0, sizeof vidPid);
    InitPropertyHeader(vidPid.diph, sizeof vidPid);
    if (device->GetProperty(DIPROP_VIDPID, &vidPid.diph) == DI_OK) {
        controller.hasVidPid = true;
        controller.vendorId = static_cast<uint16_t>(vidPid.dwData & 0xFFFF);
        controller.productId = static_cast<uint16_t>(vidPid.dwData >> 16);
        controller.isThrottle = vidPid.dwData == THROTTLE_VID_PID;
    }

    DIPROPGUIDANDPATH guidAndPath;
    memset(&guidAndPath, 0, sizeof guidAndPath);
    InitPropertyHeader(guidAndPath.diph, sizeof guidAndPath);
    if (device->GetProperty(DIPROP_GUIDANDPATH, &guidAndPath.diph) == DI_OK) {
        // As the dialog stores it: the low byte of each unit, at most 259 of them.
        for (int i = 0; i < DEVICE_PATH_MAX_CHARS && guidAndPath.wszPath[i] != 0; ++i)
            controller.path += static_cast<char>(guidAndPath.wszPath[i] & 0xFF);
    }
    device->Release();
    // The dialog skips a device whose path cannot be had; so does every command here.
    if (!controller.path.empty())
        enumeration.controllers->push_back(controller);
    return DIENUM_CONTINUE;
}

void RecordOpenFailure(void* context, const char* text) {
    ThrottleSession& session = *static_cast<ThrottleSession*>(context);
    if (session.openFailure.empty()) {
        session.openError = GetLastError();
        session.openFailure = text;
    }
}

// The reader asks this once per report. The answer "shown" keeps it from latching the slew
// centres, which talvek-cli sets itself; the call doubles as the per-report tap.
bool ReportArrived(void* context) {
    ThrottleSession& session = *static_cast<ThrottleSession*>(context);
    if (session.tap != nullptr && session.link.m_pInBuf != nullptr)
        session.tap(session.tapContext, session.link.m_pInBuf, session.link.m_nInBufSize);
    return true;
}

std::string JoinPaths(const std::vector<const GameController*>& throttles) {
    std::string text;
    for (const GameController* throttle : throttles)
        text += (text.empty() ? "" : ", ") + PrintableText(throttle->path);
    return text;
}

} // namespace

const char NO_THROTTLE_MESSAGE[] = "no Corvix Ostrel throttle found; plug it in and retry "
                                   "('talvek-cli list --all' shows every game controller)";
const char NO_CONTROLLER_LIST_MESSAGE[] = "cannot list the attached game controllers; check that "
                                          "the system's HID support is working and retry";

std::string CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

int EnumerateGameControllers(std::vector<GameController>* controllers) {
    controllers->clear();
    void* created = nullptr;
    if (DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                           &created, nullptr) != DI_OK)
        return 0;
    Enumeration enumeration{static_cast<IDirectInput8A*>(created), controllers};
    enumeration.directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, CollectController, &enumeration,
                                         DIEDFL_ATTACHEDONLY);
    enumeration.directInput->Release();
    return 1;
}

std::string PrintableText(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    return out;
}

ThrottleSession::ThrottleSession() {
    ThrottleLinkHooks hooks;
    hooks.ShowOpenFailure = RecordOpenFailure;
    hooks.IsStep4Shown = ReportArrived;
    hooks.context = this;
    InitThrottleConnection(link, &capture, hooks);
}

ThrottleSession::~ThrottleSession() {
    CloseDevice(link);
    if (link.m_pDirectInput != nullptr) {
        link.m_pDirectInput->Release();
        link.m_pDirectInput = nullptr;
    }
}

std::string DescribeOpenFailure(const std::string& path, const std::string& failure,
                                DWORD platformError, int accessErrno) {
    const std::string shown = PrintableText(path);
    if (platformError == ERROR_ACCESS_DENIED || accessErrno == EACCES || accessErrno == EPERM)
        return "no permission to open the throttle at " + shown +
               "; install the udev rule 70-talvek-throttle.rules, reload the udev rules "
               "(udevadm control --reload && udevadm trigger) and plug the throttle in again";
    if (failure == "Fail on CreateFile!")
        return "cannot open the throttle at " + shown + "; unplug it, plug it in again and retry";
    return "cannot open the throttle at " + shown + " (" + failure +
           "); unplug it, plug it in again and retry";
}

int ConnectThrottle(ThrottleSession& session, const std::string& devicePath, std::string* error) {
    std::vector<GameController> controllers;
    if (!EnumerateGameControllers(&controllers)) {
        *error = NO_CONTROLLER_LIST_MESSAGE;
        return 0;
    }
    std::vector<const GameController*> throttles;
    for (const GameController& controller : controllers)
        if (controller.isThrottle)
            throttles.push_back(&controller);

    ThrottleConnection& link = session.link;
    std::string openedPath;
    if (!devicePath.empty()) {
        const std::string wanted = CanonicalPath(devicePath);
        const GameController* chosen = nullptr;
        for (const GameController* throttle : throttles)
            if (throttle->path == devicePath || CanonicalPath(throttle->path) == wanted)
                chosen = throttle;
        if (chosen == nullptr) {
            *error = "no Corvix Ostrel throttle at " + PrintableText(devicePath) +
                     "; see 'talvek-cli list' for the attached throttles";
            return 0;
        }
        openedPath = chosen->path;
        // Same open as the dialog's, at the chosen path instead of the first one found.
        CloseDevice(link);
        memset(link.m_szDevicePath, 0, sizeof link.m_szDevicePath);
        memcpy(link.m_szDevicePath, openedPath.data(), openedPath.size());
        OpenDevice(link);
        link.m_bDeviceFound = 1;
    } else {
        if (throttles.empty()) {
            *error = NO_THROTTLE_MESSAGE;
            return 0;
        }
        if (throttles.size() > 1) {
            *error = std::to_string(throttles.size()) + " throttles are attached (" +
                     JoinPaths(throttles) + "); pick one with --device PATH";
            return 0;
        }
        DiscoverDevice(link);
        openedPath = link.m_szDevicePath;
        if (!link.m_bDeviceFound) {
            *error = "the throttle went away while it was being opened; plug it in and retry";
            return 0;
        }
    }
    if (!IsConnectionOpen(link)) {
        int accessErrno = 0;
        if (access(openedPath.c_str(), R_OK | W_OK) != 0)
            accessErrno = errno;
        *error = DescribeOpenFailure(
            openedPath, session.openFailure.empty() ? "Fail on CreateFile!" : session.openFailure,
            session.openError, accessErrno);
        return 0;
    }
    return 1;
}
