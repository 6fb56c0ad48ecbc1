// The virtual HID device protocol: directory, names, hello, ownership checks.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/vhid_protocol.h"
#include "tests/platform/fake_vhid_device.h"

namespace {

// A runtime directory counts only when it is an absolute path. Unset, empty and relative values
// fall back to /tmp, where the uid in the name keeps users apart. A trailing slash is not doubled,
// so "/" gives "/virtual-hid".
TEST(VhidDirectory, ResolvesFromRuntimeDirOrTmp) {
    struct Case {
        const char* xdg;
        unsigned uid;
        const char* expected;
    };
    const Case cases[] = {
        {"/run/user/1000", 1000, "/run/user/1000/virtual-hid"},
        {"/run/user/1000/", 1000, "/run/user/1000/virtual-hid"},
        {nullptr, 1000, "/tmp/virtual-hid-1000"},
        {"", 42, "/tmp/virtual-hid-42"},
        {"relative/dir", 7, "/tmp/virtual-hid-7"},
        {"/", 0, "/virtual-hid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg != nullptr ? c.xdg : "(unset)");
        EXPECT_EQ(VhidDirectoryFor(c.xdg, c.uid), c.expected);
    }
}

// A valid name is 1 to 64 letters, digits, dots, underscores or hyphens before ".sock". The rows
// sit on both edges: 64 characters pass and 65 fail, as does an empty stem.
TEST(VhidNames, OnlyTheAllowedCharactersAndLengths) {
    struct Case {
        std::string file_name;
        bool valid;
    };
    // The last row gives its length, 10, because a plain literal would end at the NUL. The string
    // would then be just "nul" and be refused for its missing suffix instead of for the NUL.
    const Case cases[] = {
        {"talvek-throttle.sock", true},
        {"A.b_C-9.sock", true},
        {std::string(64, 'x') + ".sock", true},
        {std::string(65, 'x') + ".sock", false},
        {".sock", false},
        {"throttle", false},
        {"throttle.sock.bak", false},
        {"../evil.sock", false},
        {"sub/dir.sock", false},
        {"sp ace.sock", false},
        {"uml\xC3\xA4ut.sock", false},
        {std::string("nul\0x.sock", 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name);
        std::string name;
        EXPECT_EQ(VhidParseSocketFileName(c.file_name, &name), c.valid ? 1 : 0);
        if (c.valid) {
            // Parsing strips the suffix and VhidSocketPath() puts it back, so the two must stay
            // inverses of each other.
            EXPECT_EQ(name + ".sock", c.file_name);
            EXPECT_EQ(VhidSocketPath("/d", name), "/d/" + c.file_name);
        }
    }
    // The path builder checks the name itself, so one that never went through the parser cannot
    // climb out of the directory. An empty string reports the refusal.
    EXPECT_EQ(VhidSocketPath("/d", "../x"), "");
}

// The two bytes of each id differ, so a swapped byte order shows. The name holds 10 characters in
// 14 bytes of UTF-8, so a size counted in characters shows too. The bus type is left at its
// default.
VhidHello SampleHello() {
    VhidHello hello;
    hello.vendor_id = 0x1209;
    hello.product_id = 0xBEEF;
    hello.release = 0x0107;
    hello.descriptor = JoystickDescriptor(2, 63, 1, 63);
    hello.product_name = "Ostrel \xE2\x80\x9CT\xE2\x80\x9D";
    return hello;
}

TEST(VhidHello, EncodesLittleEndianAndParsesBack) {
    VhidHello hello = SampleHello();
    std::vector<uint8_t> message;
    ASSERT_EQ(VhidEncodeHello(hello, &message), 1);
    ASSERT_EQ(message.size(), 14 + hello.descriptor.size() + hello.product_name.size());
    // Magic at 0, version at 4, bus type at 5, then vendor, product, release and descriptor length
    // as two bytes each, low byte first: 0x1209 becomes 09 12. The closing 0 is the high byte of
    // the length and holds only while the sample descriptor is shorter than 256 bytes.
    const std::vector<uint8_t> header = {'V',
                                         'H',
                                         'I',
                                         'D',
                                         1,
                                         3,
                                         0x09,
                                         0x12,
                                         0xEF,
                                         0xBE,
                                         0x07,
                                         0x01,
                                         static_cast<uint8_t>(hello.descriptor.size()),
                                         0};
    EXPECT_EQ(std::vector<uint8_t>(message.begin(), message.begin() + 14), header);

    VhidHello parsed;
    ASSERT_EQ(VhidParseHello(message.data(), message.size(), &parsed), 1);
    EXPECT_EQ(parsed.vendor_id, hello.vendor_id);
    EXPECT_EQ(parsed.product_id, hello.product_id);
    EXPECT_EQ(parsed.release, hello.release);
    EXPECT_EQ(parsed.bus_type, VHID_BUS_USB);
    EXPECT_EQ(parsed.descriptor, hello.descriptor);
    EXPECT_EQ(parsed.product_name, hello.product_name);

    // The header has no length for the name: it is whatever follows the descriptor, possibly
    // nothing. Both output objects are used again, so this also shows that encoding replaces the
    // old message and parsing replaces the old name.
    hello.product_name.clear();
    ASSERT_EQ(VhidEncodeHello(hello, &message), 1);
    ASSERT_EQ(VhidParseHello(message.data(), message.size(), &parsed), 1);
    EXPECT_EQ(parsed.product_name, "");
}

TEST(VhidHello, MalformedMessagesAreRefused) {
    std::vector<uint8_t> good;
    ASSERT_EQ(VhidEncodeHello(SampleHello(), &good), 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> message;
    };
    // Works on a copy, so each row differs from the good message only by its own damage.
    auto with = [&](size_t offset, uint8_t value) {
        std::vector<uint8_t> m = good;
        m[offset] = value;
        return m;
    };
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
    // Bytes 01 10 read as 0x1001, which is 4097. The body is padded to that full length, so the
    // message is not too short and only the 4096 limit can refuse it.
    std::vector<uint8_t> descriptor_too_long = cut(14);
    descriptor_too_long[12] = 0x01;
    descriptor_too_long[13] = 0x10; // 4097
    descriptor_too_long.resize(14 + 4097, 0);
    const Case cases[] = {
        {"empty", {}},
        {"header cut short", cut(13)},
        {"wrong magic", with(0, 'X')},
        {"version 2", with(4, 2)},
        {"descriptor length 0",
         [&] {
             // Both length bytes have to be cleared for the length to be zero whatever the size of
             // the sample descriptor.
             auto m = with(12, 0);
             m[13] = 0;
             return m;
         }()},
        {"descriptor runs past the message", cut(14 + 5)},
        {"descriptor longer than 4096", descriptor_too_long},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VhidHello parsed;
        EXPECT_EQ(VhidParseHello(c.message.data(), c.message.size(), &parsed), 0);
    }

    // The encoder keeps the same bounds as the parser: a descriptor has 1 to 4096 bytes.
    VhidHello bad = SampleHello();
    std::vector<uint8_t> message;
    bad.descriptor.clear();
    EXPECT_EQ(VhidEncodeHello(bad, &message), 0);
    bad.descriptor.assign(4097, 0);
    EXPECT_EQ(VhidEncodeHello(bad, &message), 0);
}

class OwnershipChecks : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/talvek-vhid-own-XXXXXX";
        // mkdtemp() writes the final name over the X's, so the pattern has to be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string root_;
    mode_t umask_ = 0;
};

TEST_F(OwnershipChecks, DirectoryMustBeRealOwnedAndPrivate) {
    const unsigned uid = static_cast<unsigned>(getuid());
    const std::string private_dir = root_ + "/private";
    const std::string group_dir = root_ + "/group";
    const std::string other_dir = root_ + "/other";
    const std::string link = root_ + "/link";
    const std::string file = root_ + "/file";
    ASSERT_EQ(mkdir(private_dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(group_dir.c_str(), 0700), 0);
    // The umask narrows the mode given to mkdir() but not the one given to chmod(). With mkdir()
    // alone, a umask of 077 would turn 0750 into 0700 and the row would describe a private
    // directory.
    ASSERT_EQ(chmod(group_dir.c_str(), 0750), 0);
    ASSERT_EQ(mkdir(other_dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(other_dir.c_str(), 0701), 0);
    // The link leads to the directory that passes, so being a link is the only ground for refusing
    // it.
    ASSERT_EQ(symlink(private_dir.c_str(), link.c_str()), 0);
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);

    struct Case {
        std::string path;
        unsigned uid;
        int ok;
    };
    const Case cases[] = {
        {private_dir, uid, 1},
        {group_dir, uid, 0},
        {other_dir, uid, 0},
        {link, uid, 0},
        {file, uid, 0},
        {root_ + "/missing", uid, 0},
        {private_dir, uid + 1, 0}, // someone else's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(VhidCheckDirectory(c.path, c.uid), c.ok);
    }
}

TEST_F(OwnershipChecks, OnlyOwnSocketsThatAreNoLinks) {
    const unsigned uid = static_cast<unsigned>(getuid());
    const std::string socket_path = root_ + "/dev.sock";
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket_path.c_str());
    // bind() creates the socket file, and that is enough here: the check accepts it with nobody
    // listening.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string link = root_ + "/link.sock";
    ASSERT_EQ(symlink(socket_path.c_str(), link.c_str()), 0);
    const std::string file = root_ + "/file.sock";
    FILE* f = fopen(file.c_str(), "w");
    fclose(f);

    EXPECT_EQ(VhidCheckSocket(socket_path, uid), 1);
    EXPECT_EQ(VhidCheckSocket(socket_path, uid + 1), 0);
    EXPECT_EQ(VhidCheckSocket(link, uid), 0);
    EXPECT_EQ(VhidCheckSocket(file, uid), 0);
    close(fd);
}

TEST_F(OwnershipChecks, DeviceSideCreatesAPrivateDirectoryAndRefusesAnUnsafeOne) {
    const std::string dir = root_ + "/virtual-hid";
    // With the umask at 0, nothing but VhidCreateDirectory() itself can bring the mode down to
    // 0700. The umask belongs to the whole process, so it is put back at once, and the call
    // between is an EXPECT because a failed ASSERT would return before that.
    umask_ = umask(0);
    EXPECT_EQ(VhidCreateDirectory(dir), 1);
    umask(umask_);
    struct stat info;
    ASSERT_EQ(lstat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(VhidCreateDirectory(dir), 1); // already there and fine

    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(VhidCreateDirectory(dir), 0);
    const std::string link = root_ + "/link";
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    // The target is made private again first, so that the refusal below is down to the link and
    // not to the mode 0755.
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    EXPECT_EQ(VhidCreateDirectory(link), 0);
}

} // namespace
