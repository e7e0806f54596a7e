// What the other native sides need from the native files: the descriptor behind a handle, and
// the path that the system takes for a path written the Windows way.
#pragma once

#include <string>

#include "platform/handles.h"

int NativeDescriptor(FileHandle file);

// Paths are written the Windows way; a backslash (not a trail byte) separates folders here too.
std::string NativePath(const char* path);
