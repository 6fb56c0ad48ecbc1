// The per-throttle lock: one holder at a time whatever the environment or user, a second one
// told who holds it, and no file another user could plant or hold. This program is linked with
// --wrap=fopen and --wrap=flock, so that a test can stand for a system without /proc or one
// that has no lock to give.

#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/throttle_lock.h"
#include "tests/cli/temp_dir.h"
#include "tests/support/process_use.h"

extern "C" FILE* __real_fopen(const char* path, const char* mode);
extern "C" int __real_flock(int fd, int operation);

namespace {

// The kernel's list of locks as the holder lookup reads it: the real one, none (a system without
// /proc), or the file g_procLocksFile stands in for it.
enum class ProcLocks { Real, Missing, Given };
ProcLocks g_procLocks = ProcLocks::Real;
std::string g_procLocksFile;
int g_lockFailsWith = 0; // errno for every flock that takes a lock to fail with; 0: pass through

} // namespace

extern "C" int __wrap_flock(int fd, int operation) {
    if (g_lockFailsWith != 0 && (operation & LOCK_EX) != 0) {
        errno = g_lockFailsWith;
        return -1;
    }
    return __real_flock(fd, operation);
}

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
    if (g_procLocks != ProcLocks::Real && std::strcmp(path, "/proc/locks") == 0) {
        if (g_procLocks == ProcLocks::Missing) {
            errno = ENOENT;
            return nullptr;
        }
        return __real_fopen(g_procLocksFile.c_str(), mode);
    }
    return __real_fopen(path, mode);
}

namespace {

constexpr uid_t OTHER_USER = 4242;

// A socket file as a virtual device leaves it: the device path is its full path.
int MakeSocketFile(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path)
        return 0;
    strcpy(address.sun_path, path.c_str());
    const int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
    return bound == 0;
}

// A character device node of its own (the null device's numbers), standing in for a hidraw
// node: only root may make one.
int MakeNode(const std::string& path) {
    return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

class ThrottleLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.path().empty());
        ASSERT_EQ(mkdir(m_devices.c_str(), 0700), 0);
        ASSERT_TRUE(MakeSocketFile(m_devices + "/ostrel.sock"));
        ASSERT_TRUE(MakeSocketFile(m_devices + "/other.sock"));
        m_nodes = geteuid() == 0 && MakeNode(m_temp / "hidraw3") && MakeNode(m_temp / "hidraw4");
        // Numbers of the range kept for local use, which no driver here has taken.
        if (m_nodes && mknod((m_temp / "hidraw5").c_str(), S_IFCHR | 0600, makedev(240, 99)) == 0)
            m_unpluggedNode = m_temp / "hidraw5";
    }

    // The devices to try: the virtual one always, a node where one could be made.
    std::vector<std::pair<std::string, std::string>> Devices() const {
        std::vector<std::pair<std::string, std::string>> devices = {
            {m_devices + "/ostrel.sock", m_devices + "/other.sock"}};
        if (m_nodes)
            devices.push_back({m_temp / "hidraw3", m_temp / "hidraw4"});
        return devices;
    }

    TempDir m_temp;
    std::string m_devices = m_temp / "virtual-hid";
    bool m_nodes = false;
    std::string m_unpluggedNode; // a node whose device is not there, where one could be made
};

TEST_F(ThrottleLockTest, OneHolderAtATimeAndTheSecondIsToldWho) {
    for (const auto& [device, otherDevice] : Devices()) {
        SCOPED_TRACE(device);
        ThrottleLock first;
        std::string error;
        ASSERT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, first, &error), 1) << error;
        EXPECT_TRUE(first.Held());

        ThrottleLock second;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        EXPECT_EQ(AcquireThrottleLock(device, "TalvekCalibration", 300, second, &error), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300))
            << "it waits before it gives up";
        EXPECT_LT(ThreadCpuSeconds() - cpuStart, 0.1) << "it polls the lock, it does not spin";
        EXPECT_FALSE(second.Held());
        // A virtual device's lock file names the holder; a node's holder is found by its lock.
        const std::string holder = device.find(".sock") != std::string::npos
                                       ? "talvek-cli"
                                       : program_invocation_short_name;
        EXPECT_EQ(error, "the throttle at " + device + " is in use by " + holder + " (pid " +
                             std::to_string(getpid()) +
                             "), so nothing was done; wait for it to finish and retry");

        // Another throttle has its own lock.
        ThrottleLock other;
        EXPECT_EQ(AcquireThrottleLock(otherDevice, "TalvekCalibration", 0, other, &error), 1)
            << error;

        first.Release();
        EXPECT_EQ(AcquireThrottleLock(device, "TalvekCalibration", 0, second, &error), 1) << error;
    }
}

