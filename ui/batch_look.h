// The main window's look during a batch: no way to choose a source or start a split by hand.
#pragma once

#include <windows.h>

// With batchFlag 1: disables the quick fields and hides the choose and split buttons, for good.
// Any other value does nothing.
void ApplyBatchLook(HWND dialog, int batchFlag);
