// A lock for the few places where two threads share more than a flag: one thread at a time
// holds it. Not recursive: a thread that holds it must not enter it again.
#pragma once

#include "platform/handles.h"

// A new lock, free. The process ends if memory for it cannot be had.
LockHandle CreateLock();
void EnterLock(LockHandle lock);
void LeaveLock(LockHandle lock);
// Gives the lock back; nobody may hold it or wait for it then.
void DeleteLock(LockHandle lock);
