// DirectInput discovery over a fake sysfs tree and virtual HID devices.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/device_enum.h"
#include "platform/linux/platform_testing.h"
#include "platform/throttle_platform.h"
#include "tests/platform/fake_vhid_device.h"

namespace {

namespace fs = std::filesystem;

// SetUp turns one of these into a directory under sys/class/hidraw, with the uevent and descriptor
// as files in its device directory. With has_dev_node false the entry exists in sysfs but has no
// file under dev.
struct FakeHidraw {
    std::string node; // hidrawN
    std::string uevent;
    std::vector<uint8_t> descriptor;
    bool has_dev_node;
};

// Descriptor of hidraw1, which must turn up when all classes are asked for but not among the game
// controllers.
const std::vector<uint8_t> kKeyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x75,
                                        0x08, 0x95, 0x08, 0x81, 0x02, 0xC0};

struct Found {
    std::string product_name;
    DWORD vid_pid;
    std::string path;
};

// Travels through EnumDevices as the untyped context pointer. direct_input must be set before the
// enumeration, because the callback creates devices with it; the default limit is far above what
// the fixture offers, so the list then runs to its end.
struct EnumContext {
    IDirectInput8A* direct_input = nullptr;
    std::vector<Found> found;
    size_t stop_after = 1000;
};

// Opens each reported device just long enough to read its ids and path, then releases it and keeps
// plain copies in the context.
BOOL CALLBACK CollectDevice(LPCDIDEVICEINSTANCEA instance, LPVOID context_pointer) {
    auto* context = static_cast<EnumContext*>(context_pointer);
    IDirectInputDevice8A* device = nullptr;
    // A device that cannot be created is passed over without a failure here, so it shows up as a
    // smaller count in the test.
    if (context->direct_input->CreateDevice(instance->guidInstance, &device, NULL) != DI_OK)
        return DIENUM_CONTINUE;
    Found found;
    found.product_name = instance->tszProductName;
    DIPROPDWORD vid_pid;
    vid_pid.diph.dwSize = sizeof(DIPROPDWORD);
    vid_pid.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    vid_pid.diph.dwObj = 0;
    vid_pid.diph.dwHow = DIPH_DEVICE;
    DIPROPGUIDANDPATH path;
    // Clears dwObj, which is not set below, and leaves the path empty and terminated until
    // GetProperty fills it.
    ZeroMemory(&path, sizeof(path));
    path.diph.dwSize = sizeof(DIPROPGUIDANDPATH);
    path.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    path.diph.dwHow = DIPH_DEVICE;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
    // return a BOOL.
    EXPECT_EQ(device->GetProperty(DIPROP_VIDPID, &vid_pid.diph), DI_OK);
    EXPECT_EQ(device->GetProperty(DIPROP_GUIDANDPATH, &path.diph), DI_OK);
    EXPECT_TRUE(path.guidClass == GUID_DEVINTERFACE_HID);
    found.vid_pid = vid_pid.dwData;
    // Keeps the low byte of each wide character, which is exact for the ASCII paths used here. The
    // MAX_PATH bound ends the loop even without a terminator.
    for (int i = 0; i < MAX_PATH && path.wszPath[i] != 0; ++i)
        found.path += static_cast<char>(path.wszPath[i] & 0xFF);
    device->Release();
    context->found.push_back(found);
    // The device is stored before the count is compared, so a limit of 1 stops right after the
    // first device.
    return context->found.size() >= context->stop_after ? DIENUM_STOP : DIENUM_CONTINUE;
}

