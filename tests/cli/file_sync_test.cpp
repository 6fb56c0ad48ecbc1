// A backup or dump is on the disk only once fsync said so. This program is linked with
// --wrap=fsync and --wrap=write, so the tests see every fsync the code makes and can make one
// fail as a full or failing disk would, or have a write interrupted by a signal; and with
// --wrap=openat and --wrap=linkat, so they can stand for a file system that makes no unnamed
// files or a system without /proc, or make a link fail; and with --wrap=open, --wrap=fstat and
// --wrap=fdopendir, so that a folder that passed its checks can still fail to be listed.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/backup_store.h"
#include "common/file_write_posix.h"
#include "tests/cli/temp_dir.h"
#include "tests/support/process_use.h"

extern "C" int __real_fsync(int fd);
extern "C" ssize_t __real_write(int fd, const void* data, size_t count);
extern "C" int __real_openat(int folder, const char* path, int flags, ...);
extern "C" int __real_linkat(int fromFolder, const char* from, int toFolder, const char* to,
                             int flags);
extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __real_fstat(int fd, struct stat* info);
extern "C" DIR* __real_fdopendir(int fd);

namespace {

struct SyncCall {
    int fd;
    off_t sizeAtSync; // what the file held when it was flushed
    bool folder;      // a folder, flushed for the names in it
};
std::vector<SyncCall> g_syncs;
int g_failWith = 0;                 // errno for fsync to fail with; 0: pass through
int g_interruptedWrites = 0;        // how many writes fail with EINTR before they pass through
int g_emptyWrites = 0;              // then how many writes take nothing and return 0
int g_oneByteWrites = 0;            // then how many writes take only their first byte
int g_unnamedRefusedWith = 0;       // errno for an unnamed file (O_TMPFILE) to fail with; 0: made
bool g_noProc = false;              // links from /proc/self/fd/N fail with ENOENT, as without /proc
bool g_unprivileged = false;        // a direct link of an open file fails, as without privilege
std::vector<mode_t> g_createdModes; // the mode of every file made under a new name, in order
int g_hiddenNamesTaken = 0;         // how many new names are found taken (EEXIST) first
int g_newNamesFailWith = 0;         // then errno for every new name to fail with; 0: made
int g_linkFailsWith = 0;            // errno for every link to fail with; 0: pass through
int g_linkNamesTaken = 0;           // how many links first find their new name taken (EEXIST)
// One step of listing a folder fails, with its errno.
enum class ListingStep { None, Open, Fstat, Fdopendir };
ListingStep g_failingListingStep = ListingStep::None;
int g_listingFailsWith = 0;
bool g_watchSignals = false;       // note at each write, flush and link whether signals are held
std::vector<bool> g_signalsHeldAt; // for each such call: every signal that ends a program held

// Whether this thread holds off every signal that ends a program by default, the size limit's
// included, as a file is made and named.
void NoteWhetherSignalsAreHeld() {
    if (!g_watchSignals)
        return;
    sigset_t held;
    pthread_sigmask(SIG_BLOCK, nullptr, &held);
    bool all = true;
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGALRM, SIGXFSZ})
        all = all && sigismember(&held, signal) == 1;
    g_signalsHeldAt.push_back(all);
}

// What a wrapped call that fails returns: -1, with errno set as the system would set it.
int Refuse(int error) {
    errno = error;
    return -1;
}

// The mode an open call passes after its flags: only a call that may create a file passes one.
mode_t ModeArgument(int flags, va_list rest) {
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? static_cast<mode_t>(va_arg(rest, int)) : 0;
}

} // namespace

extern "C" int __wrap_open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = ModeArgument(flags, rest);
    va_end(rest);
    if (g_failingListingStep == ListingStep::Open && (flags & O_DIRECTORY) != 0) {
        return Refuse(g_listingFailsWith);
    }
    return __real_open(path, flags, mode);
}

