#include "common/file_write_posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

bool WriteWholeAndSync(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t written = write(fd, content.data() + done, content.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return fsync(fd) == 0;
}

namespace {

// Holds off every signal in this thread while a file is made and named: a signal then cannot
// end the program between the steps. The SIGXFSZ that a write past the size limit raises is
// taken back before the mask is restored; the write itself fails with EFBIG.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &m_old);
        sigset_t pending;
        m_sizePendingBefore = sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
    }
    ~SignalsHeld() {
        const int savedErrno = errno;
        sigset_t pending;
        if (!m_sizePendingBefore && sigpending(&pending) == 0 &&
            sigismember(&pending, SIGXFSZ) == 1) {
            sigset_t size;
            sigemptyset(&size);
            sigaddset(&size, SIGXFSZ);
            const struct timespec now = {0, 0};
            sigtimedwait(&size, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
        errno = savedErrno;
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_old;
    bool m_sizePendingBefore = false;
};

// A name no listing takes for anything of ours: ".talvek-" and six random characters.
std::string HiddenTemporaryName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned seed = static_cast<unsigned>(now.tv_nsec) ^ static_cast<unsigned>(getpid() << 16);
    std::string name = ".talvek-";
    for (int i = 0; i < 6; ++i)
        name += letters[rand_r(&seed) % (sizeof letters - 1)];
    return name;
}

// Gives the unnamed file open as `fd` the name `name` in `folder`.
int LinkUnnamed(int fd, int folder, const std::string& name) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 1;
    // Without /proc, the direct form, which needs privilege.
    return errno == ENOENT && linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

} // namespace

UnnamedFile::~UnnamedFile() {
    Discard();
}

void UnnamedFile::Discard() {
    if (!m_temporaryName.empty() && m_folder >= 0)
        unlinkat(m_folder, m_temporaryName.c_str(), 0);
    m_temporaryName.clear();
    if (m_fd >= 0)
        close(m_fd);
    if (m_folder >= 0)
        close(m_folder);
    m_fd = -1;
    m_folder = -1;
}

int UnnamedFile::Write(const std::string& folder, const std::string& content, mode_t mode) {
    Discard();
    SignalsHeld held;
    m_folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return 0;
    m_fd = openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (m_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return 0;
    // A file system without unnamed files: a hidden name, claimed with O_EXCL.
    for (int attempt = 0; m_fd < 0 && attempt < 100; ++attempt) {
        m_temporaryName = HiddenTemporaryName();
        m_fd = openat(m_folder, m_temporaryName.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            const int savedErrno = errno;
            m_temporaryName.clear();
            if (savedErrno != EEXIST) {
                errno = savedErrno;
                return 0;
            }
        }
    }
    if (m_fd < 0)
        return 0;
    if (fchmod(m_fd, mode) != 0 || !WriteWholeAndSync(m_fd, content)) {
        const int savedErrno = errno;
        Discard();
        errno = savedErrno;
        return 0;
    }
    return 1;
}

int UnnamedFile::Name(const std::string& name) {
    if (m_fd < 0) {
        errno = EBADF;
        return 0;
    }
    SignalsHeld held;
    int linked;
    if (m_temporaryName.empty()) {
        linked = LinkUnnamed(m_fd, m_folder, name);
    } else {
        linked = linkat(m_folder, m_temporaryName.c_str(), m_folder, name.c_str(), 0) == 0;
        if (linked) {
            unlinkat(m_folder, m_temporaryName.c_str(), 0);
            m_temporaryName.clear();
        }
    }
    if (!linked)
        return 0;
    fsync(m_folder);
    const int savedErrno = errno;
    Discard();
    errno = savedErrno;
    return 1;
}

int UnnamedFile::Replace(const std::string& name) {
    if (m_fd < 0) {
        errno = EBADF;
        return 0;
    }
    SignalsHeld held;
    // A rename needs a name to move: the file gets a hidden one for that moment, with every
    // signal held off in between.
    if (m_temporaryName.empty()) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string hidden = HiddenTemporaryName();
            if (LinkUnnamed(m_fd, m_folder, hidden)) {
                m_temporaryName = hidden;
                break;
            }
            if (errno != EEXIST)
                return 0;
        }
        if (m_temporaryName.empty())
            return 0;
    }
    if (renameat(m_folder, m_temporaryName.c_str(), m_folder, name.c_str()) != 0) {
        const int savedErrno = errno;
        Discard();
        errno = savedErrno;
        return 0;
    }
    m_temporaryName.clear();
    fsync(m_folder);
    Discard();
    return 1;
}
