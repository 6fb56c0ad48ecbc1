// DirectInput 8, as far as finding game controllers and their device paths goes.

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/dinput.h"
#include "platform/linux/device_enum.h"
#include "platform/linux/vhid_client.h"

namespace {

constexpr BYTE kInstanceMarker[4] = {'T', 'L', 'V', 'K'};

// Exclusive-or comes first, then the multiply, whose product wraps at 32 bits. The loop reads
// unsigned chars, so a byte above 0x7F touches only the low eight bits before the multiply.
uint32_t HashPath(const std::string& path) {
    uint32_t hash = 2166136261u; // FNV-1a
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// Built wholly from the path hash, the two IDs, the marker and the position in the listing, so no
// table of issued GUIDs is kept. Two entries of one listing differ even if their path hashes
// collide, because their index bytes differ.
GUID InstanceGuid(const HidDeviceInfo& device, uint32_t index) {
    GUID guid = {HashPath(device.path), device.vendor_id, device.product_id, {}};
    std::memcpy(guid.Data4, kInstanceMarker, 4);
    std::memcpy(guid.Data4 + 4, &index, 4);
    return guid;
}

// As DirectInput names HID products: vendor ID and product ID in Data1, then "PIDVID".
GUID ProductGuid(const HidDeviceInfo& device) {
    // Vendor 0x1234 and product 0x5678 give Data1 0x56781234. Devices of one model share this
    // GUID; the instance GUID tells them apart.
    GUID guid = {static_cast<DWORD>(device.vendor_id | (device.product_id << 16)),
                 0,
                 0,
                 {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    return guid;
}

// Usage 0x05 becomes a gamepad and 0x08 a first-person controller; the rest, 0x04 among them, fall
// through to joystick.
DWORD DeviceType(const HidDeviceInfo& device) {
    DWORD type = device.usage == 0x05   ? DI8DEVTYPE_GAMEPAD
                 : device.usage == 0x08 ? DI8DEVTYPE_1STPERSON
                                        : DI8DEVTYPE_JOYSTICK;
    return type | DIDEVTYPE_HID;
}

// Cuts a long name to MAX_PATH - 1 bytes so that the terminator fits: with MAX_PATH at 260, a
// 300-byte name keeps its first 259.
void CopyName(const std::string& name, CHAR (&target)[MAX_PATH]) {
    size_t length = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
    std::memcpy(target, name.data(), length);
    target[length] = '\0';
}

// GetProperty casts the header to the larger property structure only after this has matched dwSize
// with that structure's exact size. Requests about a single object of the device are refused.
bool IsDeviceHeader(LPCDIPROPHEADER header, DWORD size) {
    return header->dwSize == size && header->dwHeaderSize == sizeof(DIPROPHEADER) &&
           header->dwHow == DIPH_DEVICE && header->dwObj == 0;
}

struct DeviceEntry {
    GUID instance;
    HidDeviceInfo info;
};

// The interface query and reference counting that every object here shares.
template <class Interface, const GUID& kInterfaceId> class ComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, LPVOID* ppvObject) override {
        if (ppvObject == nullptr)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != kInterfaceId) {
            *ppvObject = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *ppvObject = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local because the object, references_ included, may be gone by the time the
        // count is returned.
        ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;

private:
    // Starts at one, the creator's reference, so the functions that create an object hand it over
    // without calling AddRef.
    std::atomic<ULONG> references_{1};
};

// Holds its own copy of the listed entry, so it still answers after the DirectInput object has
// refreshed its list or been released. The answers describe the device as it was when listed.
class DirectInputDevice final : public ComObject<IDirectInputDevice8A, IID_IDirectInputDevice8A> {
public:
    explicit DirectInputDevice(const DeviceEntry& entry) : entry_(entry) {}

    HRESULT STDMETHODCALLTYPE GetProperty(REFGUID rguidProp, LPDIPROPHEADER pdiph) override {
        if (pdiph == nullptr)
            return DIERR_INVALIDPARAM;
        if (rguidProp == DIPROP_VIDPID) {
            if (!IsDeviceHeader(pdiph, sizeof(DIPROPDWORD)))
                return DIERR_INVALIDPARAM;
            auto* property = reinterpret_cast<DIPROPDWORD*>(pdiph);
            property->dwData = static_cast<DWORD>(entry_.info.vendor_id) |
                               (static_cast<DWORD>(entry_.info.product_id) << 16);
            return DI_OK;
        }
        if (rguidProp == DIPROP_GUIDANDPATH) {
            if (!IsDeviceHeader(pdiph, sizeof(DIPROPGUIDANDPATH)))
                return DIERR_INVALIDPARAM;
            const std::string& path = entry_.info.path;
            // One unit of wszPath is needed for the terminator, so MAX_PATH - 1 bytes is the
            // longest path that is answered.
            if (path.size() >= MAX_PATH)
                return DIERR_GENERIC; // cannot be given whole
            auto* property = reinterpret_cast<DIPROPGUIDANDPATH*>(pdiph);
            property->guidClass = GUID_DEVINTERFACE_HID;
            // Each path byte becomes one UTF-16 unit, so taking the low byte of each unit
            // gives the path back byte for byte; ASCII paths are plain UTF-16.
            for (size_t i = 0; i < path.size(); ++i)
                property->wszPath[i] = static_cast<WCHAR>(static_cast<unsigned char>(path[i]));
            property->wszPath[path.size()] = 0;
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }

    HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEA pdidi) override {
        if (pdidi == nullptr || pdidi->dwSize != sizeof(DIDEVICEINSTANCEA))
            return DIERR_INVALIDPARAM;
        FillInstance(entry_, pdidi);
        return DI_OK;
    }

    // Static, so that EnumDevices can describe an entry without creating a device object. Clearing
    // the structure wipes dwSize too, which is why it is written again.
    static void FillInstance(const DeviceEntry& entry, DIDEVICEINSTANCEA* instance) {
        std::memset(instance, 0, sizeof(*instance));
        instance->dwSize = sizeof(*instance);
        instance->guidInstance = entry.instance;
        instance->guidProduct = ProductGuid(entry.info);
        instance->dwDevType = DeviceType(entry.info);
        CopyName(entry.info.product_name, instance->tszInstanceName);
        CopyName(entry.info.product_name, instance->tszProductName);
        instance->wUsagePage = entry.info.usage_page;
        instance->wUsage = entry.info.usage;
    }

private:
    ~DirectInputDevice() override = default;
    DeviceEntry entry_;
};

// CreateDevice looks only in devices_, which starts empty and is filled by EnumDevices and
// GetDeviceStatus, so one of those has to run before a device can be created.
class DirectInput final : public ComObject<IDirectInput8A, IID_IDirectInput8A> {
public:
    HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID rguid, LPDIRECTINPUTDEVICE8A* device,
                                           LPUNKNOWN pUnkOuter) override {
        if (device == nullptr)
            return E_POINTER;
        *device = nullptr;
        if (pUnkOuter != nullptr)
            return DIERR_NOINTERFACE; // no aggregation
        for (const DeviceEntry& entry : devices_) {
            if (entry.instance == rguid) {
                auto* created = new (std::nothrow) DirectInputDevice(entry);
                if (created == nullptr)
                    return DIERR_OUTOFMEMORY;
                *device = created;
                return DI_OK;
            }
        }
        return DIERR_DEVICENOTREG;
    }

    // Takes a new listing before the first callback, so a callback can pass the GUID it gets
    // straight to CreateDevice. DI_OK is returned even when nothing matched or the callback
    // stopped early.
    HRESULT STDMETHODCALLTYPE EnumDevices(DWORD dwDevType, LPDIENUMDEVICESCALLBACKA lpCallback,
                                          LPVOID pvRef, DWORD) override {
        if (lpCallback == nullptr)
            return DIERR_INVALIDPARAM;
        // Every listed device is attached, so DIEDFL_ATTACHEDONLY changes nothing. The
        // connections the listing makes are kept for an open of one of its devices until this
        // object goes, so that a discovery connects to each device once.
        Refresh(true);
        for (const DeviceEntry& entry : devices_) {
            if (dwDevType == DI8DEVCLASS_GAMECTRL && !entry.info.is_game_controller)
                continue;
            if (dwDevType != DI8DEVCLASS_GAMECTRL && dwDevType != DI8DEVCLASS_ALL)
                continue; // no keyboards, mice or other classes here
            DIDEVICEINSTANCEA instance;
            DirectInputDevice::FillInstance(entry, &instance);
            if (lpCallback(&instance, pvRef) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }

    // Scans again instead of relying on the old list. The new list replaces it, so later
    // CreateDevice calls search the new one.
    HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID rguidInstance) override {
        Refresh();
        for (const DeviceEntry& entry : devices_) {
            if (entry.instance == rguidInstance)
                return DI_OK;
        }
        return DIERR_DEVICENOTREG;
    }

private:
    ~DirectInput() override { VhidCloseKeptConnections(); }

    void Refresh(bool keepConnections = false) {
        std::vector<HidDeviceInfo> found = EnumerateHidDevices(keepConnections);
        devices_.clear();
        for (size_t i = 0; i < found.size(); ++i)
            devices_.push_back({InstanceGuid(found[i], static_cast<uint32_t>(i)), found[i]});
    }

    std::vector<DeviceEntry> devices_;
};

} // namespace

// Once ppvOut is known to be non-null it is cleared, so each later failure leaves the caller with
// null. Only the ANSI interface is given out; a request for IUnknown is refused here although
// QueryInterface accepts it.
HRESULT DirectInput8Create(HINSTANCE hinst, DWORD dwVersion, REFIID riidltf, LPVOID* ppvOut,
                           LPUNKNOWN punkOuter) {
    if (ppvOut == nullptr)
        return E_POINTER;
    *ppvOut = nullptr;
    if (hinst == nullptr)
        return DIERR_INVALIDPARAM;
    // Only version 0x0800 passes: 0x0700 is too old and 0x0801 too new.
    if (dwVersion < 0x0800)
        return DIERR_OLDDIRECTINPUTVERSION;
    if (dwVersion > 0x0800)
        return DIERR_BETADIRECTINPUTVERSION;
    if (punkOuter != nullptr)
        return DIERR_NOINTERFACE;
    if (riidltf != IID_IDirectInput8A)
        return DIERR_NOINTERFACE;
    auto* created = new (std::nothrow) DirectInput;
    if (created == nullptr)
        return DIERR_OUTOFMEMORY;
    *ppvOut = static_cast<IDirectInput8A*>(created);
    return DI_OK;
}