extern "C" int __wrap_fstat(int fd, struct stat* info) {
    const int result = __real_fstat(fd, info);
    if (result == 0 && g_failingListingStep == ListingStep::Fstat && S_ISDIR(info->st_mode)) {
        return Refuse(g_listingFailsWith);
    }
    return result;
}

extern "C" DIR* __wrap_fdopendir(int fd) {
    if (g_failingListingStep == ListingStep::Fdopendir) {
        errno = g_listingFailsWith;
        return nullptr;
    }
    return __real_fdopendir(fd);
}

extern "C" int __wrap_openat(int folder, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = ModeArgument(flags, rest);
    va_end(rest);
    if ((flags & O_TMPFILE) == O_TMPFILE && g_unnamedRefusedWith != 0) {
        return Refuse(g_unnamedRefusedWith);
    }
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        g_createdModes.push_back(mode);
        if (g_hiddenNamesTaken > 0) {
            --g_hiddenNamesTaken;
            return Refuse(EEXIST);
        }
        if (g_newNamesFailWith != 0) {
            return Refuse(g_newNamesFailWith);
        }
    }
    return __real_openat(folder, path, flags, mode);
}

extern "C" int __wrap_linkat(int fromFolder, const char* from, int toFolder, const char* to,
                             int flags) {
    NoteWhetherSignalsAreHeld();
    if (g_noProc && std::strncmp(from, "/proc/", 6) == 0) {
        return Refuse(ENOENT);
    }
    if (g_unprivileged && (flags & AT_EMPTY_PATH) != 0) {
        return Refuse(ENOENT);
    }
    if (g_linkNamesTaken > 0) {
        --g_linkNamesTaken;
        return Refuse(EEXIST);
    }
    if (g_linkFailsWith != 0) {
        return Refuse(g_linkFailsWith);
    }
    return __real_linkat(fromFolder, from, toFolder, to, flags);
}

extern "C" ssize_t __wrap_write(int fd, const void* data, size_t count) {
    NoteWhetherSignalsAreHeld();
    if (g_interruptedWrites > 0) {
        --g_interruptedWrites;
        return Refuse(EINTR);
    }
    if (g_emptyWrites > 0) {
        --g_emptyWrites;
        return 0; // errno untouched, as a successful call leaves it
    }
    if (g_oneByteWrites > 0 && count > 1) {
        --g_oneByteWrites;
        return __real_write(fd, data, 1);
    }
    return __real_write(fd, data, count);
}

extern "C" int __wrap_fsync(int fd) {
    NoteWhetherSignalsAreHeld();
    struct stat info = {};
    fstat(fd, &info);
    g_syncs.push_back({fd, info.st_size, S_ISDIR(info.st_mode)});
    if (g_failWith != 0) {
        return Refuse(g_failWith);
    }
    return __real_fsync(fd);
}

namespace {

class FileSync : public ::testing::Test {
protected:
    void SetUp() override {
        g_syncs.clear();
        g_failWith = 0;
    }
    void TearDown() override {
        g_failWith = 0;
        g_interruptedWrites = 0;
        g_emptyWrites = 0;
        g_oneByteWrites = 0;
        g_unnamedRefusedWith = 0;
        g_noProc = false;
        g_unprivileged = false;
        g_createdModes.clear();
        g_hiddenNamesTaken = 0;
        g_newNamesFailWith = 0;
        g_linkFailsWith = 0;
        g_linkNamesTaken = 0;
        g_failingListingStep = ListingStep::None;
        g_watchSignals = false;
        g_signalsHeldAt.clear();
    }
    TempDir m_temp;
};

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Content(const std::string& path) {
    std::string content;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "(none)";
    char buffer[256];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, got);
    fclose(file);
    return content;
}

using Listing = std::vector<std::string>;

