/*
 * Builds the list of attached HID devices from two sources that share one descriptor check. Hidraw
 * nodes are described by two sysfs files, the uevent for identity and the report descriptor for
 * usage; virtual devices send the same facts over their sockets in a hello. A device that fails a
 * step is skipped without a message, so one bad entry does not cost the others.
 * EnumerateHidDevices joins the two lists.
 */
#include "platform/linux/device_enum.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/hid_descriptor.h"
#include "platform/linux/platform_roots.h"
#include "platform/linux/vhid_client.h"
#include "platform/linux/vhid_protocol.h"

namespace {

constexpr size_t kMaxUeventBytes = 64 * 1024;

// Reads at most limit bytes; 0 when the file cannot be read or is longer.
int ReadSmallFile(const std::string& path, size_t limit, std::string* contents) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    contents->clear();
    char chunk[4096];
    int ok = 1;
    for (;;) {
        ssize_t size = read(fd, chunk, sizeof(chunk));
        if (size < 0 && errno == EINTR)
            continue;
        // Checked before the append, so contents never grows past limit: a file of exactly limit
        // bytes passes, one byte more fails. The negative test comes first because the cast would
        // turn -1 into a huge size. After a failure contents can still hold part of the file.
        if (size < 0 || contents->size() + static_cast<size_t>(size) > limit) {
            ok = 0;
            break;
        }
        if (size == 0)
            break;
        contents->append(chunk, static_cast<size_t>(size));
    }
    close(fd);
    return ok;
}

// "hidraw" followed by 1 to 9 digits: the only names that become paths.
int HidrawNumber(const char* name, long* number) {
    if (std::strncmp(name, "hidraw", 6) != 0)
        return 0;
    const char* digits = name + 6;
    size_t count = std::strlen(digits);
    // Nine digits reach at most 999999999, which fits even a 32-bit long, so strtol cannot
    // overflow.
    if (count == 0 || count > 9)
        return 0;
    for (size_t i = 0; i < count; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return 0;
    }
    *number = std::strtol(digits, nullptr, 10);
    return 1;
}

// Eight hex digits fit in 32 bits, so strtoul cannot overflow. Checking each character first also
// refuses the signs, spaces and 0x prefix that strtoul would accept.
int ParseHex(const std::string& text, unsigned long* value) {
    if (text.empty() || text.size() > 8)
        return 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return 0;
    }
    *value = std::strtoul(text.c_str(), nullptr, 16);
    return 1;
}

// Leaves info as it was when the descriptor does not parse; both callers then drop the device.
void DescribeLayout(const std::vector<uint8_t>& descriptor, HidDeviceInfo* info, int* ok) {
    HidReportLayout layout;
    *ok = ParseHidReportDescriptor(descriptor.data(), descriptor.size(), &layout);
    if (!*ok)
        return;
    info->usage_page = layout.application_usage_page;
    info->usage = layout.application_usage;
    info->is_game_controller = HidIsGameController(layout);
}

} // namespace

// Returns 1 only when a well-formed HID_ID line was found; a malformed one ends the parse with 0
// at once. HID_ID=0003:00001209:00000001 gives vendor 0x1209 and product 0x0001. A missing
// HID_NAME is no failure and leaves name empty.
int ParseHidUevent(const std::string& text, uint16_t* vendor_id, uint16_t* product_id,
                   std::string* name) {
    bool have_id = false;
    size_t start = 0;
    name->clear();
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("HID_ID=", 0) == 0) {
            std::string id = line.substr(7);
            size_t first = id.find(':');
            // Without a first colon, second becomes npos as well, so the one test below catches
            // both cases and the substr calls run only with valid positions.
            size_t second = first == std::string::npos ? first : id.find(':', first + 1);
            unsigned long bus, vendor, product;
            if (second == std::string::npos || !ParseHex(id.substr(0, first), &bus) ||
                !ParseHex(id.substr(first + 1, second - first - 1), &vendor) ||
                !ParseHex(id.substr(second + 1), &product) || vendor > 0xFFFF || product > 0xFFFF)
                return 0;
            *vendor_id = static_cast<uint16_t>(vendor);
            *product_id = static_cast<uint16_t>(product);
            have_id = true;
        } else if (line.rfind("HID_NAME=", 0) == 0) {
            *name = line.substr(9);
        }
    }
    return have_id ? 1 : 0;
}

