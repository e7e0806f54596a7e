#include "app/batch_sequencer.h"

#include <cstdio>

#include "app/private_commands.h"
#include "platform/lock.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace {

enum { kTitleBytes = 1024 };

// The sequencer's use of the window, the event and the list, and the end of the program, are
// kept apart by this lock: once `gSequencerEnding` is set under it, the sequencer touches none
// of them. Process-wide rather than the window's: the sequencer outlives the window, and the
// program's end stops it after the window is gone.
LockHandle gSequencerLock = nullptr;
bool gSequencerEnding = false;
ThreadHandle gSequencerThread = nullptr;

// Runs `step` under the lock unless the program's end has begun; false then.
template <typename Step>
bool WhileRunning(Step step) {
    EnterLock(gSequencerLock);
    bool running = !gSequencerEnding;
    if (running) step();
    LeaveLock(gSequencerLock);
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

int StartBatchSequencer(AppContext* context) {
    gSequencerLock = CreateLock();
    gSequencerEnding = false;
    gSequencerThread = StartThread(BatchSequencer, context);
    if (gSequencerThread == nullptr) {
        DeleteLock(gSequencerLock);
        gSequencerLock = nullptr;
        return 0;
    }
    return 1;
}

void StopBatchSequencer(AppContext* context) {
    if (gSequencerThread == nullptr) return;
    EnterLock(gSequencerLock);
    gSequencerEnding = true;
    LeaveLock(gSequencerLock);
    // Wake a sequencer that waits for a run that will never finish; it then sees the end.
    if (context->stepEvent != nullptr) SetStepEvent(context->stepEvent);
    JoinThread(gSequencerThread);
    gSequencerThread = nullptr;
    DeleteLock(gSequencerLock);
    gSequencerLock = nullptr;
}
