#pragma once
// Kernel objects behind HANDLE values. A handle is a number that is never reused, so a stale
// or forged handle is refused instead of reaching freed memory; each call holds a reference
// to its object, so closing a handle while another thread uses it is safe.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32.h"

enum class HandleKind { Event, Thread, Device };

struct HandleObject {
    explicit HandleObject(HandleKind object_kind) : kind(object_kind) {}
    virtual ~HandleObject() = default;
    // Called once when the last handle is closed.
    virtual void OnClose() {}
    const HandleKind kind;
};

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object);
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle);
std::shared_ptr<HandleObject> UnregisterHandle(HANDLE handle);

template <class T> std::shared_ptr<T> LookupHandleAs(HANDLE handle, HandleKind kind) {
    std::shared_ptr<HandleObject> object = LookupHandle(handle);
    if (!object || object->kind != kind)
        return nullptr;
    return std::static_pointer_cast<T>(object);
}

// An object a thread can wait for: events and threads. All waitable state is guarded by
// WaitMutex(); a waiting thread sleeps on its own condition variable, listed in each object it
// waits for, so a signal wakes only the threads that wait for that object.
struct WaitRegistration {
    std::condition_variable wake;
};

struct Waitable : HandleObject {
    Waitable(HandleKind object_kind, bool is_manual_reset, bool initially_signalled)
        : HandleObject(object_kind), manual_reset(is_manual_reset), signalled(initially_signalled) {
    }
    const bool manual_reset;
    bool signalled;
    std::vector<WaitRegistration*> waiters;
};

std::mutex& WaitMutex();
// Both need WaitMutex() held.
void SignalLocked(Waitable& object);
inline void ResetLocked(Waitable& object) {
    object.signalled = false;
}

void SignalWaitable(Waitable& object);
void ResetWaitable(Waitable& object);

// The wait behind WaitForMultipleObjects: WAIT_OBJECT_0 + index, or WAIT_TIMEOUT.
DWORD WaitForWaitables(const std::vector<std::shared_ptr<Waitable>>& objects, bool wait_all,
                       DWORD milliseconds);
