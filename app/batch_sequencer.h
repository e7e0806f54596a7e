// Batch mode: the look of the window during a batch, and the thread that hands the window one
// listed file at a time, waiting on the step event until each run has finished.
#pragma once

#include <windows.h>

#include "app/app_context.h"

// With batchFlag 1: disables the quick fields and hides the choose and split buttons, for good.
// Any other value does nothing.
void ApplyBatchLook(HWND dialog, int batchFlag);

// Starts the batch sequencer on a thread of its own.
void StartBatchSequencer(AppContext* context);

// At the program's end: makes a sequencer that is still there (the window was closed during a
// batch) leave without touching the window, the step event or the list again, and waits for it
// to be gone. Harmless when none was started.
void StopBatchSequencer(AppContext* context);
