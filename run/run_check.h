// The check made before every run: that the settings and the loaded image allow one.
#pragma once

#include "app/app_context.h"
#include "image/source_image.h"

// 1 when a run may start; 0 after the reason has been shown in an error box owned by the
// context's dialog window: no save folder set or none that can be made (save-folder mode), no
// image loaded, no valid plan. In save-folder mode the folder and every missing folder above it
// are created first.
int CheckBeforeRun(const SourceImage* image, const AppContext* context);