// Gives each test a fresh fake tree with seven hidraw entries plus one running virtual device. Of
// these, hidraw0, hidraw10 and the virtual device are the game controllers that discovery should
// list.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(runtime_.runtime_dir()) / "fake";
        // Besides the two good controllers and the keyboard, each entry has one defect that must
        // keep it off the list: a cut-off descriptor, no dev node, no HID_ID, or a name without a
        // number.
        const std::vector<FakeHidraw> nodes = {
            {"hidraw0",
             "DRIVER=hid-generic\nHID_ID=0003:00001209:00000001\nHID_NAME=Corvix Ostrel\n",
             JoystickDescriptor(2, 63, 1, 63), true},
            {"hidraw1", "HID_ID=0003:0000046D:0000C31C\nHID_NAME=Keyboard\n", kKeyboard, true},
            {"hidraw2",
             "HID_ID=0003:00001209:00000001\nHID_NAME=Broken\n",
             {0x05, 0x01, 0xA1},
             true},
            {"hidraw3", "HID_ID=0003:00001209:00000001\nHID_NAME=No node\n",
             JoystickDescriptor(0, 4, 0, 0), false},
            {"hidraw10", "HID_ID=0003:0000ABCD:00001234\nHID_NAME=Pad\n",
             JoystickDescriptor(0, 4, 0, 0), true},
            {"hidraw11", "HID_NAME=No id\n", JoystickDescriptor(0, 4, 0, 0), true},
            {"hidrawX", "HID_ID=0003:00001209:00000001\nHID_NAME=Bad name\n",
             JoystickDescriptor(0, 4, 0, 0), true},
        };
        for (const FakeHidraw& node : nodes) {
            fs::path device = root_ / "sys/class/hidraw" / node.node / "device";
            fs::create_directories(device);
            // The stream is a temporary, so the file is flushed and closed at the end of the
            // statement, before any enumeration can read it.
            std::ofstream(device / "uevent") << node.uevent;
            std::ofstream(device / "report_descriptor", std::ios::binary)
                .write(reinterpret_cast<const char*>(node.descriptor.data()),
                       static_cast<std::streamsize>(node.descriptor.size()));
            fs::create_directories(root_ / "dev");
            if (node.has_dev_node)
                std::ofstream(root_ / "dev" / node.node) << "";
        }
        PlatformSetTestRoots((root_ / "sys").c_str(), (root_ / "dev").c_str());

        // Same vendor and product id as hidraw0, so only the name and path tell the two apart in
        // the results.
        VhidHello hello;
        hello.vendor_id = 0x1209;
        hello.product_id = 0x0001;
        hello.descriptor = JoystickDescriptor(2, 63, 1, 63);
        hello.product_name = "Virtual Ostrel";
        virtual_ = std::make_unique<FakeVhidDevice>(runtime_.device_dir(), "throttle", hello);
        ASSERT_EQ(virtual_->Start(), 1);
    }
    // Runs before the fixture's members are destroyed, so the roots are reset while runtime_ still
    // exists.
    void TearDown() override { PlatformSetTestRoots(nullptr, nullptr); }

    // Creates a new DirectInput object for each call, so each list comes from an enumeration of
    // its own and not from an earlier object.
    std::vector<Found> Enumerate(DWORD device_class, size_t stop_after = 1000) {
        EnumContext context;
        context.stop_after = stop_after;
        void* created = nullptr;
        EXPECT_EQ(DirectInput8Create(GetModuleHandleA(NULL), DIRECTINPUT_VERSION,
                                     IID_IDirectInput8A, &created, NULL),
                  DI_OK);
        context.direct_input = static_cast<IDirectInput8A*>(created);
        // The EXPECT above does not end the function, so this keeps a failed creation from
        // becoming a null dereference.
        if (context.direct_input == nullptr)
            return {};
        context.direct_input->EnumDevices(device_class, CollectDevice, &context,
                                          DIEDFL_ATTACHEDONLY);
        context.direct_input->Release();
        return context.found;
    }

    // Declared first, so it is destroyed last: the virtual device, whose socket lies in this
    // directory, goes before it.
    ScopedRuntimeDir runtime_;
    fs::path root_;
    std::unique_ptr<FakeVhidDevice> virtual_;
};

