#pragma once
// Writing a file's whole content on POSIX systems, for the backups and talvek-cli's dumps.

#include <sys/types.h>

#include <string>

// Writes all of `content` to `fd` and flushes it to the disk; a short write is a failure, with
// errno saying why (EIO when the system took no byte without an error).
bool WriteWholeAndSync(int fd, const std::string& content);

// A new file that gets its name only once it is written whole and on the disk. Until then it has
// none (O_TMPFILE), so a write cut short by a signal or a limit (SIGXFSZ, SIGINT, a kill) leaves
// nothing that a listing could take for a whole file, and no temporary file. Where the file
// system cannot make a file without a name, a hidden temporary name in the same folder stands
// in, removed on every failure. Move-only; the destructor removes what was not named.
class UnnamedFile {
public:
    UnnamedFile() = default;
    ~UnnamedFile();
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;

    // Writes `content` into a new file in `folder` with exactly `mode`. 1, or 0 with errno. A
    // write past the file size limit fails with EFBIG instead of ending the program.
    int Write(const std::string& folder, const std::string& content, mode_t mode);
    // Gives the file `name` in its folder, never replacing a file: 0 with errno EEXIST when the
    // name is taken.
    int Name(const std::string& name);
    // Puts the file in place of `name` in its folder, replacing what is there (a rename, so
    // `name` itself is replaced, never followed).
    int Replace(const std::string& name);

private:
    void Discard();
    int m_folder = -1;
    int m_fd = -1;
    std::string m_temporaryName; // empty while the file has no name
};
