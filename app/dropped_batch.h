// Several files dropped together on the open window: listed and run as the icon's batch lists
// and runs its command line, with the settings in force, after which the window stays open.
#pragma once

#include <string>

#include "app/app_context.h"

// Adds `path` to `commandLine` as the shell writes it for files dropped on the program's icon:
// in double quotes, after a space when something stands before it. The scan that reads the
// icon's command line then reads back each path whole, spaces and all (a Windows path holds
// no double quote).
void AppendQuotedPath(std::string* commandLine, const char* path);

// Lists the paths of `commandLine` (built by AppendQuotedPath) as BuildBatchList does, and
// starts the batch sequencer on them: 1 with batchMode 1. 0 when nothing of it can be cut (or
// the batch cannot be paced): no list, batchMode 0, and batchSkips tells why. Call it with no
// batch going; the step event is made here if the program's start could not make it.
int BeginDroppedBatch(AppContext* context, const char* commandLine);

// After the window has taken the sequencer's CMD_BATCH_FINISHED: the sequencer joined, the list
// given back and batchMode 0 again, so that the window is as before the drop.
void EndDroppedBatch(AppContext* context);
