// Handles, events, waits, threads and time.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/linux/handle_table.h"
#include "platform/linux/platform_testing.h"
#include "platform/win32.h"

namespace {

thread_local DWORD t_last_error = 0;

// The pseudo handle of GetCurrentThread, as on Windows.
const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

std::atomic<DWORD> g_next_thread_id{1};
thread_local DWORD t_thread_id = 0;
thread_local unsigned t_exit_code = 0;

struct ThreadObject : Waitable {
    ThreadObject() : Waitable(HandleKind::Thread, true, false) {}
    unsigned(__stdcall* start)(void*) = nullptr;
    void* argument = nullptr;
    DWORD id = 0;
    // Guarded by WaitMutex().
    DWORD exit_code = STILL_ACTIVE;
    pid_t tid = 0;
    int priority = THREAD_PRIORITY_NORMAL;
};

thread_local ThreadObject* t_current_thread = nullptr;

// Windows priority levels as nice values. Raising priority needs privilege on Linux; an
// unprivileged process keeps its nice value, which Windows programs treat as success.
int NiceForPriority(int priority) {
    switch (priority) {
        case THREAD_PRIORITY_IDLE:
            return 19;
        case THREAD_PRIORITY_LOWEST:
            return 10;
        case THREAD_PRIORITY_BELOW_NORMAL:
            return 5;
        case THREAD_PRIORITY_NORMAL:
            return 0;
        case THREAD_PRIORITY_ABOVE_NORMAL:
            return -5;
        case THREAD_PRIORITY_HIGHEST:
            return -10;
        case THREAD_PRIORITY_TIME_CRITICAL:
            return -20;
        default:
            return INT_MIN;
    }
}

void ApplyPriority(pid_t tid, int priority) {
    // EACCES / EPERM: refused to an unprivileged user; the thread runs at its old priority.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceForPriority(priority));
}

// Marks the thread ended when its start function returns or _endthreadex unwinds it.
struct ThreadEndSignal {
    std::shared_ptr<ThreadObject>& self;
    ~ThreadEndSignal() {
        std::lock_guard<std::mutex> lock(WaitMutex());
        self->exit_code = t_exit_code;
        SignalLocked(*self);
    }
};

void* ThreadTrampoline(void* parameter) {
    auto* holder = static_cast<std::shared_ptr<ThreadObject>*>(parameter);
    std::shared_ptr<ThreadObject> self = std::move(*holder);
    delete holder;
    t_thread_id = self->id;
    t_current_thread = self.get();
    {
        std::lock_guard<std::mutex> lock(WaitMutex());
        self->tid = gettid();
        if (self->priority != THREAD_PRIORITY_NORMAL)
            ApplyPriority(self->tid, self->priority);
    }
    ThreadEndSignal end_signal{self};
    t_exit_code = self->start(self->argument);
    return nullptr;
}

// 1 when the wait is satisfied now (and takes what it consumes), 0 otherwise.
int TryWaitLocked(WaitList objects, bool wait_all, DWORD* result) {
    if (wait_all) {
        for (const auto& object : objects) {
            if (!object->signalled)
                return 0;
        }
        for (const auto& object : objects) {
            if (!object->manual_reset)
                ResetLocked(*object);
        }
        *result = WAIT_OBJECT_0;
        return 1;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->signalled) {
            if (!objects[i]->manual_reset)
                ResetLocked(*objects[i]);
            *result = WAIT_OBJECT_0 + static_cast<DWORD>(i);
            return 1;
        }
    }
    return 0;
}

} // namespace

namespace {

// The thread's own wake descriptor for waits in poll, made on its first such wait.
struct ThreadWakeFd {
    int fd = -1;
    ~ThreadWakeFd() {
        if (fd >= 0)
            close(fd);
    }
};

thread_local ThreadWakeFd t_wake;

constexpr int kNoWakeFdPollMs = 10;

// The condition variable the thread sleeps on in waits without a source: one per thread, as
// a thread is in one wait at a time.
std::condition_variable& ThreadWakeCondition() {
    thread_local std::condition_variable wake;
    return wake;
}

int ThreadWakeDescriptor() {
    if (t_wake.fd < 0)
        t_wake.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return t_wake.fd;
}

// The sources of the objects' pending operations, each once. Needs WaitMutex().
size_t CollectSourcesLocked(WaitList objects, std::shared_ptr<WaitSource>* sources) {
    size_t count = 0;
    for (const auto& object : objects) {
        std::shared_ptr<WaitSource> source = object->source.lock();
        if (!source)
            continue;
        bool seen = false;
        for (size_t i = 0; i < count && !seen; ++i)
            seen = sources[i] == source;
        if (!seen)
            sources[count++] = std::move(source);
    }
    return count;
}

} // namespace

