// The program's error box: the modal box, built on the platform's message box
// (platform/message_box.h), through which a refusal or a failure is told to the user.
#pragma once

#include "platform/handles.h"

// The caption of every box that tells of a failure.
extern const char kErrorCaption[];

// A box with the caption kErrorCaption ("エラー") and one OK button, owned by `owner` (null
// allowed).
int ShowErrorBox(WindowHandle owner, const char* text);
