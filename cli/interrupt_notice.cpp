#include "cli/interrupt_notice.h"

#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#define TALVEK_WRITE_STDERR(data, size) _write(2, data, static_cast<unsigned>(size))
#else
#include <unistd.h>
#define TALVEK_WRITE_STDERR(data, size) write(2, data, size)
#endif

namespace {

// Backup paths are short; a longer notice is cut, never overrun.
constexpr size_t NOTICE_CAPACITY = 4096;
char notice[NOTICE_CAPACITY];
std::atomic<size_t> noticeLength{0};

} // namespace

void SetInterruptNotice(const std::string& text) {
    noticeLength = 0; // the handler sees no half-copied text
    if (text.empty()) {
        return;
    }
    const std::string line = "talvek-cli: " + text + "\n";
    const size_t length = line.size() < NOTICE_CAPACITY ? line.size() : NOTICE_CAPACITY;
    std::memcpy(notice, line.data(), length);
    noticeLength = length;
}

void WriteInterruptNotice() {
    const size_t length = noticeLength.load();
    size_t written = 0;
    while (written < length) {
        const auto n = TALVEK_WRITE_STDERR(notice + written, length - written);
        if (n <= 0) {
            return;
        }
        written += static_cast<size_t>(n);
    }
}