DWORD WaitForWaitables(WaitList objects, bool wait_all, DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    // A wait without limit (the reader's, once per report) needs no clock.
    const Clock::time_point deadline = milliseconds == INFINITE || milliseconds == 0
                                           ? Clock::time_point{}
                                           : Clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(WaitMutex());
    DWORD result = WAIT_TIMEOUT;
    if (TryWaitLocked(objects, wait_all, &result))
        return result;
    // A look without waiting, as the reader's look at its stop event after every report,
    // returns here unless a read pending on one of the objects may complete now.
    if (milliseconds == 0 && std::all_of(objects.begin(), objects.end(), [](const auto& object) {
            return object->source.expired();
        }))
        return WAIT_TIMEOUT;

    // At most one source per object; the reader waits on a few objects once per report, so
    // those need no allocation and no array of MAXIMUM_WAIT_OBJECTS to set up and tear down.
    constexpr size_t kFew = 4;
    std::shared_ptr<WaitSource> few_sources[kFew];
    std::vector<std::shared_ptr<WaitSource>> many_sources;
    if (objects.size() > kFew)
        many_sources.resize(objects.size());
    std::shared_ptr<WaitSource>* const sources =
        objects.size() > kFew ? many_sources.data() : few_sources;
    WaitRegistration registration;
    registration.wake = &ThreadWakeCondition();
    for (const auto& object : objects)
        object->waiters.push_back(&registration);
    struct pollfd watch[MAXIMUM_WAIT_OBJECTS + 1];
    bool timed_out = false;
    bool poll_next = false;
    for (;;) {
        // A device read pending on one of the objects is completed here, by this thread, as its
        // descriptor turns readable; other objects wake the poll through the wake descriptor.
        // Waiting without limit on one such read, the thread sleeps in the device's blocking
        // receive instead, which a signal of any of the objects interrupts: per report that is
        // one system call, as for a plain blocking read, where poll needs a receive after it.
        const size_t source_count = CollectSourcesLocked(objects, sources);
        const bool blocking = source_count == 1 && milliseconds == INFINITE && !poll_next &&
                              BlockingReceiveInterruptible() &&
                              sources[0]->ClaimBlockingReceive() != 0;
        poll_next = false;
        if (blocking) {
            registration.receive_fd = sources[0]->WaitDescriptor();
            registration.thread = pthread_self();
            registration.interrupted = false;
            lock.unlock();
            const bool would_block = sources[0]->ReceiveBlocking() == 0;
            lock.lock();
            registration.receive_fd = -1;
            const bool interrupted = registration.interrupted;
            registration.interrupted = false;
            lock.unlock();
            sources[0]->ReleaseBlockingReceive(interrupted);
            sources[0].reset();
            // A descriptor found non-blocking without an interrupt: wait in poll this once,
            // rather than spin.
            poll_next = would_block && !interrupted;
            lock.lock();
        } else if (source_count > 0) {
            const int wake_fd = ThreadWakeDescriptor();
            registration.wake_fd = wake_fd;
            int timeout_ms = -1;
            if (milliseconds != INFINITE) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                timeout_ms = static_cast<int>(std::max<long long>(left.count(), 0));
            }
            // Without a wake descriptor (none could be made) a signal is seen within 10 ms.
            if (wake_fd < 0 && (timeout_ms < 0 || timeout_ms > kNoWakeFdPollMs))
                timeout_ms = kNoWakeFdPollMs;
            for (size_t i = 0; i < source_count; ++i)
                watch[i] = {sources[i]->WaitDescriptor(), POLLIN, 0};
            watch[source_count] = {wake_fd, POLLIN, 0};
            lock.unlock();
            const int ready = poll(watch, source_count + (wake_fd >= 0 ? 1 : 0), timeout_ms);
            if (ready > 0) {
                // What this thread completes itself signals no wake-up for it: the look at the
                // objects below sees it, and any other signal meanwhile, without a second poll.
                lock.lock();
                registration.wake_fd = -1;
                lock.unlock();
                uint64_t drained;
                if (wake_fd >= 0 && watch[source_count].revents != 0)
                    (void)!read(wake_fd, &drained, sizeof(drained));
                for (size_t i = 0; i < source_count; ++i) {
                    if (watch[i].revents != 0)
                        sources[i]->Serve(watch[i].revents);
                }
            }
            for (size_t i = 0; i < source_count; ++i)
                sources[i].reset();
            lock.lock();
            registration.wake_fd = -1;
            // A poll that timed out has passed the deadline: its limit was rounded up.
        } else if (milliseconds == INFINITE) {
            registration.on_condition = true;
            registration.wake->wait(lock);
            registration.on_condition = false;
        } else {
            registration.on_condition = true;
            timed_out = registration.wake->wait_until(lock, deadline) == std::cv_status::timeout;
            registration.on_condition = false;
        }
        if (TryWaitLocked(objects, wait_all, &result))
            break;
        if (timed_out || (milliseconds != INFINITE && Clock::now() >= deadline)) {
            result = WAIT_TIMEOUT;
            break;
        }
    }
    for (const auto& object : objects) {
        auto& list = object->waiters;
        list.erase(std::find(list.begin(), list.end(), &registration));
    }
    return result;
}

