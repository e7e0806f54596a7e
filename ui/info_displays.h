// The two information displays of the main row: the source (path, size, bytes) and the split
// (the figure and the bytes of one tile).
#pragma once

#include <windows.h>

#include "image/source_image.h"

// The source's path, size in pixels and byte size; all three empty when nothing is loaded.
void ShowSourceInfo(HWND dialog, const SourceImage* image);

// Recomputes the image's plan for the settings in force and shows the split figure and the
// byte size of one tile; "───" and an empty caption when no plan results.
void ShowSplitInfo(HWND dialog, SourceImage* image);
