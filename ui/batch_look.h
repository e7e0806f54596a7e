// The main window's look during a batch: no way to choose a source or start a split by hand.
#pragma once

#include <windows.h>

// With batchFlag 1: disables the quick fields and hides the choose and split buttons, until
// RemoveBatchLook (the icon's batch never calls it). Any other value does nothing.
void ApplyBatchLook(HWND dialog, int batchFlag);

// After a batch of dropped files: the choose and split buttons shown again. The quick fields
// are the panel state's to enable (SetPanelOpen).
void RemoveBatchLook(HWND dialog);