// The lock is the device's: a program started with another runtime folder, or none (sudo, a
// bare shell), meets the same lock.
TEST_F(ThrottleLockTest, EveryEnvironmentMeetsTheSameLock) {
    for (const auto& [device, otherDevice] : Devices()) {
        SCOPED_TRACE(device);
        ThrottleLock first;
        std::string error;
        {
            ScopedEnv runtime("XDG_RUNTIME_DIR", (m_temp / "run-a").c_str());
            ASSERT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, first, &error), 1) << error;
        }
        for (const char* runtime :
             {(m_temp / "run-b").c_str(), static_cast<const char*>(nullptr)}) {
            ScopedEnv environment("XDG_RUNTIME_DIR", runtime);
            ThrottleLock second;
            EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, second, &error), 0);
            EXPECT_NE(error.find(" is in use by "), std::string::npos) << error;
        }
    }
}

// Run as root: another user can neither take the throttle's lock nor plant one; and root,
// using another user's virtual device, leaves that user a lock file they can take.
TEST_F(ThrottleLockTest, AnotherUserCanNeitherHoldNorPlantTheLock) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    ASSERT_EQ(chmod(m_temp.path().c_str(), 0711), 0); // the other user may reach the devices
    const auto asOtherUser = [](const std::string& device) {
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(OTHER_USER) != 0 || setuid(OTHER_USER) != 0)
                _exit(2);
            ThrottleLock lock;
            std::string error;
            _exit(AcquireThrottleLock(device, "intruder", 0, lock, &error) == 1 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    for (const auto& [device, otherDevice] : Devices()) {
        SCOPED_TRACE(device);
        EXPECT_EQ(asOtherUser(device), 1) << "another user took the lock";
        ThrottleLock lock;
        std::string error;
        EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, lock, &error), 1) << error;
    }

    // The device folder and socket of another user, used by root.
    ASSERT_EQ(chown(m_devices.c_str(), OTHER_USER, OTHER_USER), 0);
    const std::string device = m_devices + "/other.sock";
    ASSERT_EQ(lchown(device.c_str(), OTHER_USER, OTHER_USER), 0);
    {
        ThrottleLock rootLock;
        std::string error;
        ASSERT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, rootLock, &error), 1) << error;
        EXPECT_EQ(asOtherUser(device), 1) << "held by root";
    }
    struct stat info;
    ASSERT_EQ(stat((device + ".lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, OTHER_USER);
    EXPECT_EQ(asOtherUser(device), 0) << "root's lock file kept its user out";
    // A lock file its user may not write to locks all the same, opened for reading.
    ASSERT_EQ(chmod((device + ".lock").c_str(), 0400), 0);
    EXPECT_EQ(asOtherUser(device), 0) << "a read-only lock file kept its user out";
}

// A lock file held by something else: only its first line is named, up to a line feed or a NUL,
// with control characters (C0 and C1 alike) shown as '?'; an empty one names the holder the
// system knows of.
TEST_F(ThrottleLockTest, TheHolderNamedIsItsFirstLineWithoutControlCharacters) {
    const std::string device = m_devices + "/ostrel.sock";
    ThrottleLock lock;
    std::string error;
    ASSERT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, lock, &error), 1) << error;
    lock.Release();
    const std::string path = device + ".lock";
    const std::string self = std::string("in use by ") + program_invocation_short_name + " (pid " +
                             std::to_string(getpid()) + "), so";
    const struct {
        std::string written;
        std::string named;
    } cases[] = {
        {"evil\x1b[31m\xc2\x9b"
         "2J (pid 1)\nsecond line",
         "in use by evil?[31m?2J (pid 1), so"},
        {std::string("tool (pid 7)\0after a NUL", 24), "in use by tool (pid 7), so"},
        {"x", "in use by x, so"},
        // At most 199 bytes of what a holder wrote are read.
        {std::string(300, 'h'), "in use by " + std::string(199, 'h') + ", so"},
        {"", self},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const int holder = open(path.c_str(), O_RDWR | O_TRUNC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(write(holder, c.written.data(), c.written.size()),
                  static_cast<ssize_t>(c.written.size()));
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, lock, &error), 0);
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        close(holder);
    }
}

