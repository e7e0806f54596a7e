// The platform's modal message box with a single OK button.
#pragma once

#include "platform/handles.h"

// Shows `text` with `caption`, owned by `owner` (null allowed), and returns when the
// user has closed it. The result is the platform's and is not used by the logic.
int ShowModalMessage(WindowHandle owner, const char* text, const char* caption);
