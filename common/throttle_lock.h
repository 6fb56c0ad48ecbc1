#pragma once
// One program at a time runs transfers on a throttle: every program that has the throttle
// open receives every input report, so the parameter memory answers of two transfers at once
// would mix. The dialog and talvek-cli hold this lock for the length of a transfer or command.

#include <string>

// Holds the lock until destroyed or released. Move-only.
class ThrottleLock {
public:
    ThrottleLock() = default;
    ~ThrottleLock() { Release(); }
    ThrottleLock(ThrottleLock&& other) noexcept;
    ThrottleLock& operator=(ThrottleLock&& other) noexcept;
    ThrottleLock(const ThrottleLock&) = delete;
    ThrottleLock& operator=(const ThrottleLock&) = delete;

    bool Held() const { return m_handle != INVALID; }
    void Release();

private:
    friend int AcquireThrottleLock(const std::string&, const char*, int, ThrottleLock&,
                                   std::string*, bool*);
#ifdef _WIN32
    using Handle = void*;
    static constexpr Handle INVALID = nullptr;
#else
    using Handle = int;
    static constexpr Handle INVALID = -1;
#endif
    Handle m_handle = INVALID;
    // Whether the lock's file carries the holder's name (a virtual device's lock file does; a
    // device node does not).
    bool m_named = false;
};

// How long a second program waits for the throttle before it gives up.
constexpr int THROTTLE_LOCK_WAIT_MS = 2000;

// Takes the lock of the throttle at `devicePath`, waiting up to `waitMs` while another program
// holds it. The lock belongs to the device, not to an environment: on Linux a hidraw node is
// locked itself (flock), a virtual device by a file beside its socket in its user's own device
// folder; on Windows by a file in the user's lock folder that names `programName` and this
// process. 1 with the lock in *lock; 0 with a one-line message in *error: the throttle is in use
// (and by which program), or it cannot be locked. *deviceGone, when given, tells a throttle that
// is no longer there (nobody can then run a transfer on it) from one that is.
int AcquireThrottleLock(const std::string& devicePath, const char* programName, int waitMs,
                        ThrottleLock& lock, std::string* error, bool* deviceGone = nullptr);

#ifdef _WIN32
// The lock folder: %LOCALAPPDATA%\TalvekCalibration\locks.
std::string ThrottleLockFolder();

// The lock file's name for a device path: the same path always gives the same name.
std::string ThrottleLockFileName(const std::string& devicePath);
#endif
