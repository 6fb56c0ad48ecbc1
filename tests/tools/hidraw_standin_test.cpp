// The hidraw stand-in, held to the kernel's hidraw documentation: the node and its sysfs entry,
// one report per read() and write(), the ioctls, poll(), unplug and plug, the inotify events of
// /dev and the libudev calls. The program runs itself again with the stand-in preloaded.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/platform/fake_vhid_device.h"

namespace {

// An upper limit for things that are expected to happen. poll() returns as soon as they do, so
// only a failing test waits this long.
constexpr int kGenerousWaitMs = 20000;

// The tests below spell these values out again as text, for example "1209", "0107" and
// "PRODUCT=1209/1/107", and count the bytes of the name, so a change here has to be made there as
// well.
VhidHello StickHello(std::vector<uint8_t> descriptor) {
    VhidHello hello;
    hello.vendor_id = 0x1209;
    hello.product_id = 0x0001;
    hello.release = 0x0107;
    hello.descriptor = std::move(descriptor);
    hello.product_name = "Test stick";
    return hello;
}

// Goes through opendir() and readdir(), which a preloaded library can answer in place of libc. A
// directory that cannot be opened gives an empty list, the same as one without entries.
std::vector<std::string> ListDirectory(const char* path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path);
    if (dir == nullptr)
        return names;
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

bool Lists(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Reads to the end of the stream instead of asking for a size first, since files under /proc
// report a size of 0. A file that cannot be opened gives an empty string, so the caller's
// comparison fails with no exception thrown.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Whether poll() says fd is readable within timeout_ms.
bool Readable(int fd, int timeout_ms) {
    struct pollfd watch = {fd, POLLIN, 0};
    // poll() also returns 1 when only an error or hangup is set, so the POLLIN bit is checked as
    // well. A timeout of 0 asks without waiting.
    return poll(&watch, 1, timeout_ms) == 1 && (watch.revents & POLLIN) != 0;
}

// Each test plugs in a fake device whose socket lies in the runtime directory and then uses
// /dev/hidraw0 with ordinary system calls. Members are destroyed in reverse order, so device_ has
// to stay below runtime_: the device then goes while its directory is still there.
class HidrawStandin : public ::testing::Test {
protected:
    void Plug(std::vector<uint8_t> descriptor) {
        // The new device is built before the assignment destroys the old one, and both would have
        // the name "stick". A test that plugs in a second time therefore resets device_ first.
        device_ = std::make_unique<FakeVhidDevice>(runtime_.device_dir(), "stick",
                                                   StickHello(std::move(descriptor)));
        ASSERT_EQ(device_->Start(), 1);
    }

    ScopedRuntimeDir runtime_;
    std::unique_ptr<FakeVhidDevice> device_;
};

TEST_F(HidrawStandin, TheDeviceIsANodeWithItsSysfsEntryAndItsSocketIsNotListed) {
    Plug(JoystickDescriptor(1, 8, 2, 8));
    EXPECT_TRUE(Lists(ListDirectory("/dev"), "hidraw0"));
    EXPECT_TRUE(Lists(ListDirectory("/sys/class/hidraw"), "hidraw0"));
    EXPECT_TRUE(ListDirectory(runtime_.device_dir().c_str()).empty());

    struct stat node;
    ASSERT_EQ(stat("/dev/hidraw0", &node), 0);
    EXPECT_TRUE(S_ISCHR(node.st_mode));
    // The same major:minor pair has to appear in three places: the node's st_rdev, the "dev" file
    // and the name of the entry under /sys/dev/char.
    const std::string numbers =
        std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
    EXPECT_EQ(ReadText("/sys/class/hidraw/hidraw0/dev"), numbers + "\n");
    char subsystem[PATH_MAX] = {};
    // readlink() writes no terminating NUL. The zeroed buffer and the byte held back from the size
    // supply it.
    ASSERT_GT(readlink(("/sys/dev/char/" + numbers + "/subsystem").c_str(), subsystem,
                       sizeof(subsystem) - 1),
              0);
    EXPECT_STREQ(std::strrchr(subsystem, '/'), "/hidraw");

    const std::string uevent = ReadText("/sys/class/hidraw/hidraw0/device/uevent");
    // Bus, vendor and product in hex, padded to 4, 8 and 8 digits; bus 3 is USB.
    EXPECT_NE(uevent.find("HID_ID=0003:00001209:00000001\n"), std::string::npos) << uevent;
    EXPECT_NE(uevent.find("HID_NAME=Test stick\n"), std::string::npos) << uevent;
    EXPECT_NE(uevent.find("/input0\n"), std::string::npos) << uevent;
    // The descriptor is binary and may contain zero bytes, so the expected string is built from
    // iterators, which do not stop at a NUL.
    const std::vector<uint8_t> descriptor = JoystickDescriptor(1, 8, 2, 8);
    EXPECT_EQ(ReadText("/sys/class/hidraw/hidraw0/device/report_descriptor"),
              std::string(descriptor.begin(), descriptor.end()));

    // The usb_device two levels above the hid device, as usbhid places it.
    char* hid = realpath("/sys/class/hidraw/hidraw0/device", nullptr);
    ASSERT_NE(hid, nullptr);
    // The links are resolved before "/../.." is added, so the two steps up start from the real
    // place of the hid device.
    const std::string usb = std::string(hid) + "/../..";
    std::free(hid);
    EXPECT_EQ(ReadText(usb + "/idVendor"), "1209\n");
    EXPECT_EQ(ReadText(usb + "/idProduct"), "0001\n");
    EXPECT_EQ(ReadText(usb + "/bcdDevice"), "0107\n");
    EXPECT_EQ(ReadText(usb + "/product"), "Test stick\n");
    EXPECT_FALSE(ReadText(usb + "/manufacturer").empty());
    // The attribute files pad to four hex digits, but PRODUCT drops leading zeros: 0x0001 is
    // "0001" in idProduct and "1" here, and 0x0107 becomes "107".
    EXPECT_NE(ReadText(usb + "/uevent").find("PRODUCT=1209/1/107\n"), std::string::npos);
}

TEST_F(HidrawStandin, TheIoctlsDescribeTheDevice) {
    Plug(JoystickDescriptor(1, 8, 2, 8));
    int fd = open("/dev/hidraw0", O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    struct stat node;
    ASSERT_EQ(fstat(fd, &node), 0);
    EXPECT_TRUE(S_ISCHR(node.st_mode));

    const std::vector<uint8_t> expected = JoystickDescriptor(1, 8, 2, 8);
    int size = 0;
    ASSERT_EQ(ioctl(fd, HIDIOCGRDESCSIZE, &size), 0);
    EXPECT_EQ(size, static_cast<int>(expected.size()));
    struct hidraw_report_descriptor descriptor = {};
    // The caller says in size how many bytes it wants, so HIDIOCGRDESCSIZE has to come first. A
    // size above HID_MAX_DESCRIPTOR_SIZE is refused further down.
    descriptor.size = static_cast<__u32>(size);
    ASSERT_EQ(ioctl(fd, HIDIOCGRDESC, &descriptor), 0);
    EXPECT_EQ(std::vector<uint8_t>(descriptor.value, descriptor.value + size), expected);
    descriptor.size = HID_MAX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(ioctl(fd, HIDIOCGRDESC, &descriptor), -1);

    struct hidraw_devinfo info = {};
    ASSERT_EQ(ioctl(fd, HIDIOCGRAWINFO, &info), 0);
    EXPECT_EQ(info.bustype, 3u); // BUS_USB
    // The struct keeps the ids as signed 16-bit numbers. Without the cast, an id from 0x8000 up
    // would compare as negative.
    EXPECT_EQ(static_cast<uint16_t>(info.vendor), 0x1209);
    EXPECT_EQ(static_cast<uint16_t>(info.product), 0x0001);

    char text[64];
    // The result is the number of bytes copied with the terminating NUL: 10 for "Test stick" plus
    // 1.
    EXPECT_EQ(ioctl(fd, HIDIOCGRAWNAME(sizeof(text)), text), 11);
    EXPECT_STREQ(text, "Test stick");
    EXPECT_GT(ioctl(fd, HIDIOCGRAWPHYS(sizeof(text)), text), 0);
    EXPECT_NE(std::strstr(text, "/input0"), nullptr);

    // No feature reports in the descriptor: asking for one fails, as does an input device's
    // request.
    uint8_t feature[9] = {1};
    errno = 0;
    EXPECT_EQ(ioctl(fd, HIDIOCGFEATURE(sizeof(feature)), feature), -1);
    EXPECT_NE(errno, 0);
    unsigned long bits = 0;
    EXPECT_EQ(ioctl(fd, EVIOCGBIT(0, sizeof(bits)), &bits), -1);
    close(fd);
}

// One report per read() and write(), with the report number byte exactly when the
// descriptor numbers its reports.
TEST_F(HidrawStandin, ReportsPassOneAtATime) {
    // What is written starts with a report number in both rows, 0 standing for unnumbered reports.
    // What the device sends has that byte only when reports are numbered, so the rows send 9 and 8
    // bytes but both write 9.
    struct Case {
        uint8_t input_id;
        uint8_t output_id;
        std::vector<uint8_t> sent_by_device;
        std::vector<uint8_t> written;
    };
    const Case cases[] = {
        {1, 2, {1, 10, 11, 12, 13, 14, 15, 16, 17}, {2, 20, 21, 22, 23, 24, 25, 26, 27}},
        {0, 0, {10, 11, 12, 13, 14, 15, 16, 17}, {0, 20, 21, 22, 23, 24, 25, 26, 27}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input_id != 0 ? "numbered reports" : "unnumbered reports");
        Plug(JoystickDescriptor(c.input_id, 8, c.output_id, 8));
        // Non-blocking, so that reading with nothing queued gives EAGAIN at once; a blocking read
        // would hang the test here.
        int fd = open("/dev/hidraw0", O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        // Waits until the device side has counted the connection made by this open, before any
        // report is sent over it.
        ASSERT_EQ(device_->WaitForConnectionCount(1), 1);
        uint8_t buffer[64];
        EXPECT_FALSE(Readable(fd, 0));
        EXPECT_EQ(read(fd, buffer, sizeof(buffer)), -1);
        EXPECT_EQ(errno, EAGAIN);

        // Two reports are sent before the first read. The buffer has room for both, so a read that
        // ran them together would return 18 bytes in the first row instead of 9.
        device_->SendReport(c.sent_by_device);
        device_->SendReport(c.sent_by_device);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(Readable(fd, kGenerousWaitMs));
            ssize_t size = read(fd, buffer, sizeof(buffer));
            ASSERT_EQ(size, static_cast<ssize_t>(c.sent_by_device.size()));
            EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + size), c.sent_by_device);
        }
        // A smaller buffer gets the first bytes of one report, and that report is used up.
        device_->SendReport(c.sent_by_device);
        ASSERT_TRUE(Readable(fd, kGenerousWaitMs));
        EXPECT_EQ(read(fd, buffer, 3), 3);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3),
                  std::vector<uint8_t>(c.sent_by_device.begin(), c.sent_by_device.begin() + 3));
        // Nothing is expected here, so the wait always runs its full time and is kept short. It
        // gives leftover bytes of the cut report a chance to show up.
        EXPECT_FALSE(Readable(fd, 100));