// A holder that wrote no name is looked up in the kernel's list of locks: only a FLOCK line for
// the lock file itself names it, not a POSIX lock on that file nor a FLOCK on another one; a
// list that does not name it, or no list at all (no /proc), gives "another program".
TEST_F(ThrottleLockTest, AnUnnamedHolderIsLookedUpInTheKernelsListOfLocks) {
    const std::string device = m_devices + "/ostrel.sock";
    const std::string path = device + ".lock";
    ThrottleLock lock;
    std::string error;
    ASSERT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, lock, &error), 1) << error;
    lock.Release();
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    char where[64]; // as the kernel lists a file: device major:minor:inode
    snprintf(where, sizeof where, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
             static_cast<unsigned long long>(info.st_ino));
    const std::string ours = where;
    const std::string otherFile = "fd:07:" + std::to_string(info.st_ino + 1);
    const std::string self = " in use by " + std::string(program_invocation_short_name) + " (pid " +
                             std::to_string(getpid()) + "), so";
    const std::string nobody = " in use by another program, so";
    pid_t gonePid = 999991; // a process that is not there: its name cannot be read
    while (kill(gonePid, 0) == 0 || errno != ESRCH)
        ++gonePid;
    const struct {
        const char* name;
        ProcLocks list;
        std::string text;
        std::string named;
    } cases[] = {
        {"no /proc", ProcLocks::Missing, "", nobody},
        {"empty", ProcLocks::Given, "", nobody},
        {"others first", ProcLocks::Given,
         "1: FLOCK  ADVISORY  WRITE 999991 " + otherFile + " 0 EOF\n" +
             "2: POSIX  ADVISORY  WRITE 999992 " + ours + " 0 EOF\n" +
             "3: FLOCK  ADVISORY  WRITE " + std::to_string(getpid()) + " " + ours + " 0 EOF\n",
         self},
        {"init", ProcLocks::Given, "1: FLOCK  ADVISORY  WRITE 1 " + ours + " 0 EOF\n", ""},
        {"gone since", ProcLocks::Given,
         "1: FLOCK  ADVISORY  WRITE " + std::to_string(gonePid) + " " + ours + " 0 EOF\n",
         " in use by process " + std::to_string(gonePid) + ", so"},
    };
    const int holder = open(path.c_str(), O_RDWR | O_TRUNC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    g_procLocksFile = m_temp / "locks";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(g_procLocksFile, std::ios::trunc) << c.text;
        g_procLocks = c.list;
        EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, lock, &error), 0);
        g_procLocks = ProcLocks::Real;
        if (c.named.empty()) { // process 1 is named by what it runs, or by its number
            EXPECT_TRUE(error.find(" (pid 1), so") != std::string::npos ||
                        error.find(" in use by process 1, so") != std::string::npos)
                << error;
        } else {
            EXPECT_NE(error.find(c.named), std::string::npos) << error;
        }
    }
    close(holder);
}

// Only the holder of the moment is named. A released lock's file names nobody, so a program that
// finds the lock taken before its new holder has written its name asks the system rather than
// show the holder that has gone; and a name written over a longer one is named alone.
TEST_F(ThrottleLockTest, OnlyTheHolderOfTheMomentIsNamed) {
    const std::string device = m_devices + "/ostrel.sock";
    const std::string pid = " (pid " + std::to_string(getpid()) + "), so";
    std::string error;
    ThrottleLock lock;
    ASSERT_EQ(AcquireThrottleLock(device, "a-program-with-a-long-name", 0, lock, &error), 1)
        << error;
    lock.Release();

    const int holder = open((device + ".lock").c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0); // taken, its name not written yet
    ThrottleLock second;
    EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, second, &error), 0);
    EXPECT_NE(error.find(std::string("in use by ") + program_invocation_short_name + pid),
              std::string::npos)
        << error;
    close(holder);

    ASSERT_EQ(AcquireThrottleLock(device, "cli", 0, lock, &error), 1) << error;
    EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, second, &error), 0);
    EXPECT_NE(error.find("in use by cli" + pid), std::string::npos) << error;
}

