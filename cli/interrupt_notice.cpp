#include "cli/interrupt_notice.h"

#include <atomic>
#include <cstring>

#include "common/printable_text.h"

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
std::atomic<int> notedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written by signal handlers");
static_assert(std::atomic<size_t>::is_always_lock_free, "read by signal handlers");

} // namespace

void SetInterruptNotice(const std::string& text) {
    noticeLength = 0; // the handler sees no half-copied text
    if (text.empty()) {
        return;
    }
    // Paths and names in it come from outside: nothing may reach the terminal as a control.
    const std::string line = "talvek-cli: " + PrintableText(text) + "\n";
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

void NoteInterrupt(int signalNumber) {
    int none = 0;
    notedSignal.compare_exchange_strong(none, signalNumber);
}

int NotedInterrupt() {
    return notedSignal.load();
}

int InterruptedExitStatus(int signalNumber) {
    return 128 + signalNumber;
}
