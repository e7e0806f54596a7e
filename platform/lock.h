// A lock for the few places where two threads share more than a flag: one thread at a time
// holds it. Not recursive: a thread that holds it must not enter it again. A condition lets a
// thread that holds the lock wait for another to change what the lock guards.
#pragma once

#include "platform/handles.h"

typedef struct PlatformCondition* ConditionHandle;

// A new lock, free. The process ends if memory for it cannot be had.
LockHandle CreateLock();
void EnterLock(LockHandle lock);
void LeaveLock(LockHandle lock);
// Gives the lock back; nobody may hold it or wait for it then.
void DeleteLock(LockHandle lock);

// A new condition; null when memory for it cannot be had.
ConditionHandle CreateCondition();
// Gives up `lock` (held by the caller), sleeps until the condition is woken (or spuriously),
// and holds `lock` again before it returns: callers wait in a loop over what they wait for.
void WaitCondition(ConditionHandle condition, LockHandle lock);
// Wakes every thread that waits on the condition.
void WakeCondition(ConditionHandle condition);
// Gives the condition back; nobody may wait on it then.
void DeleteCondition(ConditionHandle condition);
