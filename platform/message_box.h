// The platform's modal message box with a single OK button.
#pragma once

#include "platform/handles.h"

// A box with `text` and the caption of the caller's choice and one OK button, owned by `owner`
// (null allowed); returns when the user has closed it. The result is the platform's and is not
// used by the logic.
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption);
