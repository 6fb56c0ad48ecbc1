#include "platform/linux/handle_table.h"

#include <unordered_map>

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

} // namespace

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (found == table.objects.end())
        return nullptr;
    return found->second;
}

std::shared_ptr<HandleObject> UnregisterHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (found == table.objects.end())
        return nullptr;
    std::shared_ptr<HandleObject> object = std::move(found->second);
    table.objects.erase(found);
    return object;
}

std::mutex& WaitMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

namespace {

void WakeWaitersLocked(Waitable& object) {
    for (WaitRegistration* waiter : object.waiters) {
        waiter->wake.notify_one();
        if (waiter->wake_fd >= 0) {
            const uint64_t one = 1;
            // A full counter already holds a wake-up.
            (void)!write(waiter->wake_fd, &one, sizeof(one));
        }
    }
}

} // namespace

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
