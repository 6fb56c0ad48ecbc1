#pragma once
// Writing a file's whole content on POSIX systems, for the backups and talvek-cli's dumps.

#include <string>

// Writes all of `content` to `fd` and flushes it to the disk; a short write is a failure, with
// errno saying why (EIO when the system took no byte without an error).
bool WriteWholeAndSync(int fd, const std::string& content);