// Moving a lock moves the holding: the old one holds nothing, the new one keeps the throttle
// locked until it goes, and a lock moved onto itself keeps holding.
TEST_F(ThrottleLockTest, AMovedLockKeepsTheThrottleLocked) {
    const std::string device = m_devices + "/ostrel.sock";
    std::string error;
    ThrottleLock first;
    ASSERT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, first, &error), 1) << error;
    ThrottleLock moved;
    moved = std::move(first);
    EXPECT_FALSE(first.Held());
    EXPECT_TRUE(moved.Held());
    ThrottleLock& same = moved;
    moved = std::move(same);
    EXPECT_TRUE(moved.Held());
    ThrottleLock second;
    EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, second, &error), 0) << "still held";
    moved.Release();
    EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, second, &error), 1) << error;

    // A lock moved onto one that held another throttle lets that throttle go.
    const std::string other = m_devices + "/other.sock";
    ThrottleLock overwritten;
    ASSERT_EQ(AcquireThrottleLock(other, "talvek-cli", 0, overwritten, &error), 1) << error;
    overwritten = std::move(second);
    ThrottleLock third;
    EXPECT_EQ(AcquireThrottleLock(other, "talvek-cli", 0, third, &error), 1) << error;
    ThrottleLock fourth;
    EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, fourth, &error), 0) << "still held";

    // So does a lock taken into one that held another throttle.
    third.Release();
    ThrottleLock reused;
    ASSERT_EQ(AcquireThrottleLock(other, "talvek-cli", 0, reused, &error), 1) << error;
    overwritten.Release();
    ASSERT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, reused, &error), 1) << error;
    ThrottleLock fifth;
    EXPECT_EQ(AcquireThrottleLock(other, "talvek-cli", 0, fifth, &error), 1) << error;
}

// A lock file that is not a regular file (a FIFO or a folder planted in its place) locks
// nothing: the lock is refused and the message says why.
TEST_F(ThrottleLockTest, RefusesALockFileThatIsNotARegularFile) {
    const std::string device = m_devices + "/ostrel.sock";
    ASSERT_EQ(mkfifo((device + ".lock").c_str(), 0600), 0);
    const std::string other = m_devices + "/other.sock";
    ASSERT_EQ(mkdir((other + ".lock").c_str(), 0700), 0);
    for (const std::string& planted : {device, other}) {
        SCOPED_TRACE(planted);
        ThrottleLock lock;
        std::string error;
        EXPECT_EQ(AcquireThrottleLock(planted, "talvek-cli", 0, lock, &error), 0);
        EXPECT_NE(error.find("cannot be opened as a regular file"), std::string::npos) << error;
    }
}

