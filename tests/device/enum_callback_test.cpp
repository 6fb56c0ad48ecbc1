// The enumeration callback against a scripted DirectInput: which attached controller is taken,
// and how its path reaches m_szDevicePath.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/throttle_link.h"

namespace {

// The defaults describe a throttle that answers both queries, so a test case sets just the field
// in which its controller differs.
struct FakeController {
    bool createFails = false;
    bool idQueryFails = false;
    DWORD vidPid = THROTTLE_VID_PID;
    bool pathQueryFails = false;
    std::u16string path = u"/dev/hidraw0";
};

struct FakeDirectInput;

// Both pointers lead into the FakeDirectInput that made the device, so the device must not outlive
// it. There is no real reference count: AddRef changes nothing and the first Release deletes the
// object, which must therefore come from new and be released once.
struct FakeDevice final : IDirectInputDevice8A {
    const FakeController* controller = nullptr;
    int* released = nullptr;

    HRESULT QueryInterface(REFIID, LPVOID*) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override {
        ++*released;
        delete this;
        return 0;
    }
    HRESULT GetProperty(REFGUID property, LPDIPROPHEADER header) override {
        // The header must describe the structure exactly, as DirectInput checks it.
        if (header->dwHeaderSize != sizeof(DIPROPHEADER) || header->dwObj != 0 ||
            header->dwHow != DIPH_DEVICE) {
            return DIERR_INVALIDPARAM;
        }
        if (property == DIPROP_VIDPID) {
            // The size tells which structure really follows the header; a caller that passed the
            // wrong one would have memory past its end written by the cast below.
            if (header->dwSize != sizeof(DIPROPDWORD) || controller->idQueryFails) {
                return DIERR_INVALIDPARAM;
            }
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = controller->vidPid;
            return DI_OK;
        }
        if (property == DIPROP_GUIDANDPATH) {
            if (header->dwSize != sizeof(DIPROPGUIDANDPATH) || controller->pathQueryFails) {
                return DIERR_INVALIDPARAM;
            }
            auto* guidAndPath = reinterpret_cast<DIPROPGUIDANDPATH*>(header);
            // At most 259 units are copied and no terminator is written, so the string ends where
            // the caller's zeroed buffer takes over. A path of 300 units arrives as its first 259.
            const size_t units = std::min<size_t>(controller->path.size(), MAX_PATH - 1);
            std::copy_n(controller->path.begin(), units, guidAndPath->wszPath);
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }
    HRESULT GetDeviceInfo(LPDIDEVICEINSTANCEA) override { return DIERR_UNSUPPORTED; }
};

struct FakeDirectInput final : IDirectInput8A {
    std::vector<FakeController> controllers;
    int created = 0;
    int released = 0;
    int callbacks = 0;

    HRESULT QueryInterface(REFIID, LPVOID*) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8A* device, LPUNKNOWN) override {
        // Data1 carries the index that EnumDevices put there; at() throws for a GUID that did not
        // come from it.
        const FakeController& controller = controllers.at(instance.Data1);
        // Failing before the count goes up keeps the balance of created and released right: a
        // device that was never handed out needs no Release.
        if (controller.createFails) {
            return DIERR_DEVICENOTREG;
        }
        auto* fake = new FakeDevice;
        // This points at an element of the vector, so controllers must not be changed while a
        // device is alive.
        fake->controller = &controller;
        fake->released = &released;
        ++created;
        *device = fake;
        return DI_OK;
    }
    HRESULT EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKA callback, LPVOID context, DWORD) override {
        for (size_t i = 0; i < controllers.size(); ++i) {
            DIDEVICEINSTANCEA instance = {};
            instance.dwSize = sizeof instance;
            instance.guidInstance.Data1 = static_cast<DWORD>(i);
            // Counted before the call, so the callback that answers DIENUM_STOP is included:
            // stopping at the first of two throttles gives 1, not 0.
            ++callbacks;
            if (callback(&instance, context) == DIENUM_STOP) {
                break;
            }
        }
        return DI_OK;
    }
    HRESULT GetDeviceStatus(REFGUID) override { return DI_OK; }
};

FakeController Throttle(std::u16string path) {
    FakeController controller;
    controller.path = std::move(path);
    return controller;
}

