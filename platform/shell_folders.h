// Folders that the shell knows about.
#pragma once

#include "platform/handles.h"

// Writes the file-system path of the current user's desktop folder into `out` (260 bytes),
// or the empty text when it cannot be found. Windows asks the shell, on behalf of `owner`.
void GetDesktopFolder(WindowHandle owner, char* out);

// Writes the full path of the running program's executable into `out` (260 bytes);
// the empty text when it cannot be had or does not fit.
void GetProgramPath(char* out);
