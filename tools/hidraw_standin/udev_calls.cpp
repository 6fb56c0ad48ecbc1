// The libudev calls a program makes about one device it already found by its node: the device
// from its sysfs path, its node, subsystem and attributes, and its hid and usb parents. For the
// stand-in's own devices they are answered from the fake tree; every other device, and every
// other libudev call, is libudev's own.

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "tools/hidraw_standin/fake_tree.h"
#include "tools/hidraw_standin/next_call.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

struct udev;
struct udev_device;

namespace {

// One level of a stand-in device: the hidraw node, the hid device, the usb interface or the
// usb device. A device owns the parents it handed out, as libudev's devices do.
struct StandinUdevDevice {
    int references = 1;
    struct udev* context = nullptr;
    std::string syspath;
    std::string subsystem;
    std::string devtype;
    std::string devnode;
    std::string sysname;
    std::map<std::string, std::string> properties; // from its uevent file
    std::map<std::string, std::string> attributes; // values asked for, kept while it lives
    std::unique_ptr<StandinUdevDevice> parent;
    bool parent_made = false;
};

std::mutex g_mutex;
std::set<const void*> g_devices;

StandinUdevDevice* Ours(const void* device) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_devices.count(device) != 0 ? static_cast<StandinUdevDevice*>(const_cast<void*>(device))
                                        : nullptr;
}

std::string ReadFake(const std::string& path, bool* found) {
    FakeEntry entry;
    std::string resolved;
    *found = LookUpFakePath(path.c_str(), true, &entry, &resolved) && entry.kind == FakeKind::File;
    return *found ? entry.content : std::string();
}

std::string LinkTargetName(const std::string& path) {
    FakeEntry entry;
    std::string resolved;
    if (!LookUpFakePath(path.c_str(), false, &entry, &resolved) || entry.kind != FakeKind::Link)
        return "";
    return entry.content.substr(entry.content.rfind('/') + 1);
}

// A device made for a resolved syspath of the fake tree; null when it is no device there.
std::unique_ptr<StandinUdevDevice> MakeDevice(struct udev* context, const std::string& path) {
    bool found;
    const std::string uevent = ReadFake(path + "/uevent", &found);
    if (!found)
        return nullptr;
    auto device = std::make_unique<StandinUdevDevice>();
    device->context = context;
    device->syspath = path;
    device->sysname = path.substr(path.rfind('/') + 1);
    device->subsystem = LinkTargetName(path + "/subsystem");
    size_t start = 0;
    while (start < uevent.size()) {
        size_t end = uevent.find('\n', start);
        if (end == std::string::npos)
            end = uevent.size();
        const std::string line = uevent.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            device->properties[line.substr(0, equals)] = line.substr(equals + 1);
    }
    device->devtype = device->properties["DEVTYPE"];
    if (device->properties.count("DEVNAME"))
        device->devnode = "/dev/" + device->properties["DEVNAME"];
    return device;
}

StandinUdevDevice* Register(std::unique_ptr<StandinUdevDevice> device) {
    std::lock_guard<std::mutex> lock(g_mutex);
    StandinUdevDevice* raw = device.release();
    g_devices.insert(raw);
    return raw;
}

void Unregister(StandinUdevDevice* device) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (StandinUdevDevice* level = device; level != nullptr; level = level->parent.get())
        g_devices.erase(level);
}

const char* OrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

STANDIN_EXPORT struct udev_device* udev_device_new_from_syspath(struct udev* context,
                                                                const char* syspath) {
    FakeEntry entry;
    std::string resolved;
    if (syspath != nullptr && LookUpFakePath(syspath, true, &entry, &resolved) &&
        entry.kind == FakeKind::Directory) {
        auto device = MakeDevice(context, resolved);
        if (device)
            return reinterpret_cast<struct udev_device*>(Register(std::move(device)));
        return nullptr;
    }
    STANDIN_NEXT(udev_device_new_from_syspath);
    return next != nullptr ? next(context, syspath) : nullptr;
}

STANDIN_EXPORT struct udev_device* udev_device_ref(struct udev_device* device) {
    if (StandinUdevDevice* ours = Ours(device)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++ours->references;
        return device;
    }
    STANDIN_NEXT(udev_device_ref);
    return next(device);
}

STANDIN_EXPORT struct udev_device* udev_device_unref(struct udev_device* device) {
    if (StandinUdevDevice* ours = Ours(device)) {
        bool last;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            last = --ours->references <= 0;
        }
        if (last) {
            Unregister(ours);
            delete ours; // made by Register's release: this is its one owner
        }
        return nullptr;
    }
    STANDIN_NEXT(udev_device_unref);
    return next != nullptr ? next(device) : nullptr;
}