TEST_F(FileSync, WholeWriteIsFlushedOnceAfterItsLastByte) {
    const std::string path = m_temp / "whole.txt";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const std::string content(5000, 'x');
    EXPECT_TRUE(WriteWholeAndSync(fd, content));
    close(fd);
    ASSERT_EQ(g_syncs.size(), 1u);
    EXPECT_EQ(g_syncs[0].fd, fd);
    EXPECT_EQ(g_syncs[0].sizeAtSync, 5000);
}

// A signal that interrupts a write before it wrote anything costs a retry, not the file.
TEST_F(FileSync, InterruptedWritesAreTriedAgain) {
    const std::string path = m_temp / "interrupted.txt";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    g_interruptedWrites = 2;
    EXPECT_TRUE(WriteWholeAndSync(fd, "TrimCenDZ = 1;\n"));
    close(fd);
    EXPECT_EQ(g_interruptedWrites, 0);
    EXPECT_EQ(std::filesystem::file_size(path), 15u);
}

// Writes that take part of what they were given are carried on from where they stopped; a
// write that takes nothing (right after an interrupted one, so errno still says EINTR) fails the
// file with EIO and nothing is flushed.
TEST_F(FileSync, ShortWritesGoOnAndAWriteThatTakesNothingFails) {
    const std::string path = m_temp / "short.txt";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    g_oneByteWrites = 3;
    EXPECT_TRUE(WriteWholeAndSync(fd, "TrimCenDZ = 1;\n"));
    close(fd);
    EXPECT_EQ(g_oneByteWrites, 0);
    EXPECT_EQ(std::filesystem::file_size(path), 15u);

    const std::string empty = m_temp / "empty.txt";
    fd = open(empty.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    g_syncs.clear();
    g_interruptedWrites = 1;
    g_emptyWrites = 1;
    EXPECT_FALSE(WriteWholeAndSync(fd, "TrimCenDZ = 1;\n"));
    EXPECT_EQ(errno, EIO);
    close(fd);
    EXPECT_EQ(g_emptyWrites, 0);
    EXPECT_TRUE(g_syncs.empty());
}

// A SIGXFSZ that was already waiting when a backup was made stays for its owner: only one the
// backup's own writes raised is taken back.
TEST_F(FileSync, ASizeSignalWaitingBeforeABackupIsLeftWaiting) {
    sigset_t size, old;
    sigemptyset(&size);
    sigaddset(&size, SIGXFSZ);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &size, &old), 0);
    ASSERT_EQ(pthread_kill(pthread_self(), SIGXFSZ), 0);

    CalibrationRecord record = CalibrationRecordStartState();
    std::string path, error;
    const int saved = SaveBackupFile(m_temp / "backups", record, 1797456600, &path, &error);
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    const bool stillWaiting = sigismember(&pending, SIGXFSZ) == 1;
    const struct timespec now = {0, 0};
    while (sigtimedwait(&size, nullptr, &now) == SIGXFSZ) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    EXPECT_EQ(saved, 1) << error;
    EXPECT_TRUE(stillWaiting);
}

// A signal cannot end the program between writing a file and naming it: every signal is held
// off through the write, the flushes and the naming, and the thread's mask is as it was after.
TEST_F(FileSync, NoSignalIsTakenWhileAFileIsWrittenAndNamed) {
    sigset_t before, after;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &before), 0);
    ASSERT_EQ(sigismember(&before, SIGINT), 0);
    g_watchSignals = true;
    {
        UnnamedFile file;
        ASSERT_EQ(file.Write(m_temp.path(), "first\n", 0600), 1);
        ASSERT_EQ(file.Name("first.txt"), 1);
    }
    {
        UnnamedFile file;
        ASSERT_EQ(file.Write(m_temp.path(), "second\n", 0600), 1);
        ASSERT_EQ(file.Replace("first.txt"), 1);
    }
    g_watchSignals = false;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &after), 0);

    // Two writes and two file flushes, a link, a link and a rename's folder flushes.
    EXPECT_GE(g_signalsHeldAt.size(), 6u);
    EXPECT_EQ(std::count(g_signalsHeldAt.begin(), g_signalsHeldAt.end(), false), 0);
    for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGXFSZ})
        EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
    EXPECT_EQ(Content(m_temp / "first.txt"), "second\n");
}

