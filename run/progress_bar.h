// The run's progress as a count ("12/80") and a bar of characters in two text controls of the
// main window: a row of "*" that turns into "-" from the left as tiles are done.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// The total of the last start call. Touched only by UpdateProgress, on the worker thread.
extern int32_t progressMaximum;

// With `current` equal to `total`: a run of `total` tiles starts; the count reads "0/total"
// and the bar is drawn in full. Otherwise: the tile at 0-based position `current` is done.
// The bar has at most 100 characters, each standing for a power of ten of tiles, so even a
// million tiles rewrite it only 100 times; the worker keeps the text it last wrote and turns
// the next character in that copy, so a step writes the bar without reading it back.
// The start call looks the two controls up; the steps after it for the same window use them.
//
// A step stores the new count for the window's own thread to show (ShowProgressCount), rather
// than writing it: on Windows a text written from the worker thread waits for the window's
// thread, about a quarter of a millisecond under Wine, for every tile. A step that turns a bar
// character has the count and the bar shown together, so that the two always agree where the
// bar moves: it sends the window MSG_SHOW_PROGRESS_STEP and waits until the window's thread has
// written both (ShowProgressStep), one call into that thread for the two texts; a window that
// does not answer the message gets both texts written by the step itself. The start call
// writes "0/total" and the full bar itself.
void UpdateProgress(WindowHandle dialog, int32_t current, int32_t total);

// On the window's thread, on MSG_SHOW_PROGRESS_STEP, while the worker waits: writes the count
// and, when the step turned a character, the bar that the step has stored.
void ShowProgressStep(WindowHandle dialog);

// On the window's thread (a timer, a few dozen times a second, and once more when the run's
// end is handled): writes the count that the steps have stored into the count control, when
// it has moved since it was last shown.
void ShowProgressCount(WindowHandle dialog);

// On the window's thread: writes `text` (the stopping text) into the count control in place of
// the count. Only a count stored after this replaces it again.
void ShowProgressText(WindowHandle dialog, const char* text);