TEST_F(Discovery, ListsGameControllersInOrderWithIdsAndPaths) {
    std::vector<Found> found = Enumerate(DI8DEVCLASS_GAMECTRL);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].product_name, "Corvix Ostrel");
    EXPECT_EQ(found[0].vid_pid, 0x00011209u); // vendor low, product high
    EXPECT_EQ(found[0].path, (root_ / "dev/hidraw0").string());
    EXPECT_EQ(found[1].product_name, "Pad");
    // Product 0x1234 in the high half and vendor 0xABCD in the low half give 0x1234ABCD.
    EXPECT_EQ(found[1].vid_pid, 0x1234ABCDu);
    EXPECT_EQ(found[1].path, (root_ / "dev/hidraw10").string());
    EXPECT_EQ(found[2].product_name, "Virtual Ostrel");
    EXPECT_EQ(found[2].vid_pid, 0x00011209u);
    EXPECT_EQ(found[2].path, virtual_->path());

    // Every HID device, the keyboard too, when all classes are asked for.
    EXPECT_EQ(Enumerate(DI8DEVCLASS_ALL).size(), 4u);
    EXPECT_EQ(Enumerate(DI8DEVCLASS_KEYBOARD).size(), 0u);
}

// Three controllers would match, but the callback returns DIENUM_STOP once its list holds one, so
// a longer list means the return value was ignored.
TEST_F(Discovery, StopsWhenTheCallbackSaysSo) {
    EXPECT_EQ(Enumerate(DI8DEVCLASS_GAMECTRL, 1).size(), 1u);
}