namespace {

std::shared_ptr<Waitable> LookupWaitable(HANDLE handle) {
    std::shared_ptr<HandleObject> object = LookupHandle(handle);
    if (!object || (object->kind != HandleKind::Event && object->kind != HandleKind::Thread))
        return nullptr;
    return std::static_pointer_cast<Waitable>(object);
}

// The event whose waits tests have fail (PlatformSetWaitsFailOn); null when none do.
std::atomic<HANDLE> g_waits_fail_on{nullptr};
// Whether tests have every event creation fail (PlatformSetEventCreationFails).
std::atomic<bool> g_event_creation_fails{false};

bool WaitsFailOn(DWORD nCount, const HANDLE* lpHandles) {
    const HANDLE failOn = g_waits_fail_on.load(std::memory_order_relaxed);
    return failOn != nullptr &&
           std::find(lpHandles, lpHandles + nCount, failOn) != lpHandles + nCount;
}

} // namespace

void PlatformSetWaitsFailOn(HANDLE event) {
    g_waits_fail_on.store(event, std::memory_order_relaxed);
}

void PlatformSetEventCreationFails(bool fails) {
    g_event_creation_fails.store(fails, std::memory_order_relaxed);
}

DWORD GetLastError() {
    return t_last_error;
}
void SetLastError(DWORD error) {
    t_last_error = error;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
    if (lpName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED); // named events are shared between processes
        return nullptr;
    }
    if (g_event_creation_fails.load(std::memory_order_relaxed)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto event = std::make_shared<Waitable>(HandleKind::Event, bManualReset != FALSE,
                                            bInitialState != FALSE);
    return RegisterHandle(std::move(event));
}