        ASSERT_EQ(write(fd, c.written.data(), c.written.size()),
                  static_cast<ssize_t>(c.written.size()));
        // The device gets the bytes exactly as written, in the second row with the leading 0 still
        // in front.
        EXPECT_EQ(device_->WaitForOutputReports(1), std::vector<std::vector<uint8_t>>{c.written});
        EXPECT_EQ(write(fd, c.written.data(), 1), -1); // shorter than a report number and data
        EXPECT_EQ(errno, EINVAL);
        close(fd);
        // Removes the device before the next row plugs in its own, which is again opened as
        // hidraw0.
        device_.reset();
    }
}

TEST_F(HidrawStandin, UnplugFailsPendingAndLaterIoAndAPlugBringsANewNode) {
    Plug(JoystickDescriptor(1, 8, 2, 8));
    int fd = open("/dev/hidraw0", O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);

    ssize_t pending_result = 0;
    int pending_error = 0;
    // The read may start before or after the unplug; it has to fail with EIO either way, so no
    // timing is needed. errno belongs to each thread and is therefore saved inside this one, and
    // the results are looked at only after join().
    std::thread pending([&] {
        uint8_t buffer[64];
        pending_result = read(fd, buffer, sizeof(buffer)); // blocks: nothing was sent
        pending_error = errno;
    });
    device_->Unplug();
    pending.join();
    EXPECT_EQ(pending_result, -1);
    EXPECT_EQ(pending_error, EIO);

    // Begins with output report number 2, and 9 bytes are written below: the number and 8 bytes of
    // data. The write is well formed, so its ENODEV comes from the unplug and not from the length.
    // Reading after an unplug gives EIO instead.
    uint8_t buffer[64] = {2, 1};
    EXPECT_EQ(read(fd, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(write(fd, buffer, 9), -1);
    EXPECT_EQ(errno, ENODEV);
    int size = 0;
    EXPECT_EQ(ioctl(fd, HIDIOCGRDESCSIZE, &size), -1);
    EXPECT_EQ(errno, ENODEV);
    close(fd);

    EXPECT_FALSE(Lists(ListDirectory("/dev"), "hidraw0"));
    struct stat node;
    EXPECT_EQ(stat("/dev/hidraw0", &node), -1);
    EXPECT_EQ(open("/dev/hidraw0", O_RDWR), -1);

    device_.reset();
    Plug(JoystickDescriptor(1, 8, 2, 8));
    EXPECT_TRUE(Lists(ListDirectory("/dev"), "hidraw0"));
    fd = open("/dev/hidraw0", O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(device_->WaitForConnectionCount(1), 1);
    device_->SendReport({1, 1, 2, 3, 4, 5, 6, 7, 8});
    // This descriptor blocks, so the read itself waits for the report: 1 number byte and 8 of
    // data.
    EXPECT_EQ(read(fd, buffer, sizeof(buffer)), 9);
    close(fd);
}

// flock on a node is one lock per node, whichever descriptor takes it, as on a kernel node
// (each open of a stand-in node is a socket of its own, whose flocks would never meet). It goes
// with an unlock or the close of the descriptor that holds it, /proc/locks names the node, and
// the node of a device plugged in again has a lock of its own.
TEST_F(HidrawStandin, AFlockOnANodeIsOneLockPerNode) {
    Plug(JoystickDescriptor(1, 8, 2, 8));
    const int first = open("/dev/hidraw0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(first, 0) << std::strerror(errno);
    const int second = open("/dev/hidraw0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(second, 0) << std::strerror(errno);

    EXPECT_EQ(flock(first, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    errno = 0;
    EXPECT_EQ(flock(second, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    // A shared lock is refused as well while another descriptor holds the exclusive one.
    EXPECT_EQ(flock(second, LOCK_SH | LOCK_NB), -1);
    EXPECT_EQ(flock(first, LOCK_EX | LOCK_NB), 0) << "the holder may take it again";

    // The kernel's list names the node's device and inode, with this process as the holder.
    struct stat node;
    ASSERT_EQ(fstat(first, &node), 0);
    char name[64];
    // /proc/locks writes the device as two hex numbers and the inode in decimal. The space at the
    // end matters: without it, inode 12 would also be found in a line for inode 123.
    snprintf(name, sizeof name, " %02x:%02x:%llu ", major(node.st_dev), minor(node.st_dev),
             static_cast<unsigned long long>(node.st_ino));
    const std::string locks = ReadText("/proc/locks");
    const std::string held = "FLOCK  ADVISORY  WRITE " + std::to_string(getpid()) + name;
    EXPECT_NE(locks.find(held), std::string::npos) << held << " in\n" << locks;

    EXPECT_EQ(flock(first, LOCK_UN), 0);
    EXPECT_EQ(flock(second, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    // The roles are now reversed: second holds the lock, and first cannot get even a shared one.
    EXPECT_EQ(flock(first, LOCK_SH | LOCK_NB), -1);
    close(second);
    EXPECT_EQ(flock(first, LOCK_EX | LOCK_NB), 0) << "the close let it go";

    // Other files lock as ever.
    const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    close(other);

    // Unplugged with the lock held and plugged in again: a new node, free to lock.
    device_->Unplug();
    device_.reset();
    Plug(JoystickDescriptor(1, 8, 2, 8));
    const int again = open("/dev/hidraw0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(again, 0) << std::strerror(errno);
    // The descriptor named first is still open and took the old node's lock again above, yet this
    // succeeds, because the new node does not share that lock.
    EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    close(again);
    close(first);
}

TEST_F(HidrawStandin, AWatchOnDevSeesNodesComeAndGo) {
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // inotify reports only what happens after the watch is added, so this has to come before
    // Plug().
    const int wd = inotify_add_watch(watch, "/dev", IN_CREATE | IN_DELETE);
    ASSERT_GE(wd, 0);

    // Waits for the next event whose name starts with "hidraw" and passes over other changes in
    // /dev. It returns false on a timeout or a failed read. The name follows the fixed part of the
    // event and is padded with NULs up to len, so strnlen() finds where it really ends.
    auto next_event = [&](uint32_t* mask, std::string* name) {
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            if (!Readable(watch, kGenerousWaitMs))
                return false;
            ssize_t size = read(watch, buffer, sizeof(buffer));
            if (size <= 0)
                return false;
            struct inotify_event event;
            std::memcpy(&event, buffer, sizeof(event));
            // Skips events that are not from this watch, such as the queue overflow event, whose
            // wd is -1.
            if (event.wd != wd)
                continue;
            *mask = event.mask;
            *name = std::string(buffer + sizeof(event), strnlen(buffer + sizeof(event), event.len));
            if (name->rfind("hidraw", 0) == 0)
                return true;
        }
    };
    uint32_t mask = 0;
    std::string name;
    Plug(JoystickDescriptor(1, 8, 2, 8));
    ASSERT_TRUE(next_event(&mask, &name));
    EXPECT_TRUE(mask & IN_CREATE);
    EXPECT_EQ(name, "hidraw0");
    device_->Unplug();
    ASSERT_TRUE(next_event(&mask, &name));
    EXPECT_TRUE(mask & IN_DELETE);
    EXPECT_EQ(name, "hidraw0");
    close(watch);
}

// libudev's calls, reached as the program would reach them: by name, from the process.
TEST_F(HidrawStandin, LibudevAnswersForTheNodeAndItsParents) {
    Plug(JoystickDescriptor(1, 8, 2, 8));
    using NewFromSyspath = void* (*)(void*, const char*);
    using GetText = const char* (*)(void*);
    using GetAttribute = const char* (*)(void*, const char*);
    using GetParent = void* (*)(void*, const char*, const char*);
    using Unref = void* (*)(void*);
    // RTLD_DEFAULT searches the libraries loaded in the process, preloaded ones included, so the
    // test needs no libudev header and uses void* for its opaque types. A call that is not found
    // comes back null, which is why they are all checked before the first is used.
    auto new_device =
        reinterpret_cast<NewFromSyspath>(dlsym(RTLD_DEFAULT, "udev_device_new_from_syspath"));
    auto devnode = reinterpret_cast<GetText>(dlsym(RTLD_DEFAULT, "udev_device_get_devnode"));
    auto subsystem = reinterpret_cast<GetText>(dlsym(RTLD_DEFAULT, "udev_device_get_subsystem"));
    auto attribute =
        reinterpret_cast<GetAttribute>(dlsym(RTLD_DEFAULT, "udev_device_get_sysattr_value"));
    auto parent = reinterpret_cast<GetParent>(
        dlsym(RTLD_DEFAULT, "udev_device_get_parent_with_subsystem_devtype"));
    auto unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "udev_device_unref"));
    ASSERT_TRUE(new_device && devnode && subsystem && attribute && parent && unref);

    char* syspath = realpath("/sys/class/hidraw/hidraw0", nullptr);
    ASSERT_NE(syspath, nullptr);
    void* node = new_device(nullptr, syspath);
    std::free(syspath);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(devnode(node), "/dev/hidraw0");
    EXPECT_STREQ(subsystem(node), "hidraw");
    void* hid = parent(node, "hid", nullptr);
    ASSERT_NE(hid, nullptr);
    const char* uevent = attribute(hid, "uevent");
    ASSERT_NE(uevent, nullptr);
    EXPECT_NE(std::strstr(uevent, "HID_ID=0003:00001209:00000001"), nullptr);
    void* usb = parent(node, "usb", "usb_device");
    ASSERT_NE(usb, nullptr);
    // The library gives values without the newline that ends the sysfs file: "1209" here, "1209\n"
    // when the file is read.
    EXPECT_STREQ(attribute(usb, "idVendor"), "1209");
    EXPECT_STREQ(attribute(usb, "bcdDevice"), "0107");
    EXPECT_NE(std::strstr(attribute(usb, "uevent"), "PRODUCT=1209/1/107"), nullptr);
    // In libudev a parent is borrowed from its child and takes no reference of its own. Releasing
    // the node is therefore enough, and hid and usb must not be used afterwards.
    unref(node);
}

} // namespace

int main(int argc, char** argv) {
    // The stand-in must be in place before the first call it answers: run again with it.
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, HIDRAW_STANDIN_LIBRARY) == nullptr) {
        setenv("LD_PRELOAD", HIDRAW_STANDIN_LIBRARY, 1);
        // Passes argv on untouched, so options such as a test filter reach the second run. This
        // has to come before InitGoogleTest(), which removes the options it knows. execv() returns
        // only when it fails, hence the exit status 1.
        execv("/proc/self/exe", argv);
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
