// The modal boxes through which the program speaks to the user.
#pragma once

#include "platform/handles.h"
#include "platform/message_box.h"  // ShowMessageBox: the box with a caption of the caller's choice

// A box with the caption "エラー" and one OK button, owned by `owner` (null allowed).
int ShowErrorBox(WindowHandle owner, const char* text);
