// Win32 side of the lock: a critical section, which never fails to initialise on the
// systems the program runs on.
#include "platform/lock.h"

#include <windows.h>

struct PlatformLock {
    CRITICAL_SECTION section;
};

LockHandle CreateLock() {
    PlatformLock* lock = new PlatformLock;
    InitializeCriticalSection(&lock->section);
    return lock;
}

void EnterLock(LockHandle lock) { EnterCriticalSection(&lock->section); }
void LeaveLock(LockHandle lock) { LeaveCriticalSection(&lock->section); }

void DeleteLock(LockHandle lock) {
    DeleteCriticalSection(&lock->section);
    delete lock;
}
