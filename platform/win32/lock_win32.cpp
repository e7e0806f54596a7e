// Win32 side of the lock and the condition: a critical section, which never fails to
// initialise on the systems the program runs on, and a condition variable that sleeps on it.
#include "platform/lock.h"

#include <new>

#include <windows.h>

struct PlatformLock {
    CRITICAL_SECTION section;
};

struct PlatformCondition {
    CONDITION_VARIABLE variable;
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

ConditionHandle CreateCondition() {
    PlatformCondition* condition = new (std::nothrow) PlatformCondition;
    if (condition != nullptr) InitializeConditionVariable(&condition->variable);
    return condition;
}

void WaitCondition(ConditionHandle condition, LockHandle lock) {
    SleepConditionVariableCS(&condition->variable, &lock->section, INFINITE);
}

void WakeCondition(ConditionHandle condition) { WakeAllConditionVariable(&condition->variable); }
void DeleteCondition(ConditionHandle condition) { delete condition; }
