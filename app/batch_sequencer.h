// Batch mode's pacing: the thread that hands the window one listed file at a time, with a file
// counter in the window's title, waiting on the step event until each run has finished.
#pragma once

#include "app/app_context.h"

// Starts the batch sequencer on a thread of its own. `dialogWindow`, `stepEvent` and the list
// must be set before, and the sequencer of an earlier batch stopped. 1 when it started; 0 when
// its thread could not be made.
int StartBatchSequencer(AppContext* context);

// At the program's end: makes a sequencer that is still there (the window was closed during a
// batch) leave without touching the window, the step event or the list again, and waits for it
// to be gone. Harmless when none was started. A turn of the sequencer holds its lock across
// its title calls, which the window's thread serves: call this when that window is gone, from
// a thread other than the window's, or once the window has taken CMD_BATCH_FINISHED, after
// which the sequencer makes no call into the window.
void StopBatchSequencer(AppContext* context);
