// The two information displays of the main row: the source (path, size, bytes) and the split
// (the figure and the bytes of one tile).
#pragma once

#include <windows.h>

#include "image/source_image.h"

// The source's path, size in pixels and byte size; all three empty when nothing is loaded.
void ShowSourceInfo(HWND dialog, const SourceImage* image);

// Shows the image's plan, as the settings in force made it (PlanForSettings): the split figure
// and the byte size of one tile in the format the settings' TYPE cuts it into; "───" and an
// empty caption when the plan is not valid.
void ShowSplitInfo(HWND dialog, const SourceImage* image);
