// The run's progress as a count ("12/80") and a bar of characters in two text controls of the
// main window: a row of "*" that turns into "-" from the left as tiles are done.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The total of the last start call. Touched only by UpdateProgress, on the worker thread.
extern int32_t progressMaximum;

// With `current` equal to `total`: a run of `total` tiles starts; the count reads "0/total"
// and the bar is drawn in full. Otherwise: the tile at 0-based position `current` is done.
// The bar keeps its state in the control's own text; it has at most 100 characters, each
// standing for a power of ten of tiles, so even a million tiles rewrite it only 100 times.
// The start call looks the two controls up; the steps after it for the same window use them.
void UpdateProgress(WindowHandle dialog, int32_t current, int32_t total);
