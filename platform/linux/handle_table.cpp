#include "platform/linux/handle_table.h"
#include "platform/linux/platform_testing.h"

#include <csignal>
#include <iterator>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<HandleObject>> objects;
    // Multiples of 4 from 0x1000: never null, never INVALID_HANDLE_VALUE, never the
    // current-thread pseudo handle.
    uintptr_t next = 0x1000;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // lives until exit; handles may outlive main
    return *table;
}

// The handles a thread looked up last. A reader looks up the same few handles for every report;
// this spares it the table's lock and search. Handle values are never reused, and the entry
// holds no reference: a closed handle fails the check and goes to the table, which refuses it.
struct CachedHandle {
    uintptr_t value = 0;
    std::weak_ptr<HandleObject> object;
};
// Set as the thread's cache is destroyed at its exit: lookups after that (from other
// thread-local destructors) go to the table.
thread_local bool t_cache_gone = false;
struct HandleCache {
    CachedHandle entries[8];
    size_t next = 0;
    ~HandleCache() { t_cache_gone = true; }
};
thread_local HandleCache t_cache;

} // namespace

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object) {
    HandleTable& table = Table();
    object->registered.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(table.mutex);
    uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

size_t PlatformOpenHandleCount() {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.objects.size();
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    const bool cached = !t_cache_gone;
    for (size_t i = 0; cached && value != 0 && i < std::size(t_cache.entries); ++i) {
        if (t_cache.entries[i].value != value)
            continue;
        std::shared_ptr<HandleObject> object = t_cache.entries[i].object.lock();
        if (object && object->registered.load(std::memory_order_acquire))
            return object;
        break;
    }
    HandleTable& table = Table();
    std::shared_ptr<HandleObject> object;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.objects.find(value);
        if (found == table.objects.end())
            return nullptr;
        object = found->second;
    }
    if (cached) {
        CachedHandle& slot = t_cache.entries[t_cache.next++ % std::size(t_cache.entries)];
        slot.value = value;
        slot.object = object;
    }
    return object;
}

std::shared_ptr<HandleObject> UnregisterHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (found == table.objects.end())
        return nullptr;
    std::shared_ptr<HandleObject> object = std::move(found->second);
    table.objects.erase(found);
    object->registered.store(false, std::memory_order_release);
    return object;
}

std::mutex& WaitMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

namespace {

// The signal that interrupts a thread's blocking receive. Its handler does nothing: the signal
// is there only so that the receive returns EINTR (the handler is installed without
// SA_RESTART). A real-time signal, which nothing else in the program uses.
int InterruptSignal() {
    return SIGRTMIN + 6;
}

void OnInterruptSignal(int) {}

// 1 once the handler is ours; 0 when the program already handles the signal itself.
int InstallInterruptHandler() {
    struct sigaction current = {};
    if (sigaction(InterruptSignal(), nullptr, &current) != 0)
        return 0;
    if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)
        return current.sa_handler == OnInterruptSignal ? 1 : 0;
    struct sigaction action = {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return sigaction(InterruptSignal(), &action, nullptr) == 0 ? 1 : 0;
}

// Needs WaitMutex(). Makes the descriptor non-blocking first, so a receive the thread has not
// entered yet returns at once; the signal ends one it already sleeps in. The waiting thread
// makes the descriptor blocking again when its receive has returned.
void InterruptBlockingReceiveLocked(WaitRegistration& waiter) {
    if (waiter.receive_fd < 0 || waiter.interrupted)
        return;
    waiter.interrupted = true;
    const int flags = fcntl(waiter.receive_fd, F_GETFL);
    if (flags >= 0)
        (void)fcntl(waiter.receive_fd, F_SETFL, flags | O_NONBLOCK);
    (void)pthread_kill(waiter.thread, InterruptSignal());
}

void WakeWaitersLocked(Waitable& object) {
    for (WaitRegistration* waiter : object.waiters) {
        InterruptBlockingReceiveLocked(*waiter);
        if (waiter->on_condition)
            waiter->wake->notify_one();
        if (waiter->wake_fd >= 0) {
            const uint64_t one = 1;
            // A full counter already holds a wake-up.
            (void)!write(waiter->wake_fd, &one, sizeof(one));
        }
    }
}

} // namespace

bool BlockingReceiveInterruptible() {
    static const int installed = InstallInterruptHandler();
    // -1: not looked at yet in this thread.
    thread_local int unblocked = -1;
    if (unblocked < 0) {
        sigset_t mask;
        unblocked = installed != 0 && pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 &&
                            sigismember(&mask, InterruptSignal()) == 0
                        ? 1
                        : 0;
    }
    return unblocked == 1;
}

void SignalLocked(Waitable& object) {
    object.signalled = true;
    WakeWaitersLocked(object);
}

void AttachSourceLocked(Waitable& object, const std::shared_ptr<WaitSource>& source) {
    object.source = source;
    WakeWaitersLocked(object);
}

void DetachSourceLocked(Waitable& object, const WaitSource* source) {
    std::shared_ptr<WaitSource> current = object.source.lock();
    if (current.get() == source || !current)
        object.source.reset();
}

void SignalWaitable(Waitable& object) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    SignalLocked(object);
}

void ResetWaitable(Waitable& object) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    ResetLocked(object);
}