TEST_F(Discovery, VirtualDevicesNeedASafeDirectoryAndOwnValidSockets) {
    // Entries the host must pass over: a bad name, a stale socket nobody listens on, a
    // device that never says hello, and a regular file.
    FakeVhidDevice bad_name(runtime_.device_dir(), "ok", VhidHello());
    std::string stale = runtime_.device_dir() + "/stale.sock";
    int stale_fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", stale.c_str());
    // Binding creates the socket file, but without a listen call a connection to it is refused.
    ASSERT_EQ(bind(stale_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    std::string silent = runtime_.device_dir() + "/silent.sock";
    int silent_fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", silent.c_str());
    ASSERT_EQ(bind(silent_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The kernel completes connections into the backlog without an accept, so a client connects
    // here and then waits for a hello that never comes.
    ASSERT_EQ(listen(silent_fd, 4), 0);
    std::ofstream(runtime_.device_dir() + "/file.sock") << "not a socket";
    // Renaming leaves the running device and its socket intact, so only the space in the name can
    // rule it out. Renaming it back below must bring the count to one.
    fs::rename(virtual_->path(), runtime_.device_dir() + "/has space.sock");

    EXPECT_EQ(EnumerateVirtualDevices().size(), 0u);
    fs::rename(runtime_.device_dir() + "/has space.sock", virtual_->path());
    ASSERT_EQ(EnumerateVirtualDevices().size(), 1u);

    // A directory that others may enter is not used at all.
    ASSERT_EQ(chmod(runtime_.device_dir().c_str(), 0755), 0);
    EXPECT_EQ(EnumerateVirtualDevices().size(), 0u);
    // Opening by path must be refused as well, not only listing, even though the device itself is
    // still running.
    HANDLE handle = CreateFileA(virtual_->path().c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, NULL);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(chmod(runtime_.device_dir().c_str(), 0700), 0);
    close(stale_fd);
    close(silent_fd);
}

// Devices that accept the connection but never say hello are asked together with the others,
// so they cost discovery one shared wait, not a second each; a device that says hello late
// but within the protocol's second is still found.
TEST_F(Discovery, SilentVirtualDevicesDoNotHoldUpTheOthers) {
    VhidHello hello;
    hello.vendor_id = 0x1209;
    hello.product_id = 0x0001;
    hello.descriptor = JoystickDescriptor(2, 63, 1, 63);
    std::vector<std::unique_ptr<FakeVhidDevice>> silent;
    // With the fixture's device and the slow one this makes ten sockets, of which only two ever
    // say hello.
    for (int i = 0; i < 8; ++i) {
        silent.push_back(std::make_unique<FakeVhidDevice>(runtime_.device_dir(),
                                                          "silent" + std::to_string(i), hello));
        silent.back()->SetHelloDelayMs(-1);
        ASSERT_EQ(silent.back()->Start(), 1);
    }
    hello.product_name = "Slow";
    FakeVhidDevice slow(runtime_.device_dir(), "slow", hello);
    slow.SetHelloDelayMs(400);
    ASSERT_EQ(slow.Start(), 1);

    const DWORD start = timeGetTime();
    std::vector<HidDeviceInfo> found = EnumerateVirtualDevices();
    // Unsigned subtraction gives the right span even if the millisecond counter wraps between the
    // two readings.
    const DWORD took = timeGetTime() - start;

    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, slow.path()); // name order: "slow" before "throttle"
    EXPECT_EQ(found[0].product_name, "Slow");
    EXPECT_EQ(found[1].path, virtual_->path());
    // One at a time this takes over 8 s; together about one. Generous for a loaded machine.
    EXPECT_LT(took, 3000u);
    EXPECT_GE(took, 400u) << "the slow device's hello was waited for";
}

// Only the two hidraw controllers remain after the unplug.
TEST_F(Discovery, UnpluggedVirtualDeviceIsNoLongerListed) {
    ASSERT_EQ(Enumerate(DI8DEVCLASS_GAMECTRL).size(), 3u);
    virtual_->Unplug();
    EXPECT_EQ(Enumerate(DI8DEVCLASS_GAMECTRL).size(), 2u);
}

TEST_F(Discovery, PropertyQueriesCheckTheirHeaders) {
    void* created = nullptr;
    ASSERT_EQ(
        DirectInput8Create(GetModuleHandleA(NULL), 0x0800, IID_IDirectInput8A, &created, NULL),
        DI_OK);
    auto* direct_input = static_cast<IDirectInput8A*>(created);
    // The callback is a plain function pointer, so the lambda cannot capture anything and its
    // result goes through this struct.
    struct First {
        GUID instance;
        bool seen;
    } first = {{}, false};
    direct_input->EnumDevices(
        DI8DEVCLASS_GAMECTRL,
        [](LPCDIDEVICEINSTANCEA instance, LPVOID context) -> BOOL {
            auto* f = static_cast<First*>(context);
            f->instance = instance->guidInstance;
            f->seen = true;
            return DIENUM_STOP;
        },
        &first, DIEDFL_ATTACHEDONLY);
    ASSERT_TRUE(first.seen);
    IDirectInputDevice8A* device = nullptr;
    ASSERT_EQ(direct_input->CreateDevice(first.instance, &device, NULL), DI_OK);

    // Everything but dwSize is valid, so the refusal must come from the size not matching a DWORD
    // property.
    DIPROPDWORD wrong_size = {};
    wrong_size.diph.dwSize = sizeof(DIPROPGUIDANDPATH);
    wrong_size.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    wrong_size.diph.dwHow = DIPH_DEVICE;
    EXPECT_NE(device->GetProperty(DIPROP_VIDPID, &wrong_size.diph), DI_OK);
    // The buffer really is the large struct and only its stated size is small, so a wrongful write
    // would land in wszPath, where the check below sees it.
    DIPROPGUIDANDPATH short_path = {};
    short_path.diph.dwSize = sizeof(DIPROPDWORD); // would let the path overrun a DIPROPDWORD
    short_path.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    short_path.diph.dwHow = DIPH_DEVICE;
    EXPECT_NE(device->GetProperty(DIPROP_GUIDANDPATH, &short_path.diph), DI_OK);
    EXPECT_EQ(short_path.wszPath[0], 0);
    EXPECT_NE(device->GetProperty(DIPROP_VIDPID, nullptr), DI_OK);
    device->Release();

    GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Cleared so that the check below shows the failed call left no device behind.
    device = nullptr;
    EXPECT_NE(direct_input->CreateDevice(unknown, &device, NULL), DI_OK);
    EXPECT_EQ(device, nullptr);
    direct_input->Release();

    created = nullptr;
    EXPECT_NE(
        DirectInput8Create(GetModuleHandleA(NULL), 0x0700, IID_IDirectInput8A, &created, NULL),
        DI_OK);
    // The version is good here and only the module handle is missing. The null check that follows
    // covers both refused calls.
    EXPECT_NE(DirectInput8Create(NULL, 0x0800, IID_IDirectInput8A, &created, NULL), DI_OK);
    EXPECT_EQ(created, nullptr);
}

// Points the fake sysfs at a real character device as if it were a hidraw node.
void MarkAsHidraw(const fs::path& sysfs, const char* node) {
    struct stat info;
    ASSERT_EQ(stat(node, &info), 0);
    // Entries are named by device number, so a node with major 1 and minor 3 gets dev/char/1:3.
    fs::path link =
        sysfs / "dev/char" /
        (std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev)));
    fs::create_directories(link);
    // The target resolves from the directory holding the link: three steps up from dev/char/1:3 is
    // the sysfs root, where SetUp has made class/hidraw.
    fs::create_symlink("../../../class/hidraw", link / "subsystem");
}

HANDLE OpenForIo(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, NULL);
}

