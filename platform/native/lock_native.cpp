// Native side of the lock and the condition: a std::mutex and a std::condition_variable.
#include "platform/lock.h"

#include <condition_variable>
#include <mutex>
#include <new>

struct PlatformLock {
    std::mutex mutex;
};

struct PlatformCondition {
    std::condition_variable changed;
};

LockHandle CreateLock() { return new PlatformLock; }
void EnterLock(LockHandle lock) { lock->mutex.lock(); }
void LeaveLock(LockHandle lock) { lock->mutex.unlock(); }
void DeleteLock(LockHandle lock) { delete lock; }

ConditionHandle CreateCondition() { return new (std::nothrow) PlatformCondition; }

void WaitCondition(ConditionHandle condition, LockHandle lock) {
    std::unique_lock<std::mutex> held(lock->mutex, std::adopt_lock);
    condition->changed.wait(held);
    held.release();  // the caller still holds the lock
}

void WakeCondition(ConditionHandle condition) { condition->changed.notify_all(); }
void DeleteCondition(ConditionHandle condition) { delete condition; }
