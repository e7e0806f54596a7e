#include "app/batch_sequencer.h"

#include <cstdio>

#include "app/private_commands.h"
#include "platform/threads.h"
#include "res/resource_ids.h"

namespace {

enum { kTitleBytes = 1024 };

// The sequencer's use of the window, the event and the list, and the end of the program, are
// kept apart by this lock: once `ending` is set under it, the sequencer touches none of them.
CRITICAL_SECTION sequencerLock;
bool ending = false;
ThreadHandle sequencerThread = nullptr;

// Runs `step` under the lock unless the program's end has begun; false then.
template <typename Step>
bool WhileRunning(Step step) {
    EnterCriticalSection(&sequencerLock);
    bool running = !ending;
    if (running) step();
    LeaveCriticalSection(&sequencerLock);
    return running;
}

int BatchSequencer(void* parameter) {
    AppContext* context = static_cast<AppContext*>(parameter);
    HWND dialog = reinterpret_cast<HWND>(context->dialogWindow);
    if (context->batchCount != 0) {
        char savedTitle[kTitleBytes] = "";
        if (!WhileRunning([&] { GetWindowTextA(dialog, savedTitle, sizeof savedTitle); })) return 1;
        for (int32_t i = 0;; ++i) {
            bool more = false;
            bool running = WhileRunning([&] {
                more = i < context->batchCount;  // read afresh at every turn
                if (!more) return;
                ResetStepEvent(context->stepEvent);
                char title[kTitleBytes];
                std::snprintf(title, sizeof title, "%s  [%d/%d file]", savedTitle, i + 1, context->batchCount);
                SetWindowTextA(dialog, title);
                PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(CMD_BATCH_NEXT, 0),
                             reinterpret_cast<LPARAM>(context->batchList + size_t(i) * kPathBytes));
            });
            if (!running) return 1;
            if (!more) break;
            WaitStepEvent(context->stepEvent);
        }
        if (!WhileRunning([&] { SetWindowTextA(dialog, savedTitle); })) return 1;
    }
    WhileRunning([&] { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(CMD_BATCH_FINISHED, 0), 0); });
    return 1;
}

int RunBatchSequencer(void* context) { return BatchSequencer(context); }

}  // namespace

void ApplyBatchLook(HWND dialog, int batchFlag) {
    if (batchFlag != 1) return;
    EnableWindow(GetDlgItem(dialog, IDC_QUICK_FIRST), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_QUICK_SECOND), FALSE);
    ShowWindow(GetDlgItem(dialog, IDC_SOURCE_SELECT), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_SPLIT), SW_HIDE);
}

void StartBatchSequencer(AppContext* context) {
    InitializeCriticalSection(&sequencerLock);
    ending = false;
    sequencerThread = StartThread(RunBatchSequencer, context);
}

void StopBatchSequencer(AppContext* context) {
    if (sequencerThread == nullptr) return;
    EnterCriticalSection(&sequencerLock);
    ending = true;
    LeaveCriticalSection(&sequencerLock);
    // Wake a sequencer that waits for a run that will never finish; it then sees `ending`.
    if (context->stepEvent != nullptr) SetStepEvent(context->stepEvent);
    JoinThread(sequencerThread);
    sequencerThread = nullptr;
    DeleteCriticalSection(&sequencerLock);
}
