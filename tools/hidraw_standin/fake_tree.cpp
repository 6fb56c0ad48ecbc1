#include "tools/hidraw_standin/fake_tree.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr const char* kDevicesRoot = "/sys/devices/hidraw-standin";
constexpr const char* kClassDir = "/sys/class/hidraw";

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::string Hex4(unsigned value, bool upper) {
    char text[8];
    std::snprintf(text, sizeof(text), upper ? "%04X" : "%04x", value & 0xFFFFu);
    return text;
}

std::string HexPlain(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof(text), "%x", value & 0xFFFFu);
    return text;
}

std::string DeviceNumbers(unsigned number) {
    return std::to_string(kStandinMajor) + ":" + std::to_string(number);
}

using FakeMap = std::map<std::string, FakeEntry>;

void Add(FakeMap& map, const std::string& path, FakeKind kind, std::string content,
         unsigned number) {
    FakeEntry entry;
    entry.kind = kind;
    entry.content = std::move(content);
    entry.number = number;
    map[path] = std::move(entry);
}

void AddNode(FakeMap& map, const StandinNode& node) {
    const unsigned n = node.number;
    const std::string index = std::to_string(n + 1);
    const VhidHello& hello = node.hello;
    const std::string usb = std::string(kDevicesRoot) + "/usb" + index + "/" + index + "-1";
    const std::string interface = usb + "/" + index + "-1:1.0";
    const std::string hid = interface + "/0003:" + Hex4(hello.vendor_id, true) + ":" +
                            Hex4(hello.product_id, true) + "." + Hex4(n + 1, true);
    const std::string raw = hid + "/hidraw/hidraw" + std::to_string(n);
    const std::string product = HidNameOf(node);
    const std::string usb_product = HexPlain(hello.vendor_id) + "/" + HexPlain(hello.product_id) +
                                    "/" + HexPlain(hello.release);

    Add(map, std::string(kDevicesRoot) + "/usb" + index, FakeKind::Directory, "", n);
    Add(map, usb, FakeKind::Directory, "", n);
    Add(map, usb + "/subsystem", FakeKind::Link, "/sys/bus/usb", n);
    Add(map, usb + "/uevent", FakeKind::File,
        "DEVTYPE=usb_device\nDRIVER=usb\nPRODUCT=" + usb_product + "\nTYPE=0/0/0\n", n);
    Add(map, usb + "/idVendor", FakeKind::File, Hex4(hello.vendor_id, false) + "\n", n);
    Add(map, usb + "/idProduct", FakeKind::File, Hex4(hello.product_id, false) + "\n", n);
    Add(map, usb + "/bcdDevice", FakeKind::File, Hex4(hello.release, false) + "\n", n);
    // The hello carries no maker's name.
    Add(map, usb + "/manufacturer", FakeKind::File, "Virtual HID device\n", n);
    Add(map, usb + "/product", FakeKind::File, product + "\n", n);

    Add(map, interface, FakeKind::Directory, "", n);
    Add(map, interface + "/subsystem", FakeKind::Link, "/sys/bus/usb", n);
    Add(map, interface + "/uevent", FakeKind::File,
        "DEVTYPE=usb_interface\nDRIVER=usbhid\nPRODUCT=" + usb_product + "\nINTERFACE=3/0/0\n", n);
    Add(map, interface + "/bInterfaceNumber", FakeKind::File, "00\n", n);

    Add(map, hid, FakeKind::Directory, "", n);
    Add(map, hid + "/subsystem", FakeKind::Link, "/sys/bus/hid", n);
    Add(map, hid + "/uevent", FakeKind::File,
        "DRIVER=hid-generic\nHID_ID=0003:0000" + Hex4(hello.vendor_id, true) + ":0000" +
            Hex4(hello.product_id, true) + "\nHID_NAME=" + product +
            "\nHID_PHYS=" + HidPhysOf(node) + "\nHID_UNIQ=\nMODALIAS=hid:b0003g0001v0000" +
            Hex4(hello.vendor_id, true) + "p0000" + Hex4(hello.product_id, true) + "\n",
        n);
    Add(map, hid + "/report_descriptor", FakeKind::File,
        std::string(hello.descriptor.begin(), hello.descriptor.end()), n);
    Add(map, hid + "/hidraw", FakeKind::Directory, "", n);

    Add(map, raw, FakeKind::Directory, "", n);
    Add(map, raw + "/subsystem", FakeKind::Link, kClassDir, n);
    Add(map, raw + "/device", FakeKind::Link, hid, n);
    Add(map, raw + "/dev", FakeKind::File, DeviceNumbers(n) + "\n", n);
    Add(map, raw + "/uevent", FakeKind::File,
        "MAJOR=" + std::to_string(kStandinMajor) + "\nMINOR=" + std::to_string(n) +
            "\nDEVNAME=hidraw" + std::to_string(n) + "\n",
        n);
    Add(map, std::string(kClassDir) + "/hidraw" + std::to_string(n), FakeKind::Link, raw, n);
    Add(map, "/sys/dev/char/" + DeviceNumbers(n), FakeKind::Link, raw, n);
    Add(map, NodePath(n), FakeKind::Node, "", n);
}

