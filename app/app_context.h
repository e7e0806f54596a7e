// The start-up record: one per process, owned by the program's entry point and handed by
// address to the main window and to the batch sequencer.
#pragma once

#include <cstdint>

#include "app/batch_troubles.h"
#include "platform/code_page.h"
#include "platform/handles.h"

struct AppContext {
    WindowHandle dialogWindow;        // the main dialog; null until it stores itself
    EventHandle stepEvent;            // paces batch runs; null until created
    int32_t batchMode;                // 1 while a batch is on: from the start when the command line was
                                      // not empty, or for files dropped together on the window
    int32_t batchCount;               // paths in batchList
    char* batchList;                  // batchCount slots of kPathBytes, or null
    char programFolder[kPathBytes];   // drive and folder of the executable, ending with "\"
    SkippedPaths batchSkips;          // the paths the batch list passed over, told at the batch's end
};
