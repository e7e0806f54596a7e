// Native side of threads and events: std::thread, and a flag under a condition variable.
#include "platform/threads.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Runs routines on std::thread and lets threads wait on a flag. StartThread allocates the handle,
// the new thread marks it ended when the routine returns, and JoinThread frees it. An event starts
// signalled, so waits pass at once until ResetStepEvent clears it.
struct PlatformThread {
    std::thread thread;
    std::atomic<bool> ended{false};
};

struct PlatformEvent {
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = true;
};

ThreadHandle StartThread(int (*routine)(void*), void* argument) {
    PlatformThread* handle = new PlatformThread;
    try {
        handle->thread = std::thread([handle, routine, argument] {
            routine(argument);
            handle->ended = true;
        });
    } catch (...) {
        delete handle;
        return nullptr;
    }
    return handle;
}

int IsThreadRunning(ThreadHandle thread) { return thread != nullptr && !thread->ended ? 1 : 0; }

void JoinThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    // The thread writes `ended` through the handle, so it must have finished before the handle is
    // deleted.
    thread->thread.join();
    delete thread;
}

int ProcessorCount() {
    unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : int(count);
}

EventHandle CreateStepEvent(const char*) { return new PlatformEvent; }

void SetStepEvent(EventHandle event) {
    {
        std::lock_guard<std::mutex> hold(event->lock);
        event->signalled = true;
    }
    event->changed.notify_all();
}

void ResetStepEvent(EventHandle event) {
    std::lock_guard<std::mutex> hold(event->lock);
    event->signalled = false;
}

void WaitStepEvent(EventHandle event) {
    std::unique_lock<std::mutex> hold(event->lock);
    // The flag is tested before sleeping and after each wake-up, so an earlier set is not missed;
    // it stays set for other waiters.
    event->changed.wait(hold, [event] { return event->signalled; });
}

void CloseStepEvent(EventHandle event) { delete event; }
