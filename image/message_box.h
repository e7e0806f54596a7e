// The modal boxes through which the program speaks to the user.
#pragma once

#include "platform/handles.h"

// A box with the caption "エラー" and one OK button, owned by `owner` (null allowed).
int ShowErrorBox(WindowHandle owner, const char* text);

// The same with a caption of the caller's choice.
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption);
