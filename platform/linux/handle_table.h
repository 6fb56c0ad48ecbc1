#pragma once
// Kernel objects behind HANDLE values. A handle is a number that is never reused, so a stale
// or forged handle is refused instead of reaching freed memory; each call holds a reference
// to its object, so closing a handle while another thread uses it is safe.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <pthread.h>

#include "platform/win32.h"

enum class HandleKind { Event, Thread, Device };

struct HandleObject {
    explicit HandleObject(HandleKind object_kind) : kind(object_kind) {}
    virtual ~HandleObject() = default;
    // Called once when the last handle is closed.
    virtual void OnClose() {}
    const HandleKind kind;
    // Cleared as the handle is closed: a lookup through a thread's cache checks it.
    std::atomic<bool> registered{false};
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

// What finishes the operation behind an event while a thread waits for that event: an open
// device whose pending read is completed by the waiting thread itself, straight from the
// device's descriptor, so no thread of our own stands between the device and the reader.
struct WaitSource {
    virtual ~WaitSource() = default;
    // The descriptor to poll for input while waiting.
    virtual int WaitDescriptor() const = 0;
    // Called without WaitMutex() held once the descriptor polled ready (revents as poll gave
    // them): completes what it can, signalling the events of what it completed.
    virtual void Serve(short revents) = 0;

    // A source whose pending read one blocking receive on its descriptor can complete, so a
    // wait without limit costs what a plain blocking read costs. Claim: 1 when this thread may
    // block on the descriptor now (one thread at a time); 0 to wait in poll instead.
    virtual int ClaimBlockingReceive() { return 0; }
    // Called without WaitMutex() after a claim: one blocking receive, and whatever it brought
    // is kept for ReleaseBlockingReceive. Returns early, having taken nothing, when a signal
    // of an object the thread waits for interrupts it. 0 when the descriptor would not block
    // (interrupted before the receive began, or non-blocking for another reason), else 1.
    virtual int ReceiveBlocking() { return 0; }
    // Called without WaitMutex() once the thread no longer counts as sleeping in the receive:
    // makes the descriptor blocking again if an interrupt made it non-blocking, hands what the
    // receive brought to the oldest pending read (signalling its event) and ends the claim.
    virtual void ReleaseBlockingReceive(bool interrupted) { (void)interrupted; }
};

// An object a thread can wait for: events and threads. All waitable state is guarded by
// WaitMutex(); a waiting thread sleeps on its own condition variable, listed in each object it
// waits for, so a signal wakes only the threads that wait for that object. A thread that waits
// in poll (for a WaitSource) is woken through its wake descriptor instead, and one asleep in a
// source's blocking receive by a signal that interrupts the receive.
struct WaitRegistration {
    std::condition_variable* wake = nullptr; // the waiting thread's own
    int wake_fd = -1;                        // an eventfd while the thread sleeps in poll
    bool on_condition = false;               // while the thread sleeps on `wake`
    // While the thread sleeps in a source's blocking receive: that descriptor and the thread,
    // so that a signal of one of its objects can interrupt the receive.
    int receive_fd = -1;
    pthread_t thread = {};
    bool interrupted = false;
};

struct Waitable : HandleObject {
    Waitable(HandleKind object_kind, bool is_manual_reset, bool initially_signalled)
        : HandleObject(object_kind), manual_reset(is_manual_reset), signalled(initially_signalled) {
    }
    const bool manual_reset;
    bool signalled;
    std::vector<WaitRegistration*> waiters;
    // Set while an operation that signals this object is pending on a source.
    std::weak_ptr<WaitSource> source;
};

std::mutex& WaitMutex();
// Whether a thread's blocking receive can be interrupted at all: the interrupting signal's
// handler is ours and this thread does not block that signal (looked at once per thread).
bool BlockingReceiveInterruptible();
// All four need WaitMutex() held.
void SignalLocked(Waitable& object);
inline void ResetLocked(Waitable& object) {
    object.signalled = false;
}
// Binds a pending operation's source to its event; threads already waiting for the event start
// polling the source.
void AttachSourceLocked(Waitable& object, const std::shared_ptr<WaitSource>& source);
// Unbinds it again, if it is still this source's.
void DetachSourceLocked(Waitable& object, const WaitSource* source);

void SignalWaitable(Waitable& object);
void ResetWaitable(Waitable& object);

// The objects of one wait, in an array the caller owns.
struct WaitList {
    const std::shared_ptr<Waitable>* items;
    size_t count;
    const std::shared_ptr<Waitable>* begin() const { return items; }
    const std::shared_ptr<Waitable>* end() const { return items + count; }
    size_t size() const { return count; }
    const std::shared_ptr<Waitable>& operator[](size_t index) const { return items[index]; }
};

// The wait behind WaitForMultipleObjects: WAIT_OBJECT_0 + index, or WAIT_TIMEOUT.
DWORD WaitForWaitables(WaitList objects, bool wait_all, DWORD milliseconds);
