// Native side of the lock: a std::mutex.
#include "platform/lock.h"

#include <mutex>

struct PlatformLock {
    std::mutex mutex;
};

LockHandle CreateLock() { return new PlatformLock; }
void EnterLock(LockHandle lock) { lock->mutex.lock(); }
void LeaveLock(LockHandle lock) { lock->mutex.unlock(); }
void DeleteLock(LockHandle lock) { delete lock; }
