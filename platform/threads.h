// Threads and the manual-reset event that paces batch runs.
#pragma once

#include "platform/handles.h"

// Starts a thread running `routine(argument)` at once, with the default stack size.
// Null when it cannot be created.
ThreadHandle StartThread(int (*routine)(void* argument), void* argument);

// 1 while the thread has not ended (a wait of zero time times out). A null handle is not running.
int IsThreadRunning(ThreadHandle thread);

// Waits without a time-out for the thread to end, then closes its handle.
void JoinThread(ThreadHandle thread);

// How many threads the machine runs at once (its logical processors); at least 1.
int ProcessorCount();

// A manual-reset event, created in the signalled state, named `name`. Null on failure.
EventHandle CreateStepEvent(const char* name);
void SetStepEvent(EventHandle event);
void ResetStepEvent(EventHandle event);
void WaitStepEvent(EventHandle event);
void CloseStepEvent(EventHandle event);