// An empty expectedPath means that no path was taken. The callback count then tells a controller
// that was passed over from one that ended the enumeration.
struct EnumCase {
    const char* name;
    std::vector<FakeController> controllers;
    std::string expectedPath;
    int expectedCallbacks;
};

std::u16string Repeat(char16_t unit, size_t count) {
    return std::u16string(count, unit);
}

std::vector<EnumCase> EnumCases() {
    // This controller answers the path query too, so nothing but its ID can keep /dev/hidraw7 out
    // of the result.
    FakeController otherId = Throttle(u"/dev/hidraw7");
    otherId.vidPid = 0x12345678u;
    FakeController createFails = Throttle(u"/dev/hidraw1");
    createFails.createFails = true;
    FakeController idQueryFails = Throttle(u"/dev/hidraw2");
    idQueryFails.idQueryFails = true;
    FakeController pathQueryFails = Throttle(u"/dev/hidraw3");
    pathQueryFails.pathQueryFails = true;

    // Where a broken controller comes first, a count of 2 shows that the enumeration went on past
    // it, and the path shows that the second one was taken.
    return {
        {"NoControllers", {}, "", 0},
        {"OnlyAnotherController", {otherId}, "", 1},
        {"OneThrottle", {otherId, Throttle(u"/dev/hidraw4")}, "/dev/hidraw4", 2},
        {"FirstOfTwoThrottles",
         {Throttle(u"/dev/hidraw5"), Throttle(u"/dev/hidraw6")},
         "/dev/hidraw5",
         1},
        {"DeviceObjectFailsIsSkipped", {createFails, Throttle(u"/dev/hidraw4")}, "/dev/hidraw4", 2},
        {"IdQueryFailsIsSkipped", {idQueryFails, Throttle(u"/dev/hidraw4")}, "/dev/hidraw4", 2},
        {"PathQueryFailsIsSkipped", {pathQueryFails, Throttle(u"/dev/hidraw4")}, "/dev/hidraw4", 2},
        // An empty path still ends the enumeration: no throttle is found.
        {"EmptyPathEndsEnumeration", {Throttle(u""), Throttle(u"/dev/hidraw4")}, "", 1},
        {"LongPathCutTo259", {Throttle(Repeat(u'a', 300))}, std::string(259, 'a'), 1},
        {"PathOf259Kept", {Throttle(Repeat(u'b', 259))}, std::string(259, 'b'), 1},
        // Only the low byte of each UTF-16 unit is kept.
        {"WideUnitsKeepLowByte", {Throttle(u"/dev/\u0141\u00e9x")}, "/dev/\x41\xe9x", 1},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const EnumCase& c, std::ostream* os) {
    *os << c.name;
}

class EnumDevicesCallbackTest : public ::testing::TestWithParam<EnumCase> {};

TEST_P(EnumDevicesCallbackTest, TakesTheFirstThrottleThatAnswersThePathQuery) {
    const EnumCase& c = GetParam();
    FakeDirectInput directInput;
    directInput.controllers = c.controllers;

    ThrottleConnection link;
    InitThrottleConnection(link, nullptr, ThrottleLinkHooks{});
    // Cleared so that an empty path afterwards is the callback's doing, and so that the terminator
    // check at the end starts from a known byte.
    std::fill(std::begin(link.m_szDevicePath), std::end(link.m_szDevicePath), '\0');
    // The link borrows an object on this test's stack; the pointer is taken out again at the end
    // so that the link is not destroyed while still holding it.
    link.m_pDirectInput = &directInput;

    directInput.EnumDevices(DI8DEVCLASS_GAMECTRL, EnumDevicesCallback, &link, DIEDFL_ATTACHEDONLY);

    EXPECT_EQ(std::string(link.m_szDevicePath), c.expectedPath);
    EXPECT_EQ(directInput.callbacks, c.expectedCallbacks);
    EXPECT_EQ(directInput.released, directInput.created) << "every device object is released";
    // With 259 characters kept, indexes 0 to 258 are full and this last one must still hold the
    // terminator.
    EXPECT_EQ(link.m_szDevicePath[259], '\0');
    link.m_pDirectInput = nullptr;
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Controllers, EnumDevicesCallbackTest, ::testing::ValuesIn(EnumCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
