/*
 * Builds and checks what both ends of a virtual device connection must agree on: the socket's
 * path, the bytes of the hello, and the owner and type of the files. VhidSocketPath and
 * VhidParseSocketFileName apply one name rule in opposite directions. VhidEncodeHello and
 * VhidParseHello share a byte layout, so a change to one needs the same change in the other. No
 * state is kept between calls.
 */
#include "platform/linux/vhid_protocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void PutLittleEndian16(std::vector<uint8_t>* out, uint16_t value) {
    out->push_back(static_cast<uint8_t>(value & 0xFF));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

uint16_t GetLittleEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

bool IsNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

} // namespace

std::string VhidDirectoryFor(const char* xdg_runtime_dir, unsigned uid) {
    if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/') {
        std::string dir = xdg_runtime_dir;
        // "/run/x//" becomes "/run/x" and then "/run/x/virtual-hid"; a bare "/" keeps its slash
        // and gives "/virtual-hid".
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        if (dir != "/")
            dir += '/';
        return dir + "virtual-hid";
    }
    return "/tmp/virtual-hid-" + std::to_string(uid);
}

std::string VhidDirectory() {
    return VhidDirectoryFor(std::getenv("XDG_RUNTIME_DIR"), static_cast<unsigned>(getuid()));
}

bool VhidIsValidName(std::string_view name) {
    if (name.empty() || name.size() > VHID_MAX_NAME_LENGTH)
        return false;
    for (char c : name) {
        if (!IsNameCharacter(c))
            return false;
    }
    return true;
}

int VhidParseSocketFileName(std::string_view file_name, std::string* name) {
    std::string_view suffix = VHID_SOCKET_SUFFIX;
    // Using <= turns away a bare ".sock", whose name would be empty, and keeps the subtraction
    // below from wrapping for shorter names.
    if (file_name.size() <= suffix.size() ||
        file_name.substr(file_name.size() - suffix.size()) != suffix)
        return 0;
    std::string_view stem = file_name.substr(0, file_name.size() - suffix.size());
    if (!VhidIsValidName(stem))
        return 0;
    if (name != nullptr)
        name->assign(stem);
    return 1;
}

std::string VhidSocketPath(const std::string& dir, std::string_view name) {
    // A valid name holds no '/', so the result always lies directly in dir; even ".." only gives
    // the plain file name "...sock".
    if (!VhidIsValidName(name))
        return std::string();
    std::string path = dir;
    path += '/';
    path.append(name);
    path += VHID_SOCKET_SUFFIX;
    return path;
}

int VhidEncodeHello(const VhidHello& hello, std::vector<uint8_t>* message) {
    if (message == nullptr || hello.descriptor.empty() ||
        hello.descriptor.size() > VHID_MAX_DESCRIPTOR_SIZE ||
        hello.product_name.size() > VHID_MAX_PRODUCT_NAME)
        return 0;
    message->clear();
    message->reserve(VHID_HELLO_HEADER_SIZE + hello.descriptor.size() + hello.product_name.size());
    message->insert(message->end(), VHID_MAGIC, VHID_MAGIC + 4);
    message->push_back(hello.version);
    message->push_back(hello.bus_type);
    PutLittleEndian16(message, hello.vendor_id);
    PutLittleEndian16(message, hello.product_id);
    PutLittleEndian16(message, hello.release);
    // The size check above caps this at 4096, so the cast to 16 bits loses nothing.
    PutLittleEndian16(message, static_cast<uint16_t>(hello.descriptor.size()));
    message->insert(message->end(), hello.descriptor.begin(), hello.descriptor.end());
    message->insert(message->end(), hello.product_name.begin(), hello.product_name.end());
    return 1;
}

int VhidParseHello(const uint8_t* message, size_t size, VhidHello* hello) {
    if (message == nullptr || hello == nullptr || size < VHID_HELLO_HEADER_SIZE)
        return 0;
    if (std::memcmp(message, VHID_MAGIC, 4) != 0 || message[4] != VHID_PROTOCOL_VERSION)
        return 0;
    // The length sits at offset 12, after the magic (4), version and bus type (1 each) and three
    // 16-bit ids (6).
    size_t descriptor_length = GetLittleEndian16(message + 12);
    // The subtraction cannot wrap, as size was checked against the header first. A 20-byte message
    // has 6 bytes after the header, so a stated length of 7 fails.
    if (descriptor_length == 0 || descriptor_length > VHID_MAX_DESCRIPTOR_SIZE ||
        size - VHID_HELLO_HEADER_SIZE < descriptor_length)
        return 0;
    const uint8_t* descriptor = message + VHID_HELLO_HEADER_SIZE;
    const uint8_t* name = descriptor + descriptor_length;
    // The name has no length field: it is whatever follows the descriptor. The cap counts bytes,
    // so it can split a UTF-8 character.
    size_t name_length = size - VHID_HELLO_HEADER_SIZE - descriptor_length;
    if (name_length > VHID_MAX_PRODUCT_NAME)
        name_length = VHID_MAX_PRODUCT_NAME;

    // Fields are written only once every check has passed, so a rejected message leaves *hello as
    // it was.
    hello->version = message[4];
    hello->bus_type = message[5];
    hello->vendor_id = GetLittleEndian16(message + 6);
    hello->product_id = GetLittleEndian16(message + 8);
    hello->release = GetLittleEndian16(message + 10);
    hello->descriptor.assign(descriptor, descriptor + descriptor_length);
    hello->product_name.assign(reinterpret_cast<const char*>(name), name_length);
    return 1;
}

int VhidCheckDirectory(const std::string& dir, unsigned uid) {
    struct stat info;
    if (lstat(dir.c_str(), &info) != 0)
        return 0;
    // Mode 0700 passes; 0750 leaves 050 under the mask and fails. lstat reports a symbolic link as
    // itself, so S_ISDIR rejects it.
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 077) == 0 ? 1 : 0;
}

int VhidCheckSocket(const std::string& path, unsigned uid) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return 0;
    return S_ISSOCK(info.st_mode) && info.st_uid == uid ? 1 : 0;
}

int VhidCreateDirectory(const std::string& dir) {
    // An existing path is no error yet: it goes through the same check as a new directory. Missing
    // parents are not created.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return 0;
    if (!VhidCheckDirectory(dir, static_cast<unsigned>(getuid()))) {
        // The check can fail on owner or mode without any call having set errno, so it is set
        // here.
        errno = EPERM;
        return 0;
    }
    return 1;
}
