// Win32 side of threads and events.
#include "platform/threads.h"

#include <windows.h>

namespace {

// Runs routines on system threads and wraps a named event, passing kernel handles as the portable
// handle types. StartThread packs the routine and its argument into a heap block, which RunThread
// copies and frees on the new thread before calling the routine. JoinThread closes the handle, so
// it must not be used afterwards.
struct ThreadStart {
    int (*routine)(void*);
    void* argument;
};

DWORD WINAPI RunThread(LPVOID parameter) {
    ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    return DWORD(start.routine(start.argument));
}

HANDLE ToHandle(void* handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

ThreadHandle StartThread(int (*routine)(void*), void* argument) {
    ThreadStart* start = new ThreadStart{routine, argument};
    HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
    // With no thread to run RunThread, the block has to be freed here.
    if (thread == nullptr) delete start;
    return reinterpret_cast<ThreadHandle>(thread);
}

int IsThreadRunning(ThreadHandle thread) {
    return thread != nullptr && WaitForSingleObject(ToHandle(thread), 0) == WAIT_TIMEOUT ? 1 : 0;
}

void JoinThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    WaitForSingleObject(ToHandle(thread), INFINITE);
    CloseHandle(ToHandle(thread));
}

int ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors == 0 ? 1 : int(info.dwNumberOfProcessors);
}

EventHandle CreateStepEvent(const char* name) {
    // The two TRUE arguments mean manual reset and initially signalled; if an event of that name
    // already exists, it is opened in its current state.
    return reinterpret_cast<EventHandle>(CreateEventA(nullptr, TRUE, TRUE, name));
}

void SetStepEvent(EventHandle event) { SetEvent(ToHandle(event)); }
void ResetStepEvent(EventHandle event) { ResetEvent(ToHandle(event)); }
void WaitStepEvent(EventHandle event) { WaitForSingleObject(ToHandle(event), INFINITE); }
void CloseStepEvent(EventHandle event) { CloseHandle(ToHandle(event)); }
