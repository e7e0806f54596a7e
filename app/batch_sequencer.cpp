#include "app/batch_sequencer.h"

#include <cstdio>

#include "app/private_commands.h"
#include "platform/lock.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace {

enum { kTitleBytes = 1024 };

// The sequencer's use of the window, the event and the list, and the end of the program, are
// kept apart by this lock: once `ending` is set under it, the sequencer touches none of them.
LockHandle sequencerLock = nullptr;
bool ending = false;
ThreadHandle sequencerThread = nullptr;

// Runs `step` under the lock unless the program's end has begun; false then.
template <typename Step>
bool WhileRunning(Step step) {
    EnterLock(sequencerLock);
    bool running = !ending;
    if (running) step();
    LeaveLock(sequencerLock);
    return running;
}

int BatchSequencer(void* parameter) {
    AppContext* context = static_cast<AppContext*>(parameter);
    WindowHandle dialog = context->dialogWindow;
    if (context->batchCount != 0) {
        char savedTitle[kTitleBytes] = "";
        if (!WhileRunning([&] { GetWindowTitle(dialog, savedTitle, sizeof savedTitle); })) return 1;
        for (int32_t i = 0;; ++i) {
            bool more = false;
            bool running = WhileRunning([&] {
                more = i < context->batchCount;  // read afresh at every turn
                if (!more) return;
                ResetStepEvent(context->stepEvent);
                char title[kTitleBytes];
                std::snprintf(title, sizeof title, "%s  [%d/%d file]", savedTitle, i + 1, context->batchCount);
                SetWindowTitle(dialog, title);
                const char* slot = context->batchList + size_t(i) * kPathBytes;
                PostCommand(dialog, CMD_BATCH_NEXT, reinterpret_cast<intptr_t>(slot));
            });
            if (!running) return 1;
            if (!more) break;
            WaitStepEvent(context->stepEvent);
        }
        if (!WhileRunning([&] { SetWindowTitle(dialog, savedTitle); })) return 1;
    }
    WhileRunning([&] { PostCommand(dialog, CMD_BATCH_FINISHED, 0); });
    return 1;
}

}  // namespace

void StartBatchSequencer(AppContext* context) {
    sequencerLock = CreateLock();
    ending = false;
    sequencerThread = StartThread(BatchSequencer, context);
    if (sequencerThread == nullptr) {
        DeleteLock(sequencerLock);
        sequencerLock = nullptr;
    }
}

void StopBatchSequencer(AppContext* context) {
    if (sequencerThread == nullptr) return;
    EnterLock(sequencerLock);
    ending = true;
    LeaveLock(sequencerLock);
    // Wake a sequencer that waits for a run that will never finish; it then sees `ending`.
    if (context->stepEvent != nullptr) SetStepEvent(context->stepEvent);
    JoinThread(sequencerThread);
    sequencerThread = nullptr;
    DeleteLock(sequencerLock);
    sequencerLock = nullptr;
}
