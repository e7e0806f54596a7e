// The main window's dialog procedure and the check made before every run.
#pragma once

#include <windows.h>

#include "app/app_context.h"
#include "image/source_image.h"

// The procedure of the main dialog; the AppContext's address comes as the creation parameter.
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// 1 when a run may start; 0 after the reason has been shown: no save folder set or none that
// can be made (save-folder mode), no image loaded, no valid plan. In save-folder mode the
// folder and every missing folder above it are created first.
int CheckBeforeRun(const SourceImage* image, const AppContext* context);