std::vector<HidDeviceInfo> EnumerateHidrawDevices() {
    std::vector<std::pair<long, HidDeviceInfo>> found;
    const std::string class_dir = SysfsRoot() + "/class/hidraw";
    const std::string dev_root = DevRoot();
    DIR* dir = opendir(class_dir.c_str());
    if (dir == nullptr)
        return {};
    while (struct dirent* entry = readdir(dir)) {
        long number;
        if (!HidrawNumber(entry->d_name, &number))
            continue;
        const std::string device_dir = class_dir + "/" + entry->d_name + "/device";
        HidDeviceInfo info;
        std::string uevent;
        if (!ReadSmallFile(device_dir + "/uevent", kMaxUeventBytes, &uevent) ||
            !ParseHidUevent(uevent, &info.vendor_id, &info.product_id, &info.product_name))
            continue;
        std::string descriptor_text;
        if (!ReadSmallFile(device_dir + "/report_descriptor", HID_MAX_DESCRIPTOR_BYTES,
                           &descriptor_text))
            continue;
        std::vector<uint8_t> descriptor(descriptor_text.begin(), descriptor_text.end());
        int ok;
        DescribeLayout(descriptor, &info, &ok);
        if (!ok)
            continue;
        info.path = dev_root + "/" + entry->d_name;
        struct stat node;
        if (stat(info.path.c_str(), &node) != 0)
            continue; // no node: not attached (or not yet)
        found.emplace_back(number, std::move(info));
    }
    closedir(dir);
    // Ordered by number and not by name, since as text hidraw10 would come before hidraw2.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HidDeviceInfo> devices;
    for (auto& item : found)
        devices.push_back(std::move(item.second));
    return devices;
}

std::vector<HidDeviceInfo> EnumerateVirtualDevices(bool keepConnections) {
    const std::string dir_path = VhidDirectory();
    const unsigned uid = static_cast<unsigned>(getuid());
    if (!VhidCheckDirectory(dir_path, uid))
        return {}; // missing, or not safe: no virtual devices, and nothing said
    DIR* dir = opendir(dir_path.c_str());
    if (dir == nullptr)
        return {};
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name;
        if (VhidParseSocketFileName(entry->d_name, &name))
            names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting here sets the order of the paths and so of the returned
    // list.
    std::sort(names.begin(), names.end());

    std::vector<std::string> paths;
    for (const std::string& name : names) {
        std::string path = VhidSocketPath(dir_path, name);
        // Filtered before the probe, so paths holds just the sockets that get asked. The loop
        // below pairs results with paths by index, so paths must not change in between.
        if (VhidCheckSocket(path, uid))
            paths.push_back(std::move(path));
    }
    // All at once: a device that never sends its hello must not hold up the others, nor cost
    // the window a second for each one.
    std::vector<VhidProbeResult> results =
        VhidCollectHellos(paths, VHID_HELLO_TIMEOUT_MS, keepConnections);

    std::vector<HidDeviceInfo> devices;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!results[i].answered)
            continue;
        const VhidHello& hello = results[i].hello;
        HidDeviceInfo info;
        info.path = paths[i];
        info.vendor_id = hello.vendor_id;
        info.product_id = hello.product_id;
        info.release = hello.release;
        info.product_name = hello.product_name;
        int ok;
        // The descriptor from the hello goes through the same parser as a hidraw one, so a virtual
        // device is classed as a game controller by the same rules.
        DescribeLayout(hello.descriptor, &info, &ok);
        if (ok)
            devices.push_back(std::move(info));
    }
    return devices;
}

// The hidraw devices come first, so a caller that stops at its first match meets them before a
// virtual device with the same IDs.
std::vector<HidDeviceInfo> EnumerateHidDevices(bool keepConnections) {
    std::vector<HidDeviceInfo> devices = EnumerateHidrawDevices();
    std::vector<HidDeviceInfo> virtual_devices = EnumerateVirtualDevices(keepConnections);
    devices.insert(devices.end(), virtual_devices.begin(), virtual_devices.end());
    return devices;
}
