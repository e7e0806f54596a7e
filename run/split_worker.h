// The split worker: the background thread that writes every tile of the loaded image.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/source_image.h"
#include "platform/handles.h"

// Set by the main window to stop a run (or the rest of a batch); read by the worker after
// every tile.
extern std::atomic<int32_t> cancelRequested;

// Starts SplitWorker on `image` on a thread of its own. Null when the thread cannot be created.
ThreadHandle StartSplitWorker(SourceImage* image);

// Cuts every tile of the image's plan, rows from the top and, within a row, columns from the
// left, into the folder that the settings choose; steps the progress bar; builds runReport and
// posts CMD_RUN_FINISHED with its address to the image's owner window as its last act.
int SplitWorker(SourceImage* image);

// The folder a run writes into, from DIR and SAVE of the settings in force: the desktop (DIR 1;
// the empty text when it cannot be found), a copy of SAVE (DIR 2), or null for beside the
// source (any other value). `folderText` (260 bytes) holds the text that a folder points to.
const char* ResolveDestination(WindowHandle owner, char* folderText);