// A backup saved, refused for its flush, or made and dropped unnamed leaves no descriptor open:
// the dialog saves one for every write.
TEST_F(FileSync, FilesLeaveNoDescriptorOpen) {
    const std::string directory = m_temp / "backups";
    CalibrationRecord record = CalibrationRecordStartState();
    std::string path, error;
    ASSERT_EQ(SaveBackupFile(directory, record, 1797456600, &path, &error), 1) << error;
    const long before = OpenDescriptors();

    EXPECT_EQ(SaveBackupFile(directory, record, 1797456600, &path, &error), 1) << error;
    g_failWith = EIO;
    EXPECT_EQ(SaveBackupFile(directory, record, 1797456600, &path, &error), 0);
    g_failWith = 0;
    {
        UnnamedFile unnamed;
        EXPECT_EQ(unnamed.Write(directory, "TrimCenDZ = 1;\n", 0600), 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

// Where the file system makes no unnamed file (each way it says so), a hidden name stands in:
// the file is named, put in place or dropped as any, and its hidden name is never left behind,
// not even by a write whose flush failed. Any other refusal is the write's failure.
TEST_F(FileSync, WithoutUnnamedFilesAHiddenNameStandsInAndIsNeverLeft) {
    for (const int refusal : {EOPNOTSUPP, EISDIR, EINVAL}) {
        SCOPED_TRACE(strerror(refusal));
        const std::string folder = m_temp / ("fs-" + std::to_string(refusal));
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        g_unnamedRefusedWith = refusal;
        {
            UnnamedFile file;
            ASSERT_EQ(file.Write(folder, "first\n", 0640), 1) << strerror(errno);
            ASSERT_EQ(file.Name("kept.txt"), 1) << strerror(errno);
        }
        EXPECT_EQ(Names(folder), Listing{"kept.txt"});
        EXPECT_EQ(Content(folder + "/kept.txt"), "first\n");
        EXPECT_EQ(std::filesystem::status(folder + "/kept.txt").permissions(),
                  std::filesystem::perms(0640));
        {
            UnnamedFile file;
            ASSERT_EQ(file.Write(folder, "second\n", 0600), 1);
            EXPECT_EQ(file.Name("kept.txt"), 0);
            EXPECT_EQ(errno, EEXIST);
            ASSERT_EQ(file.Replace("kept.txt"), 1) << strerror(errno);
        }
        EXPECT_EQ(Names(folder), Listing{"kept.txt"});
        EXPECT_EQ(Content(folder + "/kept.txt"), "second\n");
        {
            UnnamedFile file;
            ASSERT_EQ(file.Write(folder, "dropped\n", 0600), 1);
        }
        g_failWith = EIO;
        {
            UnnamedFile file;
            EXPECT_EQ(file.Write(folder, "unflushed\n", 0600), 0);
            EXPECT_EQ(errno, EIO);
        }
        g_failWith = 0;
        EXPECT_EQ(Names(folder), Listing{"kept.txt"});
        EXPECT_EQ(Content(folder + "/kept.txt"), "second\n");
    }
    g_unnamedRefusedWith = EACCES;
    {
        UnnamedFile file;
        EXPECT_EQ(file.Write(m_temp.path(), "refused\n", 0600), 0);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(Names(m_temp.path()).size(), 3u); // only the three folders above
    }

    // The hidden file is private from the moment it is made, before a byte is in it.
    EXPECT_FALSE(g_createdModes.empty());
    for (const mode_t mode : g_createdModes)
        EXPECT_EQ(mode, 0600u);

    // A hidden name that is taken is passed over for another; a name that cannot be made for any
    // other reason fails the write at once, with why.
    {
        const std::string folder = m_temp / "taken";
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        g_unnamedRefusedWith = EOPNOTSUPP;
        g_hiddenNamesTaken = 2;
        UnnamedFile file;
        ASSERT_EQ(file.Write(folder, "third try\n", 0600), 1) << strerror(errno);
        ASSERT_EQ(file.Name("taken.txt"), 1) << strerror(errno);
        EXPECT_EQ(Names(folder), Listing{"taken.txt"});
        g_newNamesFailWith = ENOSPC;
        EXPECT_EQ(file.Write(folder, "no room\n", 0600), 0);
        EXPECT_EQ(errno, ENOSPC);
        g_newNamesFailWith = 0;
        EXPECT_EQ(Names(folder), Listing{"taken.txt"});
    }

    // One file written again, once unnamed files can be made, leaves nothing of what it held.
    const std::string folder = m_temp / "again";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    g_unnamedRefusedWith = EOPNOTSUPP;
    UnnamedFile file;
    ASSERT_EQ(file.Write(folder, "first\n", 0600), 1);
    g_unnamedRefusedWith = 0;
    ASSERT_EQ(file.Write(folder, "second\n", 0600), 1);
    ASSERT_EQ(file.Name("again.txt"), 1) << strerror(errno);
    EXPECT_EQ(Names(folder), Listing{"again.txt"});
    EXPECT_EQ(Content(folder + "/again.txt"), "second\n");
}

// An unnamed file is named through /proc/self/fd, which needs no privilege; without /proc,
// through the direct link, which does: there only a privileged program names it (or puts it in
// place), and the file of one without privilege stays unnamed, to be dropped.
TEST_F(FileSync, AnUnnamedFileIsNamedThroughProcOrDirectly) {
    const struct {
        const char* name;
        bool proc;
        bool privileged;
        bool named;
    } cases[] = {
        {"with /proc, without privilege", true, false, true},
        {"without /proc or privilege", false, false, false},
        {"without /proc, privileged", false, true, true},
    };
    for (const auto& c : cases) {
        if (c.privileged && geteuid() != 0)
            continue; // only root has the privilege the direct link needs
        SCOPED_TRACE(c.name);
        const std::string folder = m_temp / ("case-" + std::to_string(&c - cases));
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        g_noProc = !c.proc;
        g_unprivileged = !c.privileged;
        {
            UnnamedFile file;
            ASSERT_EQ(file.Write(folder, "named\n", 0600), 1);
            EXPECT_EQ(file.Name("named.txt"), c.named ? 1 : 0);
        }
        {
            UnnamedFile file;
            ASSERT_EQ(file.Write(folder, "replacing\n", 0600), 1);
            EXPECT_EQ(file.Replace("named.txt"), c.named ? 1 : 0);
        }
        g_noProc = false;
        g_unprivileged = false;
        if (c.named) {
            EXPECT_EQ(Names(folder), Listing{"named.txt"});
            EXPECT_EQ(Content(folder + "/named.txt"), "replacing\n");
        } else {
            EXPECT_EQ(Names(folder), Listing{});
        }
    }
}

// A backup written whole that cannot be named for another reason than a name already taken is
// not saved: the save says why, names the file it could not make, and leaves nothing.
TEST_F(FileSync, BackupThatCannotBeNamedIsNotSaved) {
    const std::string directory = m_temp / "backups";
    CalibrationRecord record = CalibrationRecordStartState();
    record.SerialNum = 0x00ABCDEF;
    std::string path, error;
    ASSERT_EQ(SaveBackupFile(directory, record, 1797456600, &path, &error), 1) << error;
    std::filesystem::remove(path);
    const long before = OpenDescriptors();
    g_linkFailsWith = EMLINK;
    path.clear();
    // 2026-12-16 21:30:00 UTC
    EXPECT_EQ(SaveBackupFile(directory, record, 1797456600, &path, &error), 0);
    g_linkFailsWith = 0;
    EXPECT_EQ(error, "cannot create the backup file " + directory +
                         "/00ABCDEF-20261216T213000Z.txt: Too many links; check the permissions "
                         "of " +
                         directory);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(Names(directory), Listing{});
    EXPECT_EQ(OpenDescriptors(), before);
}

// A backup folder that passed its checks and then cannot be opened, looked at or read (a race
// with its removal, or a system short of memory) is an error that names it, not an empty list,
// and leaves no descriptor open.
TEST_F(FileSync, BackupFolderThatCannotBeListedIsAnErrorThatNamesIt) {
    const std::string directory = m_temp / "backups";
    CalibrationRecord record = CalibrationRecordStartState();
    std::string path, error;
    ASSERT_EQ(SaveBackupFile(directory, record, 1797456600, &path, &error), 1) << error;
    struct Case {
        ListingStep step;
        int error;
        const char* why;
    };
    const Case cases[] = {{ListingStep::Open, EACCES, "Permission denied"},
                          {ListingStep::Fstat, EIO, "Input/output error"},
                          {ListingStep::Fdopendir, ENOMEM, "Cannot allocate memory"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const long before = OpenDescriptors();
        std::vector<BackupEntry> entries(1);
        g_failingListingStep = c.step;
        g_listingFailsWith = c.error;
        const int listed = ListBackups(directory, &entries, &error);
        g_failingListingStep = ListingStep::None;
        EXPECT_EQ(listed, 0);
        EXPECT_EQ(error, "cannot read the backup folder " + directory + ": " + c.why +
                             "; check its permissions");
        EXPECT_TRUE(entries.empty());
        EXPECT_EQ(OpenDescriptors(), before);
    }
    std::vector<BackupEntry> entries;
    ASSERT_EQ(ListBackups(directory, &entries, &error), 1) << error;
    EXPECT_EQ(entries.size(), 1u);
}

// A file that was never written, or whose write failed, cannot be named or put in place.
TEST_F(FileSync, AFileNotWrittenIsNeitherNamedNorPutInPlace) {
    UnnamedFile file;
    EXPECT_EQ(file.Name("never.txt"), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(file.Replace("never.txt"), 0);
    EXPECT_EQ(errno, EBADF);
    g_failWith = EIO;
    EXPECT_EQ(file.Write(m_temp.path(), "unflushed\n", 0600), 0);
    g_failWith = 0;
    EXPECT_EQ(file.Name("failed.txt"), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(file.Replace("failed.txt"), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(Names(m_temp.path()), Listing{});
}

// Putting a file in place of another (a dump over an older one): the unnamed file takes a hidden
// name for the rename, another when one is taken; the folder is flushed after the rename. A
// link refused for another reason, or a rename refused (a folder in the way), fails with why and
// leaves no hidden name behind.
TEST_F(FileSync, PuttingAFileInPlaceReplacesTheOldOneOrLeavesNothing) {
    const std::string target = m_temp / "dump.txt";
    std::ofstream(target) << "old\n";
    {
        UnnamedFile file;
        ASSERT_EQ(file.Write(m_temp.path(), "new\n", 0600), 1);
        g_linkNamesTaken = 2;
        g_syncs.clear();
        ASSERT_EQ(file.Replace("dump.txt"), 1) << strerror(errno);
        ASSERT_FALSE(g_syncs.empty());
        EXPECT_TRUE(g_syncs.back().folder) << "the folder is flushed for the new name";
    }
    EXPECT_EQ(Names(m_temp.path()), Listing{"dump.txt"});
    EXPECT_EQ(Content(target), "new\n");
    {
        UnnamedFile file;
        ASSERT_EQ(file.Write(m_temp.path(), "refused\n", 0600), 1);
        g_linkFailsWith = EMLINK;
        EXPECT_EQ(file.Replace("dump.txt"), 0);
        EXPECT_EQ(errno, EMLINK);
        g_linkFailsWith = 0;
    }
    const std::string folder = m_temp / "in-the-way";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::ofstream(folder + "/inside.txt") << "x";
    {
        UnnamedFile file;
        ASSERT_EQ(file.Write(m_temp.path(), "blocked\n", 0600), 1);
        EXPECT_EQ(file.Replace("in-the-way"), 0);
        EXPECT_EQ(errno, EISDIR);
        EXPECT_EQ(Names(m_temp.path()), (Listing{"dump.txt", "in-the-way"}));
    }
    EXPECT_EQ(Content(target), "new\n");
}

// Hidden names are random, so a taken one is passed over for another, a hundred times at most:
// the 100th try may still find a free name; after a hundred taken names the write, or the
// putting in place, fails with EEXIST and nothing is left behind.
TEST_F(FileSync, AHundredHiddenNamesTakenInARowRefuseTheFile) {
    const struct {
        int taken;
        int written;
    } cases[] = {{99, 1}, {100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.taken) + " hidden names taken");
        const std::string folder = m_temp / ("taken-" + std::to_string(c.taken));
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        std::ofstream(folder + "/dump.txt") << "old\n";

        g_unnamedRefusedWith = EOPNOTSUPP;
        g_hiddenNamesTaken = c.taken;
        {
            UnnamedFile file;
            EXPECT_EQ(file.Write(folder, "hidden\n", 0600), c.written);
            if (!c.written) {
                EXPECT_EQ(errno, EEXIST) << strerror(errno);
            }
        }
        g_hiddenNamesTaken = 0;
        g_unnamedRefusedWith = 0;

        {
            UnnamedFile file;
            ASSERT_EQ(file.Write(folder, "new\n", 0600), 1);
            g_linkNamesTaken = c.taken;
            EXPECT_EQ(file.Replace("dump.txt"), c.written);
            if (!c.written) {
                EXPECT_EQ(errno, EEXIST) << strerror(errno);
            }
            g_linkNamesTaken = 0;
        }
        EXPECT_EQ(Names(folder), Listing{"dump.txt"});
        EXPECT_EQ(Content(folder + "/dump.txt"), c.written ? "new\n" : "old\n");
    }
}

TEST_F(FileSync, FailedFlushIsAFailedWrite) {
    const std::string path = m_temp / "failed.txt";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    g_failWith = EIO;
    EXPECT_FALSE(WriteWholeAndSync(fd, "TrimCenDZ = 1;\n"));
    EXPECT_EQ(errno, EIO);
    close(fd);
}

// The backup the last step and talvek-cli restore rely on: when the disk does not confirm it,
// it is not reported saved and no half-kept file stays under a backup's name.
TEST_F(FileSync, BackupThatIsNotFlushedIsNotSaved) {
    const std::string directory = m_temp / "backups";
    CalibrationRecord record = CalibrationRecordStartState();
    record.SerialNum = 0x00ABCDEF;
    g_failWith = EIO;
    std::string path, error;
    // 2026-12-16 21:30:00 UTC
    EXPECT_EQ(SaveBackupFile(directory, record, 1797456600, &path, &error), 0);
    EXPECT_EQ(g_syncs.size(), 1u);
    EXPECT_EQ(error, "cannot write a backup file in " + directory +
                         ": Input/output error; check its free space and permissions, and the "
                         "file size limit");
    EXPECT_TRUE(std::filesystem::is_empty(directory));

    g_failWith = 0;
    EXPECT_EQ(SaveBackupFile(directory, record, 1797456600, &path, &error), 1) << error;
    EXPECT_EQ(path, directory + "/00ABCDEF-20261216T213000Z.txt");
    // The file's own flush, whole, before anything else; then the folder's, for its new name.
    ASSERT_EQ(g_syncs.size(), 3u);
    EXPECT_FALSE(g_syncs[1].folder);
    EXPECT_EQ(g_syncs[1].sizeAtSync, static_cast<off_t>(std::filesystem::file_size(path)));
    EXPECT_TRUE(g_syncs[2].folder);
}

} // namespace