FakeMap BuildMap() {
    FakeMap map;
    Add(map, kClassDir, FakeKind::Directory, "", 0);
    Add(map, kDevicesRoot, FakeKind::Directory, "", 0);
    for (const StandinNode& node : GreetingNodes())
        AddNode(map, node);
    return map;
}

// Splits an absolute path into its names, with "." and ".." applied; 0 for a relative one.
int SplitPath(const char* path, std::vector<std::string>* names) {
    if (path == nullptr || path[0] != '/')
        return 0;
    names->clear();
    std::string name;
    for (const char* c = path;; ++c) {
        if (*c == '/' || *c == '\0') {
            if (name == "..") {
                if (!names->empty())
                    names->pop_back();
            } else if (!name.empty() && name != ".") {
                names->push_back(name);
            }
            name.clear();
            if (*c == '\0')
                break;
        } else {
            name += *c;
        }
    }
    return 1;
}

} // namespace

bool IsFakeTreeCandidate(const char* path) {
    if (path == nullptr)
        return false;
    const std::string char_prefix = "/sys/dev/char/" + std::to_string(kStandinMajor) + ":";
    return StartsWith(path, "/dev/hidraw") || StartsWith(path, kClassDir) ||
           StartsWith(path, kDevicesRoot) || StartsWith(path, char_prefix.c_str());
}

int LookUpFakePath(const char* path, bool follow_last, FakeEntry* entry, std::string* resolved) {
    std::vector<std::string> names;
    if (!IsFakeTreeCandidate(path) || !SplitPath(path, &names))
        return 0;
    const FakeMap map = BuildMap();
    std::string current;
    for (size_t i = 0; i < names.size(); ++i) {
        current += "/" + names[i];
        auto found = map.find(current);
        const bool last = i + 1 == names.size();
        // Targets are canonical paths of directories or files, so one step resolves a link.
        if (found != map.end() && found->second.kind == FakeKind::Link && (!last || follow_last))
            current = found->second.content;
    }
    if (current.empty())
        current = "/";
    auto found = map.find(current);
    if (found == map.end())
        return 0;
    *entry = found->second;
    *resolved = current;
    return 1;
}

std::vector<std::string> FakeDirectoryNames(const std::string& resolved_dir) {
    std::vector<std::string> names;
    if (resolved_dir == "/dev") {
        for (const StandinNode& node : GreetingNodes())
            names.push_back("hidraw" + std::to_string(node.number));
        return names;
    }
    if (!IsFakeTreeCandidate(resolved_dir.c_str()))
        return names;
    const FakeMap map = BuildMap();
    const std::string prefix = resolved_dir + "/";
    for (const auto& [path, entry] : map) {
        if (path.compare(0, prefix.size(), prefix) == 0 &&
            path.find('/', prefix.size()) == std::string::npos)
            names.push_back(path.substr(prefix.size()));
    }
    return names;
}

std::vector<StandinNode> GreetingNodes() {
    std::vector<StandinNode> greeting;
    for (const StandinNode& listed : RescanNodes()) {
        StandinNode node;
        if (FindNodeWithHello(listed.number, &node))
            greeting.push_back(std::move(node));
    }
    return greeting;
}

std::string HidPhysOf(const StandinNode& node) {
    return "usb-hidraw-standin-" + std::to_string(node.number + 1) + "/input0";
}

std::string HidNameOf(const StandinNode& node) {
    // One line of text, as sysfs attributes and uevent lines are.
    std::string name;
    for (char c : node.hello.product_name)
        name += (c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
    return name;
}