// The null device can be opened by anyone, so marking it as hidraw leaves the HID queries as the
// step that must fail.
TEST_F(Discovery, NodeThatAnswersNoHidQueriesIsAFailedOpen) {
    MarkAsHidraw(root_ / "sys", "/dev/null");
    EXPECT_EQ(OpenForIo("/dev/null"), INVALID_HANDLE_VALUE);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

TEST_F(Discovery, NodeWithoutPermissionIsAFailedOpen) {
    // Permission bits do not stop root, so the refusal could not be provoked.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may open every node";
    // Which nodes exist and who may open them differs between machines, so the first character
    // device that denies read and write access is taken.
    const char* candidates[] = {"/dev/console", "/dev/kmsg", "/dev/cpu_dma_latency", "/dev/fuse"};
    const char* node = nullptr;
    for (const char* candidate : candidates) {
        struct stat info;
        if (stat(candidate, &info) == 0 && S_ISCHR(info.st_mode) &&
            access(candidate, R_OK | W_OK) != 0) {
            node = candidate;
            break;
        }
    }
    if (node == nullptr)
        GTEST_SKIP() << "no character device here that this user may not open";
    MarkAsHidraw(root_ / "sys", node);
    EXPECT_EQ(OpenForIo(node), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Needs no fixture, since the parser works on a string alone. The second good case has the lines
// in the other order, lower-case digits and no final line feed.
TEST(HidUevent, ParsesIdAndName) {
    struct Case {
        std::string text;
        int ok;
        uint16_t vendor;
        uint16_t product;
        std::string name;
    };
    const Case cases[] = {
        {"HID_ID=0003:00001209:00000001\nHID_NAME=Corvix Ostrel\n", 1, 0x1209, 0x0001,
         "Corvix Ostrel"},
        {"HID_NAME=x\nHID_ID=0005:0000abcd:0000EF01", 1, 0xABCD, 0xEF01, "x"},
        {"HID_NAME=only a name\n", 0, 0, 0, ""},
        {"HID_ID=0003:00011209:00000001\n", 0, 0, 0, ""}, // vendor beyond 16 bits
        {"HID_ID=0003:zz:00000001\n", 0, 0, 0, ""},
        {"HID_ID=0003\n", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // All cases share the same assertion lines, so the text is added to show which one failed.
        SCOPED_TRACE(c.text);
        uint16_t vendor = 0, product = 0;
        std::string name;
        ASSERT_EQ(ParseHidUevent(c.text, &vendor, &product, &name), c.ok);
        // The outputs are compared only after success; what a failed parse leaves in them is not
        // tested.
        if (c.ok) {
            EXPECT_EQ(vendor, c.vendor);
            EXPECT_EQ(product, c.product);
            EXPECT_EQ(name, c.name);
        }
    }
}

} // namespace