BOOL SetEvent(HANDLE hEvent) {
    auto event = LookupHandleAs<Waitable>(hEvent, HandleKind::Event);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SignalWaitable(*event);
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    auto event = LookupHandleAs<Waitable>(hEvent, HandleKind::Event);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ResetWaitable(*event);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (WaitsFailOn(nCount, lpHandles)) {
        SetLastError(ERROR_GEN_FAILURE);
        return WAIT_FAILED;
    }
    // The reader waits on three handles once per report: no allocation for a few.
    constexpr DWORD kFew = 4;
    std::shared_ptr<Waitable> few[kFew];
    std::vector<std::shared_ptr<Waitable>> many;
    if (nCount > kFew)
        many.resize(nCount);
    std::shared_ptr<Waitable>* objects = nCount > kFew ? many.data() : few;
    for (DWORD i = 0; i < nCount; ++i) {
        std::shared_ptr<Waitable> object = LookupWaitable(lpHandles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (bWaitAll && std::find(objects, objects + i, object) != objects + i) {
            SetLastError(ERROR_INVALID_PARAMETER); // as Windows: no duplicates in a wait-all
            return WAIT_FAILED;
        }
        objects[i] = std::move(object);
    }
    return WaitForWaitables(WaitList{objects, nCount}, bWaitAll != FALSE, dwMilliseconds);
}

BOOL CloseHandle(HANDLE hObject) {
    // INVALID_HANDLE_VALUE is also Windows' pseudo handle of the current process, which
    // CloseHandle accepts and leaves alone.
    if (hObject == INVALID_HANDLE_VALUE) {
        return TRUE;
    }
    std::shared_ptr<HandleObject> object = UnregisterHandle(hObject);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->OnClose();
    return TRUE;
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        sched_yield();
        return;
    }
    if (dwMilliseconds == INFINITE) {
        for (;;)
            pause();
    }
    struct timespec remaining;
    remaining.tv_sec = dwMilliseconds / 1000;
    remaining.tv_nsec = static_cast<long>(dwMilliseconds % 1000) * 1000000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

HANDLE GetCurrentThread() {
    return kCurrentThreadPseudoHandle;
}

DWORD GetCurrentThreadId() {
    if (t_thread_id == 0)
        t_thread_id = g_next_thread_id.fetch_add(1);
    return t_thread_id;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
    if (NiceForPriority(nPriority) == INT_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (hThread == kCurrentThreadPseudoHandle) {
        ApplyPriority(gettid(), nPriority);
        if (t_current_thread != nullptr) {
            std::lock_guard<std::mutex> lock(WaitMutex());
            t_current_thread->priority = nPriority;
        }
        return TRUE;
    }
    auto thread = LookupHandleAs<ThreadObject>(hThread, HandleKind::Thread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    thread->priority = nPriority;
    // A thread that has not started yet applies it itself as it starts.
    if (thread->tid != 0 && thread->exit_code == STILL_ACTIVE)
        ApplyPriority(thread->tid, nPriority);
    return TRUE;
}

int GetThreadPriority(HANDLE hThread) {
    if (hThread == kCurrentThreadPseudoHandle) {
        if (t_current_thread == nullptr)
            return THREAD_PRIORITY_NORMAL;
        std::lock_guard<std::mutex> lock(WaitMutex());
        return t_current_thread->priority;
    }
    auto thread = LookupHandleAs<ThreadObject>(hThread, HandleKind::Thread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    return thread->priority;
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    auto thread = LookupHandleAs<ThreadObject>(hThread, HandleKind::Thread);
    if (!thread || lpExitCode == nullptr) {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(WaitMutex());
    *lpExitCode = thread->exit_code;
    return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
    static HINSTANCE__ program_module = {0};
    if (lpModuleName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED); // only the program's own module is known
        return nullptr;
    }
    return &program_module;
}

uintptr_t _beginthreadex(void*, unsigned stack_size, unsigned(__stdcall* start_address)(void*),
                         void* arglist, unsigned initflag, unsigned* thrdaddr) {
    if (start_address == nullptr || initflag != 0) {
        errno = EINVAL; // suspended start is not offered: nothing here resumes a thread
        return 0;
    }
    auto thread = std::make_shared<ThreadObject>();
    thread->start = start_address;
    thread->argument = arglist;
    thread->id = g_next_thread_id.fetch_add(1);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stack_size != 0)
        pthread_attr_setstacksize(&attributes, std::max<size_t>(stack_size, PTHREAD_STACK_MIN));

    // The handle exists before the thread runs, so SetThreadPriority right after works.
    HANDLE handle = RegisterHandle(thread);
    auto* holder = new std::shared_ptr<ThreadObject>(thread);
    pthread_t pthread;
    int error = pthread_create(&pthread, &attributes, ThreadTrampoline, holder);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete holder;
        UnregisterHandle(handle);
        errno = error;
        return 0;
    }
    if (thrdaddr != nullptr)
        *thrdaddr = thread->id;
    return reinterpret_cast<uintptr_t>(handle);
}

void _endthreadex(unsigned retval) {
    t_exit_code = retval;
    pthread_exit(nullptr); // unwinds the thread's frames, so its end is still signalled
}

DWORD timeGetTime() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000;
    return static_cast<DWORD>(ms); // wraps like the Windows clock
}