// A device path that leads nowhere means the throttle has gone (unplugged between discovery and
// the lock); a device that is there but cannot be locked does not.
TEST_F(ThrottleLockTest, SaysWhetherTheDeviceHasGone) {
    const std::string plainFile = m_temp / "plain";
    const int made = open(plainFile.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(made, 0);
    close(made);
    const std::string dangling = m_temp / "hidraw9";
    ASSERT_EQ(symlink((m_temp / "gone").c_str(), dangling.c_str()), 0);
    const struct {
        std::string device;
        bool gone;
        const char* words;
    } cases[] = {
        {m_devices + "/unplugged.sock", true, ": it is not there ("}, // no such entry
        {plainFile + "/hidraw0", true, ": it is not there ("}, // a path through a file: neither
        {dangling, true, ": the device cannot be opened ("},   // a link to a node that went
        {plainFile, false, ": it is not a device node; give the throttle's /dev/hidraw path"},
        // A node whose device went: its numbers lead to no driver (ENXIO).
        {m_unpluggedNode, true, ": the device cannot be opened (No such device or address)"},
    };
    for (const auto& c : cases) {
        if (c.device.empty())
            continue; // no node could be made
        SCOPED_TRACE(c.device);
        ThrottleLock lock;
        std::string error;
        bool gone = !c.gone;
        EXPECT_EQ(AcquireThrottleLock(c.device, "talvek-cli", 0, lock, &error, &gone), 0);
        EXPECT_EQ(gone, c.gone) << error;
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        EXPECT_FALSE(lock.Held());
    }
}

// A lock the system cannot give (it has run out of locks) is refused at once with why; the
// throttle has not gone, and no descriptor is left open.
TEST_F(ThrottleLockTest, ALockTheSystemCannotGiveIsRefusedWithWhy) {
    for (const auto& [device, otherDevice] : Devices()) {
        SCOPED_TRACE(device);
        const long before = OpenDescriptors();
        ThrottleLock lock;
        std::string error;
        bool gone = true;
        g_lockFailsWith = ENOLCK;
        const int taken = AcquireThrottleLock(device, "talvek-cli", 300, lock, &error, &gone);
        g_lockFailsWith = 0;
        EXPECT_EQ(taken, 0);
        EXPECT_FALSE(gone);
        EXPECT_EQ(error, "cannot lock the throttle at " + device +
                             ": the lock cannot be taken (No locks available); check that the "
                             "throttle is plugged in and retry");
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

// Taken and released, or refused for any reason, a lock leaves no descriptor open: the dialog
// takes one for every transfer.
TEST_F(ThrottleLockTest, LeavesNoDescriptorOpen) {
    const std::string device = m_devices + "/ostrel.sock";
    const std::string plainFile = m_temp / "plain";
    std::ofstream(plainFile) << "x";
    const std::string other = m_devices + "/other.sock";
    ASSERT_EQ(mkfifo((other + ".lock").c_str(), 0600), 0);
    const auto before = OpenDescriptors();

    std::string error;
    for (int round = 0; round < 3; ++round) {
        ThrottleLock lock;
        errno = EACCES; // as an earlier call may leave it
        EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, lock, &error), 1) << error;
        lock.Release();
        EXPECT_EQ(AcquireThrottleLock(plainFile, "talvek-cli", 0, lock, &error), 0);
        EXPECT_EQ(AcquireThrottleLock(other, "talvek-cli", 0, lock, &error), 0);
        {
            // Held by a holder that wrote no name: looked up in the kernel's list.
            const int holder = open((device + ".lock").c_str(), O_RDWR | O_TRUNC);
            EXPECT_EQ(flock(holder, LOCK_EX), 0);
            EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, lock, &error), 0);
            close(holder);
        }
        ASSERT_EQ(chmod(m_devices.c_str(), 0755), 0);
        EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, lock, &error), 0);
        ASSERT_EQ(chmod(m_devices.c_str(), 0700), 0);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ThrottleLockTest, RefusesAVirtualDeviceFolderThatIsNotTheUsersOwn) {
    const std::string device = m_devices + "/ostrel.sock";
    ASSERT_EQ(chmod(m_devices.c_str(), 0755), 0);
    ThrottleLock lock;
    std::string error;
    EXPECT_EQ(AcquireThrottleLock(device, "talvek-cli", 0, lock, &error), 0);
    EXPECT_NE(error.find("the virtual device folder " + m_devices +
                         " is open to other users (mode 0755)"),
              std::string::npos)
        << error;
    EXPECT_FALSE(lock.Held());

    // Reached through a link: the folder checked is not the folder opened.
    ASSERT_EQ(chmod(m_devices.c_str(), 0700), 0);
    ASSERT_EQ(symlink(m_devices.c_str(), (m_temp / "linked").c_str()), 0);
    EXPECT_EQ(AcquireThrottleLock(m_temp / "linked/ostrel.sock", "talvek-cli", 0, lock, &error), 0);
    EXPECT_NE(error.find("its folder cannot be opened"), std::string::npos) << error;
}

} // namespace