STANDIN_EXPORT const char* udev_device_get_devnode(struct udev_device* device) {
    if (StandinUdevDevice* ours = Ours(device))
        return OrNull(ours->devnode);
    STANDIN_NEXT(udev_device_get_devnode);
    return next(device);
}

STANDIN_EXPORT const char* udev_device_get_syspath(struct udev_device* device) {
    if (StandinUdevDevice* ours = Ours(device))
        return ours->syspath.c_str();
    STANDIN_NEXT(udev_device_get_syspath);
    return next(device);
}

STANDIN_EXPORT const char* udev_device_get_sysname(struct udev_device* device) {
    if (StandinUdevDevice* ours = Ours(device))
        return ours->sysname.c_str();
    STANDIN_NEXT(udev_device_get_sysname);
    return next(device);
}

STANDIN_EXPORT const char* udev_device_get_subsystem(struct udev_device* device) {
    if (StandinUdevDevice* ours = Ours(device))
        return OrNull(ours->subsystem);
    STANDIN_NEXT(udev_device_get_subsystem);
    return next(device);
}

STANDIN_EXPORT const char* udev_device_get_devtype(struct udev_device* device) {
    if (StandinUdevDevice* ours = Ours(device))
        return OrNull(ours->devtype);
    STANDIN_NEXT(udev_device_get_devtype);
    return next(device);
}

STANDIN_EXPORT const char* udev_device_get_action(struct udev_device* device) {
    if (Ours(device) != nullptr)
        return nullptr; // not from a monitor
    STANDIN_NEXT(udev_device_get_action);
    return next(device);
}

STANDIN_EXPORT const char* udev_device_get_property_value(struct udev_device* device,
                                                          const char* key) {
    if (StandinUdevDevice* ours = Ours(device)) {
        auto found = key != nullptr ? ours->properties.find(key) : ours->properties.end();
        return found != ours->properties.end() ? found->second.c_str() : nullptr;
    }
    STANDIN_NEXT(udev_device_get_property_value);
    return next(device, key);
}

STANDIN_EXPORT const char* udev_device_get_sysattr_value(struct udev_device* device,
                                                         const char* name) {
    if (StandinUdevDevice* ours = Ours(device)) {
        if (name == nullptr)
            return nullptr;
        bool found;
        std::string value = ReadFake(ours->syspath + "/" + name, &found);
        if (!found)
            return nullptr;
        while (!value.empty() && value.back() == '\n') // as libudev gives attribute values
            value.pop_back();
        std::lock_guard<std::mutex> lock(g_mutex);
        return (ours->attributes[name] = value).c_str();
    }
    STANDIN_NEXT(udev_device_get_sysattr_value);
    return next(device, name);
}

STANDIN_EXPORT struct udev_device* udev_device_get_parent(struct udev_device* device) {
    if (StandinUdevDevice* ours = Ours(device)) {
        if (!ours->parent_made) {
            ours->parent_made = true;
            std::string path = ours->syspath;
            while (!ours->parent && path.size() > 1) {
                path.erase(path.rfind('/'));
                ours->parent = MakeDevice(ours->context, path);
            }
            if (ours->parent) {
                std::lock_guard<std::mutex> lock(g_mutex);
                g_devices.insert(ours->parent.get());
            }
        }
        return reinterpret_cast<struct udev_device*>(ours->parent.get());
    }
    STANDIN_NEXT(udev_device_get_parent);
    return next(device);
}

STANDIN_EXPORT struct udev_device*
udev_device_get_parent_with_subsystem_devtype(struct udev_device* device, const char* subsystem,
                                              const char* devtype) {
    if (Ours(device) != nullptr) {
        struct udev_device* level = udev_device_get_parent(device);
        while (level != nullptr) {
            StandinUdevDevice* ours = Ours(level);
            if (subsystem != nullptr && ours->subsystem == subsystem &&
                (devtype == nullptr || ours->devtype == devtype))
                return level;
            level = udev_device_get_parent(level);
        }
        return nullptr;
    }
    STANDIN_NEXT(udev_device_get_parent_with_subsystem_devtype);
    return next(device, subsystem, devtype);
}

STANDIN_EXPORT struct udev* udev_device_get_udev(struct udev_device* device) {
    if (StandinUdevDevice* ours = Ours(device))
        return ours->context;
    STANDIN_NEXT(udev_device_get_udev);
    return next(device);
}
